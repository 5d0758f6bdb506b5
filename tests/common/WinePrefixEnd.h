#pragma once
// Nothing of a test's Wine outlives the test: every process of its prefix,
// the server included, is ended (`wineserver -k`) and waited for. Processes
// that lost their server before (a server ended on its own, or by a signal)
// no longer answer it; they are found by the prefix in their environment.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/types.h>
#include <unistd.h>

namespace testutil {

// The processes that run with `prefix` as their WINEPREFIX, this one aside.
inline QList<pid_t> winePrefixProcesses(const QString& prefix)
{
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    QList<pid_t> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toInt() != ::getpid() && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found << pid_t(pid.toInt());
    }
    return found;
}

// Whether the prefix's wineserver runs.
inline bool winePrefixRuns(const QString& prefix)
{
    for (const pid_t pid : winePrefixProcesses(prefix)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "wineserver")
            return true;
    }
    return false;
}

inline void EndWinePrefix(const QString& prefix)
{
    for (const QString& flag : {QStringLiteral("-k"), QStringLiteral("-w")}) {
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral("wineserver"), {flag});
        if (!server.waitForFinished(60000))
            server.kill();
    }
    for (const pid_t pid : winePrefixProcesses(prefix))
        ::kill(pid, SIGKILL);
}

// An exception that nobody catches ends the test in std::terminate, which
// runs no destructor: from this call on, the prefix's Wine is then ended and
// `folder` (the prefix's temporary home) removed before the abort.
inline void EndWinePrefixOnTerminate(const QString& prefix, const QString& folder)
{
    static QString endPrefix, removeFolder;
    endPrefix = prefix;
    removeFolder = folder;
    std::set_terminate([] {
        std::fputs("uncaught exception: ending the test's Wine and removing its prefix\n", stderr);
        EndWinePrefix(endPrefix);
        if (!removeFolder.isEmpty())
            QDir(removeFolder).removeRecursively();
        std::abort();
    });
}

// Ends the prefix's Wine when it goes out of scope, whether the test passed or not.
class WinePrefixEnd {
public:
    explicit WinePrefixEnd(QString prefix) : prefix_(std::move(prefix)) {}
    ~WinePrefixEnd() { EndWinePrefix(prefix_); }
    WinePrefixEnd(const WinePrefixEnd&) = delete;
    WinePrefixEnd& operator=(const WinePrefixEnd&) = delete;

private:
    QString prefix_;
};

} // namespace testutil
