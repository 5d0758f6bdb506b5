#include "platform/prefix/RegistryLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex locationMutex;
std::optional<RegistryLocation> decidedLocation;

RegistryLocation lookForLocation()
{
    RegistryLocation loc;
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = userHomeDir() + QStringLiteral("/.wine");
    prefix = QDir::cleanPath(QDir(prefix).absolutePath());
    if (QFileInfo(prefix + QStringLiteral("/system.reg")).isFile()) {
        loc.prefix = prefix;
        loc.machineFile = prefix + QStringLiteral("/system.reg");
        loc.userFile = prefix + QStringLiteral("/user.reg");
        return loc;
    }
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = userHomeDir() + QStringLiteral("/.local/share");
    const QString dir = QDir::cleanPath(data + QStringLiteral("/ferrolan"));
    loc.machineFile = dir + QStringLiteral("/system.reg");
    loc.userFile = dir + QStringLiteral("/user.reg");
    return loc;
}

} // namespace

QString userHomeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

QString wineProgram()
{
    const QString wine = qEnvironmentVariable("WINE");
    return wine.isEmpty() ? QStringLiteral("wine") : wine;
}

RegistryLocation RegistryLocation::current()
{
    QMutexLocker lock(&locationMutex);
    if (!decidedLocation)
        decidedLocation = lookForLocation();
    return *decidedLocation;
}

void RegistryLocation::forget()
{
    QMutexLocker lock(&locationMutex);
    decidedLocation.reset();
}

QString RegistryLocation::describe() const
{
    if (!prefix.isEmpty())
        return QStringLiteral("Registry of the Wine prefix %1 (HKEY_LOCAL_MACHINE: %2)").arg(prefix, machineFile);
    return QStringLiteral("Ferrolan's own registry file %1 (no Wine prefix found)").arg(machineFile);
}

} // namespace platform
