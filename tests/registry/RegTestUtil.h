#pragma once
// Helpers of the registry tests only: their fixture files, and the one-line
// edits their byte comparisons expect.
#include "tests/common/HoldInChild.h"
#include "tests/common/TestPrefix.h"

#include <QByteArray>
#include <QString>

namespace regtest {

using testutil::holdInChild;

inline QByteArray fixture(const QString& name)
{
    return testutil::readFile(QStringLiteral(FIXTURE_DIR "/") + name);
}

// A real Wine 8 win64 system.reg (1.7 MB), unpacked into the build tree.
inline QByteArray wine8SystemReg()
{
    return testutil::readFile(QStringLiteral(WINE8_SYSTEM_REG));
}

// `before` with exactly one occurrence of `oldLine` replaced by `newLine`;
// empty when `oldLine` is not there exactly once.
inline QByteArray replacedOnce(const QByteArray& before, const QByteArray& oldLine, const QByteArray& newLine)
{
    if (before.count(oldLine) != 1)
        return QByteArray();
    QByteArray out = before;
    return out.replace(oldLine, newLine);
}

} // namespace regtest
