#include "platform/registry/WineServer.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reg {

namespace {

constexpr int kRegTimeoutMs = 60000;

bool lockHeld(const QString& lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

bool wineServerRunning(const QString& prefix)
{
    struct stat st {};
    if (prefix.isEmpty() || ::stat(QFile::encodeName(prefix).constData(), &st) != 0)
        return false;
    const QString folder = QStringLiteral("server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
    if (lockHeld(QStringLiteral("/tmp/.wine-%1/%2/lock").arg(::getuid()).arg(folder)))
        return true;
    QFile named(prefix + QStringLiteral("/wineserver"));
    if (named.open(QIODevice::ReadOnly)) {
        const QString dir = QString::fromLocal8Bit(named.read(4096)).trimmed();
        if (!dir.isEmpty() && !dir.contains(QLatin1Char('/')) && dir != QLatin1String("..")) {
            QString tmp = qEnvironmentVariable("TMPDIR");
            if (tmp.isEmpty())
                tmp = QStringLiteral("/tmp");
            if (lockHeld(tmp + QLatin1Char('/') + dir + QLatin1Char('/') + folder + QStringLiteral("/lock")))
                return true;
        }
    }
    return false;
}

RegRun runWineReg(const QString& prefix, const QStringList& args, const QString& what)
{
    QString wine = qEnvironmentVariable("WINE");
    if (wine.isEmpty())
        wine = QStringLiteral("wine");
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    proc.setProcessEnvironment(env);
    proc.setProgram(wine);
    proc.setArguments(QStringList{QStringLiteral("reg")} + args);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted(kRegTimeoutMs))
        throw ERegistryException(QStringLiteral("Impossible d'accéder à %1 : le programme « %2 » ne démarre pas (%3).")
                                     .arg(what, wine, proc.errorString()));
    if (!proc.waitForFinished(kRegTimeoutMs)) {
        proc.kill();
        proc.waitForFinished(5000);
        throw ERegistryException(
            QStringLiteral("Impossible d'accéder à %1 : « %2 reg » ne répond pas.").arg(what, wine));
    }
    RegRun r;
    r.out = proc.readAllStandardOutput();
    r.err = proc.readAllStandardError();
    if (proc.exitStatus() != QProcess::NormalExit)
        throw ERegistryException(
            QStringLiteral("Impossible d'accéder à %1 : « %2 reg » s'est arrêté brutalement.").arg(what, wine));
    r.exitCode = proc.exitCode();
    return r;
}

QString windowsPathOf(const QString& unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(QDir::cleanPath(QDir(unixPath).absolutePath()))
                                      .replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace platform::reg
