#pragma once
// Nothing of a test's Wine outlives the test: every process of its prefix,
// the server included, is ended (`wineserver -k`) and waited for. Processes
// that lost their server before (a server ended on its own, or by a signal)
// no longer answer it; they are found by the prefix in their environment.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace testutil {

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
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toInt() != ::getpid() && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            ::kill(pid_t(pid.toInt()), SIGKILL);
    }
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
