#include "platform/files/FileExists.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform {
namespace {

QString prefixDir()
{
    const RegistryLocation loc = RegistryLocation::current();
    if (!loc.prefix.isEmpty())
        return loc.prefix;
    const QString env = qEnvironmentVariable("WINEPREFIX");
    return env.isEmpty() ? userHomeDir() + QStringLiteral("/.wine") : env;
}

// One component below `dir`: the exact name if it exists, else the first
// entry whose name matches without regard to case.
QString findComponent(const QString& dir, const QString& name)
{
    const QString exact = dir + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + u'/' + e;
    return {};
}

} // namespace

QString UnixPathFor(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):[\\\\/]?(.*)$"));
    const auto m = drive.match(path);
    if (!m.hasMatch())
        return path;
    QString current = prefixDir() + QStringLiteral("/dosdevices/") + m.captured(1).toLower() + u':';
    if (!QFileInfo::exists(current))
        return {};
    const QStringList parts =
        m.captured(2).split(QRegularExpression(QStringLiteral("[\\\\/]+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current = findComponent(current, part);
        if (current.isEmpty())
            return {};
    }
    return current;
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString unixPath = UnixPathFor(path);
    return !unixPath.isEmpty() && QFileInfo(unixPath).isFile();
}

} // namespace platform
