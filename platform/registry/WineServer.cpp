#include "platform/registry/WineServer.h"

#include "platform/core/ServedWait.h"
#include "platform/core/TextLanguage.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reg {

namespace {

// The pid holding the fcntl lock of `lockPath`, 0 when none does.
qint64 lockHolder(const QString& lockPath)
{
    // Opened for reading only, since the lock is queried and not taken. A file that is missing or
    // cannot be opened counts as having no holder.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock fl {};
    // Describes a write lock on the first byte, which would conflict with a read lock as well as a
    // write lock. F_GETLK replaces this with the lock in the way, or sets l_type to F_UNLCK when
    // there is none.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    // A holder in another PID namespace shows as 0: still a holder.
    return held ? std::max<qint64>(fl.l_pid, 1) : 0;
}

// What a Wine program prints when the wineserver that holds the prefix is of
// another version than itself (Wine's server_protocol_error):
// "wine client error:<tid>: version mismatch <server>/<client>." The numbers
// are the two sides' protocol versions.
const QRegularExpression& mismatchPattern()
{
    // Compiled once and reused. Group 1 is the server's protocol, group 2 the client's.
    static const QRegularExpression pattern(
        QStringLiteral("wine client error:[0-9a-fA-F]+: version mismatch (\\d+)/(\\d+)"));
    return pattern;
}

// The first line `program --version` prints, or nothing.
QString wineVersionOf(const QString& program)
{
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments({QStringLiteral("--version")});
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start();
    // Start and finish get up to five seconds each. After a kill the process is waited for, so
    // that the QProcess is not destroyed while its program still runs.
    if (!proc.waitForStarted(5000) || !proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(proc.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

// An empty result means that no mismatch was reported; otherwise it is the full message for the
// user.
QString versionMismatch(const QString& prefix, const QString& wine, const RegRun& r)
{
    const QRegularExpressionMatch m = mismatchPattern().match(QString::fromUtf8(r.err + r.out));
    if (!m.hasMatch())
        return {};
    // Starting the program a second time is left until a mismatch is certain, so an ordinary run
    // costs just the pattern match.
    const QString version = wineVersionOf(wine);
    QString server = say(QStringLiteral("protocole %1"), QStringLiteral("protocol %1")).arg(m.captured(1));
    if (const qint64 pid = wineServerPid(prefix); pid > 1) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!exe.isEmpty())
            server = QStringLiteral("%1, %2").arg(exe, server);
    }
    // All five texts go in with a single arg call, so a "%2" inside a path is not mistaken for a
    // placeholder, as it would be in a chain of calls.
    return say(QStringLiteral(
                   "le wineserver qui tient le préfixe %1 (%2) est d'une autre version de Wine que « %3 »%4 "
                   "(protocole %5). Rien n'a été lu ni écrit. Donnez le programme Wine de ce préfixe (variable "
                   "WINE, ou Préférences, onglet « Prefix »), ou arrêtez ce wineserver (« wineserver -k » de "
                   "sa version) une fois ses jeux fermés."),
               QStringLiteral(
                   "the wineserver that holds the prefix %1 (%2) is of another Wine version than \"%3\"%4 "
                   "(protocol %5). Nothing was read or written. Give the Wine program of this prefix (the "
                   "WINE variable, or Preferences, tab \"Prefix\"), or stop that wineserver (\"wineserver -k\" "
                   "of its version) once its games are closed."))
        .arg(prefix, server, wine, version.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(version), m.captured(2));
}

qint64 wineServerPid(const QString& prefix)
{
    // The lock folder is named after the device and inode of the prefix, not its path, so a
    // symbolic link to the prefix leads to the same server.
    struct stat st {};
    if (prefix.isEmpty() || ::stat(QFile::encodeName(prefix).constData(), &st) != 0)
        return 0;
    // Both numbers are in hexadecimal: device 0x803 and inode 0x1a2b give server-803-1a2b.
    const QString folder =
        QStringLiteral("server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
    if (const qint64 pid = lockHolder(QStringLiteral("/tmp/.wine-%1/%2/lock").arg(::getuid()).arg(folder)))
        return pid;
    // When the per-user folder in /tmp shows no holder, a file in the prefix may name another
    // folder, which is looked up below TMPDIR, or /tmp when that is unset.
    QFile named(prefix + QStringLiteral("/wineserver"));
    if (named.open(QIODevice::ReadOnly)) {
        const QString dir = QString::fromLocal8Bit(named.read(4096)).trimmed();
        // The name must be a single path component, which keeps the lookup below the temporary
        // folder.
        if (!dir.isEmpty() && !dir.contains(QLatin1Char('/')) && dir != QLatin1String("..")) {
            QString tmp = qEnvironmentVariable("TMPDIR");
            if (tmp.isEmpty())
                tmp = QStringLiteral("/tmp");
            if (const qint64 pid = lockHolder(tmp + QLatin1Char('/') + dir + QLatin1Char('/') + folder
                                              + QStringLiteral("/lock")))
                return pid;
        }
    }
    return 0;
}

bool wineServerRunning(const QString& prefix) { return wineServerPid(prefix) != 0; }

// Waits until `pid` is no longer the holder; another wineserver taking over the prefix counts as
// gone too.
bool waitServerGone(const QString& prefix, qint64 pid, QDeadlineTimer deadline)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Only the application's main thread runs an event loop while it waits; any other thread
    // simply sleeps.
    const bool served = app && QThread::currentThread() == app->thread();
    while (wineServerPid(prefix) == pid) {
        // Tested after the lock, so a server that has already gone gives true even with an expired
        // deadline.
        if (deadline.hasExpired())
            return false;
        if (served) {
            // Paints and timers go on, user input waits, as while Wine runs.
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            QThread::msleep(50);
        }
    }
    return true;
}

void prepareWineProcess(QProcess& proc, const QString& prefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Wine converts its arguments from the locale's character set.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    proc.setProcessEnvironment(env);
    // A `reg` of ours ends with us, however we end: left running, it would
    // change the registry after we said what we had done.
    // Its own process group: a Ctrl+C to ours reaches us alone, and we end
    // the store before we end.
    proc.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

QString loaderFor64BitProgram(const QString& wine)
{
    const QString path = wine.contains(QLatin1Char('/')) ? wine : QStandardPaths::findExecutable(wine);
    if (path.isEmpty())
        return wine; // starting it says what is wrong
    const auto runnable = [](const QString& file) {
        const QFileInfo f(file);
        return f.isFile() && f.isExecutable();
    };
    const QFileInfo named(path);
    const QFileInfo real(named.canonicalFilePath());
    for (const QFileInfo& loader : {named, real})
        if (loader.fileName() == QLatin1String("wine") && runnable(loader.absolutePath() + QStringLiteral("/wine64")))
            return loader.absolutePath() + QStringLiteral("/wine64");
    // Debian's scripts (wine-stable: "wine64=/usr/lib/wine/wine64").
    static const std::pair<QLatin1String, QLatin1String> debian[] = {
        {QLatin1String("/usr/bin/wine-stable"), QLatin1String("/usr/lib/wine/wine64")},
        {QLatin1String("/usr/bin/wine-development"), QLatin1String("/usr/lib/wine-development/wine64")},
    };
    for (const auto& [script, loader] : debian)
        if (real.filePath() == script && runnable(loader))
            return loader;
    return wine;
}

// Standard error comes first, and each run of white space becomes one space, which makes the text
// fit into a one-line message.
QString regOutput(const RegRun& r) { return QString::fromUtf8(r.err + r.out).simplified(); }

} // namespace platform::reg
