#pragma once
// What a test needs of the machine (the test network, real Wine): without it
// the test skips, but under CI (CI=true) it fails, naming what was missing, so
// that a run which could not test something never reads as a pass.
#include <QTest>

namespace testutil {
inline bool UnderCi() { return qgetenv("CI") == "true"; }
} // namespace testutil

#define FERROLAN_REQUIRE(condition, what)                                                                    \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (testutil::UnderCi())                                                                         \
                QFAIL("missing under CI: " what);                                                            \
            QSKIP("needs " what);                                                                            \
        }                                                                                                    \
    } while (false)
