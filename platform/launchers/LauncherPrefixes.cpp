#include "platform/launchers/LauncherPrefixes.h"

#include "platform/launchers/ConfigFormats.h"
#include "platform/prefix/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <optional>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace platform::launchers {

namespace {

// The reason is worded as the middle of a sentence: the file's path goes before it and the
// consequence after it.
void diagnose(Named& out, const QString& file, const QString& why)
{
    out.diagnostics << QStringLiteral("%1: %2; what it names is left out.").arg(file, why);
}

// Once the search's time is out, nothing more is read; each file or folder
// it would have read is named.
bool outOfTime(Named& out, const QString& path)
{
    if (!out.deadline.hasExpired())
        return false;
    out.timedOut = true;
    out.diagnostics << QStringLiteral("%1: not read, the search's %2 ms ran out; what it names is left out.")
                           .arg(path)
                           .arg(out.limits.milliseconds);
    return true;
}

// The file's bytes; nothing, silently, when it does not exist: most
// launchers are not installed. Opened for reading only, no lock taken; only
// a regular file, without blocking, and at most the limit's size.
std::optional<QByteArray> readFile(const QString& path, Named& out)
{
    if (outOfTime(out, path))
        return std::nullopt;
    const RegularFileRead file = readRegularFile(path, out.limits.fileBytes);
    if (file.status == RegularFileRead::Missing)
        return std::nullopt;
    if (file.status != RegularFileRead::Read) {
        diagnose(out, path, QStringLiteral("cannot be read (%1)").arg(file.error));
        return std::nullopt;
    }
    return file.bytes;
}

// Nothing is returned both for a missing file and for a bad one. Only the bad one has added a
// diagnostic, so callers just skip the file in either case.
std::optional<QHash<QString, QString>> readYamlFile(const QString& path, Named& out)
{
    const auto bytes = readFile(path, out);
    if (!bytes)
        return std::nullopt;
    QString why;
    auto scalars = readYamlScalars(*bytes, &why);
    if (!scalars)
        diagnose(out, path, QStringLiteral("not YAML we can read, %1").arg(why));
    return scalars;
}

std::optional<QJsonDocument> readJsonDocument(const QString& path, Named& out)
{
    const auto bytes = readFile(path, out);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        diagnose(out, path, QStringLiteral("not JSON at byte %1 (%2)").arg(error.offset).arg(error.errorString()));
        return std::nullopt;
    }
    return doc;
}

std::optional<QJsonObject> readJsonFile(const QString& path, Named& out)
{
    const auto doc = readJsonDocument(path, out);
    if (!doc)
        return std::nullopt;
    if (!doc->isObject()) {
        diagnose(out, path, QStringLiteral("JSON without an object at its top"));
        return std::nullopt;
    }
    return doc->object();
}

std::optional<std::vector<VdfEntry>> readVdfFile(const QString& path, Named& out)
{
    const auto bytes = readFile(path, out);
    if (!bytes)
        return std::nullopt;
    QString why;
    auto entries = readVdf(*bytes, &why);
    if (!entries)
        diagnose(out, path, QStringLiteral("not VDF we can read, %1").arg(why));
    return entries;
}

// A launcher's path: absolute, or from the home with "~"; anything else names
// no folder we could find again.
QString absolutePath(const QString& path, const QString& home)
{
    if (path == QLatin1String("~"))
        return QDir::cleanPath(home);
    // Dropping only the "~" keeps the slash, so "~/Games" becomes the home folder plus "/Games". A
    // form such as "~other/Games" matches no case and gives an empty string, as does an empty
    // path.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(home + path.mid(1));
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return {};
}

// The names in a folder, sorted; nothing, silently, where there is no
// folder; a folder that cannot be listed (mode 000, a loop of links) is named.
QStringList namesIn(const QString& dir, Named& out)
{
    const QFileInfo info(dir);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (outOfTime(out, dir))
        return {};
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR)
            out.diagnostics << QStringLiteral("%1: the folder cannot be read (%2); what it holds is left out.")
                                   .arg(dir, QString::fromLocal8Bit(std::strerror(err)));
        return {};
    }
    QStringList names;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(d);
    names.sort();
    return names;
}

QStringList subfolders(const QString& dir, Named& out)
{
    QStringList found;
    for (const QString& name : namesIn(dir, out))
        if (QFileInfo(dir + u'/' + name).isDir())
            found << dir + u'/' + name;
    return found;
}

QStringList filesIn(const QString& dir, const QString& suffix, Named& out, const QString& start = {})
{
    QStringList found;
    // Whatever is there is handed to the reader, which names what is no file.
    for (const QString& name : namesIn(dir, out))
        if (name.endsWith(suffix) && name.startsWith(start))
            found << dir + u'/' + name;
    return found;
}

// "true" is accepted in any case but "yes" only in lower case. A missing key arrives as an empty
// string and counts as false.
bool yamlTrue(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("yes");
}

// A Wine build as a launcher resolves it: the program, or the name of a build
// not on this machine.
struct WineBuild {
    QString program;
    QString missing;
};

WineBuild existing(const QString& program, const QString& name)
{
    if (QFileInfo(program).isFile())
        return {program, {}};
    return {{}, name};
}

// The system's Wine, from PATH, as the launchers run it: "wine".
WineBuild systemWine(const SearchRoots& roots, const QString& name)
{
    for (const QString& dir : roots.path)
        if (QFileInfo(dir + QStringLiteral("/wine")).isExecutable())
            return {QStringLiteral("wine"), {}};
    return {{}, name};
}

// A Proton build's own Wine: dist/ (older builds) before files/, as Lutris
// (get_proton_wine_path) and Bottles (SteamUtils.get_dist_directory) look.
WineBuild protonWine(const QString& dir, const QString& name)
{
    for (const char* sub : {"/dist/bin/wine", "/files/bin/wine"})
        if (QFileInfo(dir + QLatin1String(sub)).isFile())
            return {dir + QLatin1String(sub), {}};
    return {{}, name};
}

// A name from a launcher's file that would leave its runners folder gives
// no Wine, and is named.
WineBuild refusedName(Named& out, const QString& file, const QString& name)
{
    out.diagnostics << QStringLiteral("%1: the Wine build \"%2\" is no name inside the launcher's runners folder; "
                                      "no Wine program is taken from it.")
                           .arg(file, name);
    return {{}, name};
}

// Whether build `a` is newer than `b` by their names: runs of digits compare
// as numbers ("GE-Proton10-3" after "GE-Proton9-20"), as umu orders them.
bool newerBuild(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            const qulonglong na = a.mid(i, ei - i).toULongLong(), nb = b.mid(j, ej - j).toULongLong();
            if (na != nb)
                return na > nb;
            i = ei;
            j = ej;
        } else {
            if (a.at(i) != b.at(j))
                return a.at(i) > b.at(j);
            ++i;
            ++j;
        }
    }
    return a.size() - i > b.size() - j;
}

// The newest build whose name starts with `family` ("GE-Proton",
// "UMU-Proton") in umu's folder for them, $XDG_DATA_HOME/Steam/
// compatibilitytools.d (umu_consts.py STEAM_COMPAT): what umu runs when told
// only the family (PROTONPATH=GE-Proton) or nothing (UMU-Proton).
WineBuild umuLatest(const SearchRoots& roots, const QString& family, Named& out)
{
    const QString dir = roots.dataHome + QStringLiteral("/Steam/compatibilitytools.d");
    QStringList builds;
    for (const QString& name : namesIn(dir, out))
        if (name.startsWith(family))
            builds << name;
    std::sort(builds.begin(), builds.end(), [](const QString& a, const QString& b) { return newerBuild(a, b); });
    for (const QString& name : builds)
        if (const WineBuild build = protonWine(dir + u'/' + name, name); !build.program.isEmpty())
            return build;
    return {{}, family};
}

void add(Named& out, const QString& folder, Launcher launcher, const QString& name, const WineBuild& wine)
{
    if (folder.isEmpty())
        return;
    FoundPrefix p;
    p.folder = folder;
    p.launcher = launcher;
    p.name = name;
    p.wine = wine.program;
    p.wineMissing = wine.missing;
    out.prefixes.push_back(p);
}

} // namespace

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

namespace {

// Lutris's Wine for a version, as lutris/util/wine/wine.py
// get_wine_path_for_version resolves it.
WineBuild lutrisWine(const SearchRoots& roots, const QString& wineDir, const QString& version,
                     const QString& customPath, const QString& file, Named& out)
{
    // lutris/util/wine/wine.py WINE_PATHS, the builds outside Lutris's folder.
    static const QHash<QString, QString> fixed{
        {QStringLiteral("winehq-devel"), QStringLiteral("/opt/wine-devel/bin/wine")},
        {QStringLiteral("winehq-staging"), QStringLiteral("/opt/wine-staging/bin/wine")},
        {QStringLiteral("wine-development"), QStringLiteral("/usr/lib/wine-development/wine")},
    };
    if (version == QLatin1String("ge-proton")) // GE_PROTON_LATEST: umu with PROTONPATH=GE-Proton
        return umuLatest(roots, QStringLiteral("GE-Proton"), out);
    if (version == QLatin1String("system"))
        return systemWine(roots, version);
    if (const auto it = fixed.constFind(version); it != fixed.constEnd())
        return existing(*it, version);
    if (version.startsWith(QLatin1String("System wine-"))) {
        const QString build = version.mid(7);
        if (!isPlainName(build))
            return refusedName(out, file, version);
        return existing(QStringLiteral("/usr/lib/") + build + QStringLiteral("/bin/wine"), version);
    }
    if (version == QLatin1String("custom")) {
        // The one path taken as it stands: the player gave it as a program.
        const QString program = absolutePath(customPath, roots.home);
        if (program.isEmpty())
            return {{}, QStringLiteral("custom")};
        return existing(program, program);
    }
    if (!isPlainName(version))
        return refusedName(out, file, version);
    const QString dir = wineDir + u'/' + version;
    // A Proton build (its `proton` script beside its Wine), from Lutris's own
    // folder (lutris/util/wine/proton.py get_proton_versions).
    if (QFileInfo(dir + QStringLiteral("/proton")).isFile())
        return protonWine(dir, version);
    // Else one of Steam's Proton builds (proton.py _iter_proton_locations:
    // steamapps/common of Steam's folders, util/steam/config.py STEAM_DATA_DIRS).
    if (!QFileInfo::exists(dir)) {
        for (const char* steam : {"/.local/share/Steam", "/.steam/debian-installation", "/.steam/steam",
                                  "/.var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
            const QString common = roots.home + QLatin1String(steam) + QStringLiteral("/steamapps/common/") + version;
            if (QFileInfo(common + QStringLiteral("/proton")).isFile())
                return protonWine(common, version);
        }
    }
    return existing(dir + QStringLiteral("/bin/wine"), version);
}

} // namespace

void lutrisPrefixes(const SearchRoots& roots, Named& out)
{
    // Lutris kept its games' files under ~/.config/lutris and now keeps them
    // under ~/.local/share/lutris (it still reads the first where it exists);
    // its Flatpak has both below its own folder. Runners live in the data
    // folder, or where lutris.conf's runner_dir says (lutris/settings.py).
    const QString flatpak = roots.home + QStringLiteral("/.var/app/net.lutris.Lutris");
    const struct {
        QString config, data;
    } installs[] = {
        {roots.configHome + QStringLiteral("/lutris"), roots.dataHome + QStringLiteral("/lutris")},
        {roots.dataHome + QStringLiteral("/lutris"), roots.dataHome + QStringLiteral("/lutris")},
        {flatpak + QStringLiteral("/config/lutris"), flatpak + QStringLiteral("/data/lutris")},
        {flatpak + QStringLiteral("/data/lutris"), flatpak + QStringLiteral("/data/lutris")},
    };
    for (const auto& install : installs) {
        const QStringList games = filesIn(install.config + QStringLiteral("/games"), QStringLiteral(".yml"), out);
        if (games.isEmpty())
            continue;
        QString runnerDir = install.data + QStringLiteral("/runners");
        if (const auto conf = readFile(install.config + QStringLiteral("/lutris.conf"), out)) {
            const QString custom = absolutePath(readIniValues(*conf).value(QStringLiteral("lutris.runner_dir")),
                                                roots.home);
            if (!custom.isEmpty())
                runnerDir = custom;
        }
        const QString wineDir = runnerDir + QStringLiteral("/wine");
        // The runner's defaults, then Lutris's own: ge-proton (wine.py get_default_wine_version).
        QString defaultVersion = QStringLiteral("ge-proton");
        QString defaultCustom;
        const QString runnerFile = install.config + QStringLiteral("/runners/wine.yml");
        if (const auto runner = readYamlFile(runnerFile, out)) {
            if (const QString version = runner->value(QStringLiteral("wine.version")); !version.isEmpty())
                defaultVersion = version;
            defaultCustom = runner->value(QStringLiteral("wine.custom_wine_path"));
        }
        // Each game's file is named after its slug and the time it was made.
        static const QRegularExpression stamp(QStringLiteral("-\\d+$"));
        for (const QString& file : games) {
            const auto scalars = readYamlFile(file, out);
            if (!scalars)
                continue;
            const QString prefix = absolutePath(scalars->value(QStringLiteral("game.prefix")), roots.home);
            if (prefix.isEmpty())
                continue;
            QString version = scalars->value(QStringLiteral("wine.version"));
            if (version.isEmpty()) // absent, or written empty: the default, as Lutris reads it
                version = defaultVersion;
            const QString custom = scalars->value(QStringLiteral("wine.custom_wine_path"), defaultCustom);
            add(out, prefix, Launcher::Lutris, QFileInfo(file).completeBaseName().remove(stamp),
                lutrisWine(roots, wineDir, version, custom, file, out));
        }
    }
}

namespace {

// Bottles's Wine for a runner, as bottles/backend/wine/winecommand.py
// _get_runner_info resolves it: `sys-…` is the system's, a Proton build
// (SteamUtils.is_proton: its toolmanifest.vdf names proton) runs its dist/ or
// files/, any other runner its bin/wine; all below runners/
// (ManagerUtils.get_runner_path).
WineBuild bottlesWine(const SearchRoots& roots, const QString& base, const QString& runner, const QString& file,
                      Named& out)
{
    if (runner.isEmpty())
        return {};
    if (runner.startsWith(QLatin1String("sys-")))
        return systemWine(roots, runner);
    if (!isPlainName(runner))
        return refusedName(out, file, runner);
    const QString dir = base + QStringLiteral("/runners/") + runner;
    const auto manifest = readFile(dir + QStringLiteral("/toolmanifest.vdf"), out);
    if (manifest && manifest->contains("proton"))
        return protonWine(dir, runner);
    return existing(dir + QStringLiteral("/bin/wine"), runner);
}

} // namespace

void bottlesPrefixes(const SearchRoots& roots, Named& out)
{
    const QString bases[] = {roots.dataHome + QStringLiteral("/bottles"),
                             roots.home + QStringLiteral("/.var/app/com.usebottles.bottles/data/bottles")};
    for (const QString& base : bases) {
        QStringList dirs{base + QStringLiteral("/bottles")};
        // The player may have moved the bottles elsewhere (data.yml says where).
        if (const auto data = readYamlFile(base + QStringLiteral("/data.yml"), out)) {
            const QString custom = absolutePath(data->value(QStringLiteral("custom_bottles_path")), roots.home);
            if (!custom.isEmpty() && !dirs.contains(custom))
                dirs << custom;
        }
        for (const QString& dir : dirs) {
            for (const QString& folder : subfolders(dir, out)) {
                // A bottle made in a folder of the player's choice leaves a
                // placeholder.yml naming it (manager.py process_bottle).
                QString prefix = folder;
                const QString placeholderFile = folder + QStringLiteral("/placeholder.yml");
                if (const auto bytes = readFile(placeholderFile, out)) {
                    QString why;
                    const auto placeholder = readYamlScalars(*bytes, &why);
                    const QString path = placeholder
                        ? absolutePath(placeholder->value(QStringLiteral("Path")), roots.home)
                        : QString();
                    if (path.isEmpty()) {
                        diagnose(out, placeholderFile,
                                 placeholder ? QStringLiteral("no absolute Path")
                                             : QStringLiteral("not YAML we can read, %1").arg(why));
                        continue;
                    }
                    prefix = path;
                } else if (QFileInfo::exists(placeholderFile) || QFileInfo(placeholderFile).isSymLink()) {
                    continue; // named by readFile
                }
                const QString file = prefix + QStringLiteral("/bottle.yml");
                const auto bottle = readYamlFile(file, out);
                if (!bottle)
                    continue;
                if (prefix == folder && yamlTrue(bottle->value(QStringLiteral("Custom_Path"))))
                    prefix = absolutePath(bottle->value(QStringLiteral("Path")), roots.home);
                const QString name = bottle->value(QStringLiteral("Name"));
                add(out, prefix, Launcher::Bottles, name.isEmpty() ? QFileInfo(folder).fileName() : name,
                    bottlesWine(roots, base, bottle->value(QStringLiteral("Runner")), file, out));
            }
        }
    }
}

namespace {

// Heroic's Wine: `bin` as Heroic's settings give it (an absolute path the
// player chose in its list); for Proton, `bin` is the `proton` script and its
// Wine is beside it.
WineBuild heroicWine(const QJsonObject& version, const QString& home)
{
    const QString bin = absolutePath(version.value(QStringLiteral("bin")).toString(), home);
    const QString name = version.value(QStringLiteral("name")).toString();
    const QString type = version.value(QStringLiteral("type")).toString();
    if (bin.isEmpty())
        return {};
    if (type == QLatin1String("proton"))
        return protonWine(QFileInfo(bin).absolutePath(), name.isEmpty() ? bin : name);
    if (type != QLatin1String("wine"))
        return {}; // CrossOver and Game Porting Toolkit: macOS only
    return existing(bin, name.isEmpty() ? bin : name);
}

} // namespace

void heroicPrefixes(const SearchRoots& roots, Named& out)
{
    const QString configs[] = {roots.configHome + QStringLiteral("/heroic"),
                               roots.home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic")};
    for (const QString& config : configs) {
        const QStringList games = filesIn(config + QStringLiteral("/GamesConfig"), QStringLiteral(".json"), out);
        if (games.isEmpty() && !QFileInfo::exists(config + QStringLiteral("/config.json")))
            continue;
        // Titles, from the libraries Heroic keeps: sideloaded games, then the stores' caches.
        QHash<QString, QString> titles;
        const struct {
            const char* file;
            const char* list;
        } libraries[] = {{"/sideload_apps/library.json", "games"},
                         {"/store_cache/gog_library.json", "games"},
                         {"/store_cache/legendary_library.json", "library"},
                         {"/store_cache/nile_library.json", "library"}};
        for (const auto& library : libraries) {
            const auto doc = readJsonFile(config + QLatin1String(library.file), out);
            if (!doc)
                continue;
            for (const QJsonValue& game : doc->value(QLatin1String(library.list)).toArray()) {
                const QJsonObject g = game.toObject();
                const QString app = g.value(QStringLiteral("app_name")).toString();
                if (!app.isEmpty() && !titles.contains(app))
                    titles.insert(app, g.value(QStringLiteral("title")).toString());
            }
        }
        // A game's settings are overrides of the defaults (game_config.ts
        // GameConfigV0.getSettings): its prefix and Wine are the defaults'
        // where it gives none.
        QJsonObject defaults;
        if (const auto global = readJsonFile(config + QStringLiteral("/config.json"), out))
            defaults = global->value(QStringLiteral("defaultSettings")).toObject();
        const QString defaultPrefix = absolutePath(defaults.value(QStringLiteral("winePrefix")).toString(), roots.home);
        bool defaultUsed = false;
        for (const QString& file : games) {
            const auto doc = readJsonFile(file, out);
            if (!doc)
                continue;
            // One object named after the game's app name, beside "version" and "explicit".
            const QString app = QFileInfo(file).completeBaseName();
            const QJsonObject settings = doc->value(app).toObject();
            const QString own = absolutePath(settings.value(QStringLiteral("winePrefix")).toString(), roots.home);
            const QString prefix = own.isEmpty() ? defaultPrefix : own;
            defaultUsed = defaultUsed || (!prefix.isEmpty() && prefix == defaultPrefix);
            const QJsonValue version = settings.contains(QStringLiteral("wineVersion"))
                ? settings.value(QStringLiteral("wineVersion"))
                : defaults.value(QStringLiteral("wineVersion"));
            const QString title = titles.value(app);
            add(out, prefix, Launcher::Heroic, title.isEmpty() ? app : title,
                heroicWine(version.toObject(), roots.home));
        }
        // The defaults' prefix by itself only where no game is in it.
        if (!defaultPrefix.isEmpty() && !defaultUsed)
            add(out, defaultPrefix, Launcher::Heroic, QStringLiteral("default settings"),
                heroicWine(defaults.value(QStringLiteral("wineVersion")).toObject(), roots.home));
    }
}

void playOnLinuxPrefixes(const SearchRoots& roots, Named& out)
{
    const QString root = roots.home + QStringLiteral("/.PlayOnLinux");
    for (const QString& folder : subfolders(root + QStringLiteral("/wineprefix"), out)) {
        QHash<QString, QString> cfg;
        const QString file = folder + QStringLiteral("/playonlinux.cfg");
        if (const auto bytes = readFile(file, out))
            cfg = readKeyValueLines(*bytes);
        // No VERSION: the prefix runs with the system's Wine.
        const QString version = cfg.value(QStringLiteral("VERSION"));
        const QString arch = cfg.value(QStringLiteral("ARCH")).isEmpty() ? QStringLiteral("x86")
                                                                         : cfg.value(QStringLiteral("ARCH"));
        WineBuild wine;
        if (version.isEmpty() || version == QLatin1String("System"))
            wine = systemWine(roots, QStringLiteral("System"));
        else if (!isPlainName(version) || !isPlainName(arch))
            wine = refusedName(out, file, isPlainName(version) ? arch : version);
        else
            wine = existing(root + QStringLiteral("/wine/linux-") + arch + u'/' + version + QStringLiteral("/bin/wine"),
                            version);
        add(out, folder, Launcher::PlayOnLinux, QFileInfo(folder).fileName(), wine);
    }
}

void steamPrefixes(const SearchRoots& roots, Named& out)
{
    // Steam's own folder, its links under ~/.steam, Debian's package's folder, the Flatpak's.
    const QString candidates[] = {
        roots.dataHome + QStringLiteral("/Steam"),
        roots.home + QStringLiteral("/.local/share/Steam"),
        roots.home + QStringLiteral("/.steam/steam"),
        roots.home + QStringLiteral("/.steam/root"),
        roots.home + QStringLiteral("/.steam/debian-installation"),
        roots.home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"),
        roots.home + QStringLiteral("/.var/app/com.valvesoftware.Steam/data/Steam"),
    };
    QSet<QString> seen;
    QStringList libraries;
    const auto addLibrary = [&](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && !seen.contains(canonical)
            && QFileInfo(path + QStringLiteral("/steamapps")).isDir()) {
            seen.insert(canonical);
            libraries << QDir::cleanPath(path);
        }
    };
    QSet<QString> steamRoots;
    QHash<QString, QString> names;
    for (const QString& root : candidates) {
        const QString canonical = QFileInfo(root).canonicalFilePath();
        if (canonical.isEmpty() || steamRoots.contains(canonical))
            continue;
        steamRoots.insert(canonical);
        addLibrary(root);
        for (const char* vdf : {"/steamapps/libraryfolders.vdf", "/config/libraryfolders.vdf"}) {
            const auto entries = readVdfFile(root + QLatin1String(vdf), out);
            if (!entries)
                continue;
            for (const VdfEntry& top : *entries) {
                if (top.key.compare(QLatin1String("libraryfolders"), Qt::CaseInsensitive) != 0)
                    continue;
                for (const VdfEntry& folder : top.children) {
                    // Now one block per library with its "path"; once a bare "1" "path".
                    QString path;
                    if (folder.block) {
                        if (const VdfEntry* p = folder.child(QStringLiteral("path")))
                            path = p->value;
                    } else if (!folder.key.isEmpty() && folder.key.front().isDigit()) {
                        path = folder.value;
                    }
                    path = absolutePath(path, roots.home);
                    if (!path.isEmpty())
                        addLibrary(path);
                }
            }
        }
        // Non-Steam shortcuts (the games are not sold on Steam): their names
        // in each account's shortcuts.vdf, their compatdata folder named by
        // their appid, or the one Steam derives from target and name
        // (protontricks' steam.py get_custom_windows_shortcuts).
        for (const QString& user : subfolders(root + QStringLiteral("/userdata"), out)) {
            const QString file = user + QStringLiteral("/config/shortcuts.vdf");
            const auto bytes = readFile(file, out);
            if (!bytes)
                continue;
            QString why;
            const auto entries = readBinaryVdf(*bytes, &why);
            if (!entries) {
                diagnose(out, file, QStringLiteral("not binary VDF we can read, %1").arg(why));
                continue;
            }
            for (const VdfEntry& top : *entries) {
                if (top.key.compare(QLatin1String("shortcuts"), Qt::CaseInsensitive) != 0)
                    continue;
                for (const VdfEntry& shortcut : top.children) {
                    const VdfEntry* name = shortcut.child(QStringLiteral("AppName"));
                    if (!name || name->value.isEmpty())
                        continue;
                    QString id;
                    if (const VdfEntry* appid = shortcut.child(QStringLiteral("appid"));
                        appid && !appid->value.isEmpty())
                        id = appid->value;
                    else if (const VdfEntry* exe = shortcut.child(QStringLiteral("Exe")))
                        id = QString::number(shortcutAppId(exe->value, name->value));
                    if (!id.isEmpty() && !names.contains(id))
                        names.insert(id, name->value);
                }
            }
        }
    }
    // A game's prefix may sit in another library than its manifest.
    for (const QString& library : libraries) {
        for (const QString& manifest : filesIn(library + QStringLiteral("/steamapps"), QStringLiteral(".acf"), out,
                                               QStringLiteral("appmanifest_"))) {
            const auto entries = readVdfFile(manifest, out);
            if (!entries)
                continue;
            for (const VdfEntry& top : *entries) {
                if (top.key.compare(QLatin1String("AppState"), Qt::CaseInsensitive) != 0)
                    continue;
                const VdfEntry* id = top.child(QStringLiteral("appid"));
                const VdfEntry* name = top.child(QStringLiteral("name"));
                if (id && name && !id->value.isEmpty())
                    names.insert(id->value, name->value);
            }
        }
    }
    for (const QString& library : libraries) {
        for (const QString& compat : subfolders(library + QStringLiteral("/steamapps/compatdata"), out)) {
            const QString appid = QFileInfo(compat).fileName();
            // Steam names the Proton build per game in its own settings by a
            // tool name, not a path: the Wine program is left to the player.
            add(out, compat + QStringLiteral("/pfx"), Launcher::Steam, names.value(appid, appid), {});
        }
    }
}

void crossOverPrefixes(const SearchRoots& roots, Named& out)
{
    for (const QString& folder : subfolders(roots.home + QStringLiteral("/.cxoffice"), out)) {
        // CrossOver's Wine picks a bottle by its name (--bottle), not by
        // WINEPREFIX: no Wine program is given for it.
        if (QFileInfo(folder + QStringLiteral("/cxbottle.conf")).isFile())
            add(out, folder, Launcher::CrossOver, QFileInfo(folder).fileName(), {});
    }
}

namespace {

// Faugus's Wine for a runner: umu runs PROTONPATH=<runner>, a folder of that
// name in Steam's compatibilitytools.d, native or Flatpak (faugus/runner.py,
// path_manager.py get_compatibilitytools_dirs); "Proton-CachyOS (System)" is
// the system's package's; "Linux-Native" and "Steam" run no Wine.
WineBuild faugusWine(const SearchRoots& roots, const QString& runner, const QString& file, Named& out)
{
    if (runner.isEmpty() || runner == QLatin1String("Linux-Native") || runner == QLatin1String("Steam"))
        return {};
    if (runner == QLatin1String("Proton-CachyOS (System)"))
        return protonWine(QStringLiteral("/usr/share/steam/compatibilitytools.d/proton-cachyos-slr"), runner);
    if (!isPlainName(runner))
        return refusedName(out, file, runner);
    for (const QString& dir : {roots.home + QStringLiteral("/.local/share/Steam/compatibilitytools.d"),
                               roots.home
                                   + QStringLiteral("/.var/app/com.valvesoftware.Steam/data/Steam/"
                                                    "compatibilitytools.d")})
        if (QFileInfo(dir + u'/' + runner).isDir())
            return protonWine(dir + u'/' + runner, runner);
    return {{}, runner};
}

} // namespace

void faugusPrefixes(const SearchRoots& roots, Named& out)
{
    // games.json (path_manager.py GAMES_JSON), a list of games each with its
    // "title", "prefix" and "runner"; the prefixes themselves below ~/Faugus
    // (PREFIXES_DIR), made by umu.
    const QString files[] = {
        roots.dataHome + QStringLiteral("/faugus-launcher/games.json"),
        roots.home + QStringLiteral("/.var/app/io.github.Faugus.faugus-launcher/data/faugus-launcher/games.json"),
    };
    QSet<QString> named;
    for (const QString& file : files) {
        const auto doc = readJsonDocument(file, out);
        if (!doc)
            continue;
        if (!doc->isArray()) {
            diagnose(out, file, QStringLiteral("JSON without a list at its top"));
            continue;
        }
        for (const QJsonValue& value : doc->array()) {
            const QJsonObject game = value.toObject();
            // Faugus expands "~" and variables (utils.py expand_path); $HOME is the one seen.
            QString path = game.value(QStringLiteral("prefix")).toString();
            path.replace(QStringLiteral("$HOME"), roots.home);
            const QString prefix = absolutePath(path, roots.home);
            if (prefix.isEmpty())
                continue;
            named.insert(prefix);
            const QString title = game.value(QStringLiteral("title")).toString();
            add(out, prefix, Launcher::Faugus, title.isEmpty() ? QFileInfo(prefix).fileName() : title,
                faugusWine(roots, game.value(QStringLiteral("runner")).toString(), file, out));
        }
    }
    // A prefix of Faugus's no game names any more (its "default" one).
    for (const QString& folder : subfolders(roots.home + QStringLiteral("/Faugus"), out))
        if (!named.contains(folder))
            add(out, folder, Launcher::Faugus, QFileInfo(folder).fileName(), {});
}

void umuPrefixes(const SearchRoots& roots, Named& out)
{
    // umu's own prefixes, where no WINEPREFIX was given: ~/Games/umu/$GAMEID
    // (umu_run.py setup_pfx), with `pfx` a link to "."; without PROTONPATH it
    // runs its newest UMU-Proton.
    const QStringList folders = subfolders(roots.home + QStringLiteral("/Games/umu"), out);
    if (folders.isEmpty())
        return;
    const WineBuild wine = umuLatest(roots, QStringLiteral("UMU-Proton"), out);
    for (const QString& folder : folders)
        add(out, folder, Launcher::Umu, QFileInfo(folder).fileName(), wine);
}

void winetricksPrefixes(const SearchRoots& roots, Named& out)
{
    // winetricks' prefixes made with `prefix=NAME`: $WINE_PREFIXES/NAME,
    // by default $XDG_DATA_HOME/wineprefixes; it runs $WINE, else `wine`.
    for (const QString& folder : subfolders(roots.winePrefixes, out))
        add(out, folder, Launcher::Winetricks, QFileInfo(folder).fileName(), {});
}

} // namespace platform::launchers
