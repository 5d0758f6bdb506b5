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
    const QString named = qEnvironmentVariable("WINEPREFIX");
    const QString prefix =
        QDir::cleanPath(QDir(named.isEmpty() ? userHomeDir() + QStringLiteral("/.wine") : named).absolutePath());
    // A regular file, or a link to one: a folder, a pipe or a device there
    // is no registry Wine wrote.
    const bool isPrefix = QFileInfo(prefix + QStringLiteral("/system.reg")).isFile();
    if (isPrefix || !named.isEmpty() || QFileInfo::exists(prefix)) {
        loc.prefix = prefix;
        loc.machineFile = prefix + QStringLiteral("/system.reg");
        loc.userFile = prefix + QStringLiteral("/user.reg");
        if (!isPrefix)
            loc.refusal = QStringLiteral("%1 n'est pas un préfixe Wine (pas de fichier system.reg) : créez-le avec "
                                         "« WINEPREFIX=%2 wineboot », ou nommez le bon dossier.")
                              .arg(named.isEmpty() || named == prefix ? prefix : QStringLiteral("« %1 » (%2)").arg(named, prefix),
                                   prefix);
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
    if (!refusal.isEmpty())
        return refusal;
    if (!prefix.isEmpty())
        return QStringLiteral("Registry of the Wine prefix %1 (HKEY_LOCAL_MACHINE: %2)").arg(prefix, machineFile);
    return QStringLiteral("Ferrolan's own registry file %1 (no Wine prefix found)").arg(machineFile);
}

} // namespace platform
