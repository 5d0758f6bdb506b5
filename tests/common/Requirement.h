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

// As FERROLAN_REQUIRE, for a check that says why it failed: `why` is a
// QString, empty when the need is met, else the reason, which the message
// gives after `what`.
#define FERROLAN_REQUIRE_WHY(why, what)                                                                      \
    do {                                                                                                     \
        const QString why_ = (why);                                                                          \
        if (!why_.isEmpty()) {                                                                               \
            if (testutil::UnderCi())                                                                         \
                QFAIL(qPrintable(QStringLiteral("missing under CI: " what ": ") + why_));                    \
            QSKIP(qPrintable(QStringLiteral("needs " what ": ") + why_));                                    \
        }                                                                                                    \
    } while (false)
