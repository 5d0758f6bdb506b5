#pragma once
// A stand-in for a program that Ferrolan starts (a game, or Wine itself): a
// shell script that keeps a copy of the prefix's system.reg as it finds it,
// writes the games' value from it into `seen` and its arguments, one per
// line, into `args`, runs the shell command `alsoRuns` (if any), then stays
// `seconds` (none by default), writes `says` (if any) on stderr and exits
// with `exitStatus`.
#include "tests/common/TestPrefix.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace testutil {

class StandInProgram {
public:
    explicit StandInProgram(const QString& name = QStringLiteral("game"), int seconds = 0, int exitStatus = 0,
                            const QString& says = {}, const QString& alsoRuns = {})
        : path_(dir_.filePath(name)), lingers_(seconds > 0)
    {
        const QString script = QStringLiteral(
            "#!/bin/sh\n"
            "cp \"$WINEPREFIX/system.reg\" '%1/system.reg'\n"
            "grep -o '\"Server List\"=\"[^\"]*\"' '%1/system.reg' > '%1/seen'\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\n"
            "echo $$ > '%1/pid'\n"
            "%2\n").arg(dir_.path(), alsoRuns)
            + (exitStatus == 0 && says.isEmpty()
                   ? QStringLiteral("exec sleep %1\n").arg(seconds)
                   : QStringLiteral("sleep %1; printf '%3' >&2; exit %2\n").arg(seconds).arg(exitStatus).arg(says));
        if (!writeFile(path_, script.toUtf8())
            || !QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qFatal("cannot write the stand-in %s", qPrintable(path_));
    }

    // A stand-in that was left running (its starter killed) ends with it.
    ~StandInProgram()
    {
        const qint64 pid = readFile(dir_.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
        if (lingers_ && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }

    QString path() const { return path_; }
    // Its arguments, one per line; empty until it has run.
    QByteArray args() const { return readFile(dir_.filePath(QStringLiteral("args"))); }
    // The "Server List" line it found while it ran.
    QString seen() const { return QString::fromUtf8(readFile(dir_.filePath(QStringLiteral("seen")))).trimmed(); }
    bool ran() const { return QFile::exists(dir_.filePath(QStringLiteral("args"))); }
    // The prefix's system.reg as it found it.
    QByteArray systemReg() const { return readFile(dir_.filePath(QStringLiteral("system.reg"))); }

private:
    QTemporaryDir dir_;
    QString path_;
    bool lingers_;
};

} // namespace testutil
