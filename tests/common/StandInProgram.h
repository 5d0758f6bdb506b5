#pragma once
// A stand-in for a program that Ferrolan starts (a game, or Wine itself): a
// shell script that writes its arguments, one per line, into `args`, and the
// games' value as the prefix's system.reg holds it while it runs into `seen`.
#include "tests/common/TestPrefix.h"

#include <QFile>
#include <QTemporaryDir>

namespace testutil {

class StandInProgram {
public:
    explicit StandInProgram(const QString& name = QStringLiteral("game"))
        : path_(dir_.filePath(name))
    {
        const QString script = QStringLiteral(
            "#!/bin/sh\n"
            "grep -o '\"Server List\"=\"[^\"]*\"' \"$WINEPREFIX/system.reg\" > '%1/seen'\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\n").arg(dir_.path());
        if (!writeFile(path_, script.toUtf8())
            || !QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qFatal("cannot write the stand-in %s", qPrintable(path_));
    }

    QString path() const { return path_; }
    // Its arguments, one per line; empty until it has run.
    QByteArray args() const { return readFile(dir_.filePath(QStringLiteral("args"))); }
    // The "Server List" line it found while it ran.
    QString seen() const { return QString::fromUtf8(readFile(dir_.filePath(QStringLiteral("seen")))).trimmed(); }
    bool ran() const { return QFile::exists(dir_.filePath(QStringLiteral("args"))); }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace testutil
