/*
 * Translates between Windows paths and Unix paths through the dosdevices links of one Wine prefix.
 * UnixPathFor walks down from a drive link one component at a time, and FileExists tests what that
 * walk returns. WindowsPathFor goes the other way and compares resolved folders with the resolved
 * target of each drive. Both directions start from DrivePrefix and read the disk anew on each
 * call, so no state is shared.
 */
#include "platform/files/FileExists.h"

#include "platform/prefix/RegistryLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform {

// A prefix given by the current registry location wins over WINEPREFIX, and ~/.wine is used when
// both are empty.
QString DrivePrefix()
{
    const RegistryLocation loc = RegistryLocation::current();
    if (!loc.prefix.isEmpty())
        return loc.prefix;
    const QString env = qEnvironmentVariable("WINEPREFIX");
    return env.isEmpty() ? userHomeDir() + QStringLiteral("/.wine") : env;
}

namespace {

// One component below `dir`: the exact name if it exists, else the first
// entry whose name matches without regard to case.
QString findComponent(const QString& dir, const QString& name)
{
    const QString exact = dir + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    // The folder is listed only after the exact name has failed, hidden and system entries
    // included, so a dotted folder is found too.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot);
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
    // "C:\Games\a.exe" starts at dosdevices/c: and then looks for "Games" and "a.exe" in turn.
    QString current = DrivePrefix() + QStringLiteral("/dosdevices/") + m.captured(1).toLower() + u':';
    if (!QFileInfo::exists(current))
        return {};
    const QStringList parts = m.captured(2).split(QRegularExpression(QStringLiteral("[\\\\/]+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current = findComponent(current, part);
        if (current.isEmpty())
            return {};
    }
    return current;
}

QString WindowsPathFor(const QString& unixPath)
{
    const QFileInfo file(unixPath);
    // The folder resolved, the file's own name kept: a link to a game's
    // executable is started as the link.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || file.fileName().isEmpty())
        return {};
    const QString full = folder == u'/' ? u'/' + file.fileName() : folder + u'/' + file.fileName();
    static const QRegularExpression driveName(QStringLiteral("^[A-Za-z]:$"));
    QString bestRoot;
    QString bestDrive;
    const QFileInfoList drives = QDir(DrivePrefix() + QStringLiteral("/dosdevices"))
                                     .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& drive : drives) {
        if (!driveName.match(drive.fileName()).hasMatch())
            continue; // "c::" and the like name devices, not folders
        const QString root = drive.canonicalFilePath();
        if (root.isEmpty() || !QFileInfo(root).isDir())
            continue;
        // The added slash keeps a drive on /mnt/game from claiming /mnt/games/a.exe. The root
        // folder is tested apart because "//" would match nothing.
        const bool inside = root == u'/' || full.startsWith(root + u'/');
        // The longest root wins. On a tie the first drive in name order stays.
        if (inside && root.size() > bestRoot.size()) {
            bestRoot = root;
            bestDrive = drive.fileName().toUpper();
        }
    }
    if (bestDrive.isEmpty())
        return {};
    // With the root /p/drive_c, /p/drive_c/G/a.exe leaves "G/a.exe" and gives "C:\G\a.exe".
    QString relative = full.mid(bestRoot == u'/' ? 1 : bestRoot.size() + 1);
    if (relative.contains(u'\\'))
        return {}; // a name that no Windows path can spell
    return bestDrive + u'\\' + relative.replace(u'/', u'\\');
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString unixPath = UnixPathFor(path);
    return !unixPath.isEmpty() && QFileInfo(unixPath).isFile();
}

} // namespace platform
