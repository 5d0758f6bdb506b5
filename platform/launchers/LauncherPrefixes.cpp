/*
 * Collects the Wine prefixes that installed launchers know of, each with a display name and, where
 * one can be told, the Wine program to run it with. There is one function per launcher, and each
 * follows the same path: candidate folders under the search roots, then settings files through the
 * read helpers, then add. Results and complaints are appended to the Named object that the caller
 * passes in, so the functions don't depend on each other's order. A missing file is passed over in
 * silence, while a damaged one leaves a diagnostic and the search goes on.
 */
#include "platform/launchers/LauncherPrefixes.h"

#include "platform/launchers/ConfigFormats.h"
#include "platform/registry/AtomicFile.h"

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

namespace platform::launchers {

namespace {

// The reason is worded as the middle of a sentence: the file's path goes before it and the
// consequence after it.
void diagnose(Named& out, const QString& file, const QString& why)
{
    out.diagnostics << QStringLiteral("%1: %2; what it names is left out.").arg(file, why);
}

// The file's bytes; nothing, silently, when it does not exist: most
// launchers are not installed. Opened for reading only, no lock taken.
std::optional<QByteArray> readFile(const QString& path, Named& out)
{
    const reg::FileSnapshot file = reg::readWholeFile(path);
    if (!file.exists)
        return std::nullopt;
    if (!file.readable) {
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

std::optional<QJsonObject> readJsonFile(const QString& path, Named& out)
{
    const auto bytes = readFile(path, out);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // Callers look up named keys, so valid JSON with an array at its top is refused as well. It
    // parses to a document that is not null, which is how the two messages are told apart.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        diagnose(out, path,
                 doc.isNull() ? QStringLiteral("not JSON at byte %1 (%2)").arg(error.offset).arg(error.errorString())
                              : QStringLiteral("JSON without an object at its top"));
        return std::nullopt;
    }
    return doc.object();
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

// Full paths of the direct subfolders, sorted by name so that results come in a steady order.
// Hidden ones are not listed, and a folder that doesn't exist gives an empty list.
QStringList subfolders(const QString& dir)
{
    QStringList out;
    const QDir d(dir);
    for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out << d.filePath(name);
    return out;
}

QStringList filesIn(const QString& dir, const QString& pattern)
{
    QStringList out;
    const QDir d(dir);
    for (const QString& name : d.entryList({pattern}, QDir::Files, QDir::Name))
        out << d.filePath(name);
    return out;
}

// "true" is accepted in any case but "yes" only in lower case. A missing key arrives as an empty
// string and counts as false.
bool yamlTrue(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("yes");
}

void add(Named& out, const QString& folder, Launcher launcher, const QString& name, const QString& wine)
{
    // The common way out for prefixes that could not be resolved: absolutePath gives an empty
    // string and the entry is dropped here. Whether the folder exists, or is already listed, is
    // not checked.
    if (folder.isEmpty())
        return;
    out.prefixes.push_back({folder, launcher, name, wine, false});
}

} // namespace

void lutrisPrefixes(const SearchRoots& roots, Named& out)
{
    // Lutris kept its games' files under ~/.config/lutris and now keeps them
    // under ~/.local/share/lutris (it still reads the first where it exists);
    // its Flatpak has both below its own folder. Runners live in the data folder.
    const QString flatpak = roots.home + QStringLiteral("/.var/app/net.lutris.Lutris");
    const struct {
        QString config, data;
    } installs[] = {
        {roots.configHome + QStringLiteral("/lutris"), roots.dataHome + QStringLiteral("/lutris")},
        {roots.dataHome + QStringLiteral("/lutris"), roots.dataHome + QStringLiteral("/lutris")},
        {flatpak + QStringLiteral("/config/lutris"), flatpak + QStringLiteral("/data/lutris")},
        {flatpak + QStringLiteral("/data/lutris"), flatpak + QStringLiteral("/data/lutris")},
    };
    // The config folder of each pair holds the game files and the data folder the runners. Pairs
    // without any game file are passed over before their Wine settings are read.
    for (const auto& install : installs) {
        const QStringList games = filesIn(install.config + QStringLiteral("/games"), QStringLiteral("*.yml"));
        if (games.isEmpty())
            continue;
        // The version for games that name none of their own. It stays empty when the runner's
        // settings are missing or unreadable.
        QString defaultVersion;
        if (const auto runner = readYamlFile(install.config + QStringLiteral("/runners/wine.yml"), out))
            defaultVersion = runner->value(QStringLiteral("wine.version"));
        // Each game's file is named after its slug and the time it was made.
        static const QRegularExpression stamp(QStringLiteral("-\\d+$"));
        for (const QString& file : games) {
            const auto scalars = readYamlFile(file, out);
            if (!scalars)
                continue;
            // A game without a prefix of its own, or with a relative one, is left out.
            const QString prefix = absolutePath(scalars->value(QStringLiteral("game.prefix")), roots.home);
            if (prefix.isEmpty())
                continue;
            // The default applies only when the key is absent from the game's file. An empty
            // version, from either place, leaves the Wine program empty.
            const QString version = scalars->value(QStringLiteral("wine.version"), defaultVersion);
            QString wine;
            if (version == QLatin1String("system"))
                wine = QStringLiteral("wine");
            else if (!version.isEmpty())
                wine = install.data + QStringLiteral("/runners/wine/") + version + QStringLiteral("/bin/wine");
            // The pattern is tied to the end of the name and takes off only the last number:
            // "some-game-2-1600000000.yml" gives "some-game-2".
            add(out, prefix, Launcher::Lutris, QFileInfo(file).completeBaseName().remove(stamp), wine);
        }
    }
}

void bottlesPrefixes(const SearchRoots& roots, Named& out)
{
    // The native data folder and the Flatpak's. Each base has its own data.yml and its own
    // runners.
    const QString bases[] = {roots.dataHome + QStringLiteral("/bottles"),
                             roots.home + QStringLiteral("/.var/app/com.usebottles.bottles/data/bottles")};
    for (const QString& base : bases) {
        QStringList dirs{base + QStringLiteral("/bottles")};
        // The player may have moved the bottles elsewhere (data.yml says where).
        if (const auto data = readYamlFile(base + QStringLiteral("/data.yml"), out)) {
            const QString custom = absolutePath(data->value(QStringLiteral("custom_bottles_path")), roots.home);
            // A custom path equal to the standard one would otherwise list the same bottles twice.
            if (!custom.isEmpty() && !dirs.contains(custom))
                dirs << custom;
        }
        for (const QString& dir : dirs) {
            for (const QString& folder : subfolders(dir)) {
                // A subfolder without a bottle.yml is no bottle and is skipped without a
                // diagnostic.
                const auto bottle = readYamlFile(folder + QStringLiteral("/bottle.yml"), out);
                if (!bottle)
                    continue;
                QString prefix = folder;
                // Such a bottle keeps its description in this folder but its prefix at "Path". If
                // that path can't be resolved, the prefix becomes empty and add drops the bottle.
                if (yamlTrue(bottle->value(QStringLiteral("Custom_Path"))))
                    prefix = absolutePath(bottle->value(QStringLiteral("Path")), roots.home);
                // The form of the runner's name decides where its Wine is. A name without a
                // special form is a folder under the runners of `base`, even for bottles in the
                // custom folder: "soda-1" gives runners/soda-1/bin/wine. No runner leaves the
                // program empty.
                const QString runner = bottle->value(QStringLiteral("Runner"));
                QString wine;
                if (runner.startsWith(QLatin1String("sys-")))
                    wine = QStringLiteral("wine"); // the system's own Wine, from PATH
                else if (runner.startsWith(u'/'))
                    wine = runner + QStringLiteral("/bin/wine");
                else if (runner.startsWith(QLatin1String("Proton")))
                    wine = base + QStringLiteral("/runners/") + runner
                        + (QFileInfo::exists(base + QStringLiteral("/runners/") + runner + QStringLiteral("/dist"))
                               ? QStringLiteral("/dist/bin/wine")
                               : QStringLiteral("/files/bin/wine"));
                else if (!runner.isEmpty())
                    wine = base + QStringLiteral("/runners/") + runner + QStringLiteral("/bin/wine");
                // A bottle without a name is shown under its folder's name.
                const QString name = bottle->value(QStringLiteral("Name"));
                add(out, prefix, Launcher::Bottles, name.isEmpty() ? QFileInfo(folder).fileName() : name, wine);
            }
        }
    }
}

namespace {

// Proton's `bin` in Heroic is the `proton` script; its Wine is beside it.
QString protonWine(const QString& script)
{
    const QString dir = QFileInfo(script).absolutePath();
    // The first of the two layouts that holds an actual file wins. When neither does, the result
    // is empty and the prefix is listed without a Wine program.
    for (const char* sub : {"/files/bin/wine", "/dist/bin/wine"})
        if (QFileInfo(dir + QLatin1String(sub)).isFile())
            return dir + QLatin1String(sub);
    return {};
}

// Serves both the default settings and a single game's, which have the same fields. Absent fields
// read as empty strings, so an empty settings object leads to an empty prefix and adds nothing.
void addHeroic(Named& out, const QJsonObject& settings, const QString& name, const QString& home)
{
    QString prefix = absolutePath(settings.value(QStringLiteral("winePrefix")).toString(), home);
    const QJsonObject version = settings.value(QStringLiteral("wineVersion")).toObject();
    const QString bin = version.value(QStringLiteral("bin")).toString();
    QString wine = bin;
    // Proton keeps its prefix in `pfx` below the folder Heroic names.
    if (version.value(QStringLiteral("type")).toString() == QLatin1String("proton")) {
        // Without this test an empty prefix would turn into "/pfx", which add would accept as a
        // real folder.
        if (!prefix.isEmpty())
            prefix += QStringLiteral("/pfx");
        wine = bin.isEmpty() ? QString() : protonWine(bin);
    }
    add(out, prefix, Launcher::Heroic, name, wine);
}

} // namespace

void heroicPrefixes(const SearchRoots& roots, Named& out)
{
    const QString configs[] = {roots.configHome + QStringLiteral("/heroic"),
                               roots.home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic")};
    for (const QString& config : configs) {
        const QStringList games = filesIn(config + QStringLiteral("/GamesConfig"), QStringLiteral("*.json"));
        // Either kind of file is enough to go on, since the default settings name a prefix even
        // before any game has settings of its own.
        if (games.isEmpty() && !QFileInfo::exists(config + QStringLiteral("/config.json")))
            continue;
        // Titles, from the libraries Heroic keeps: sideloaded games, then the stores' caches.
        QHash<QString, QString> titles;
        // Each library file is paired with the key of its game list, because the files don't all
        // use the same one.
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
                // The first library that knows an app name decides its title, so the order of the
                // table above matters.
                if (!app.isEmpty() && !titles.contains(app))
                    titles.insert(app, g.value(QStringLiteral("title")).toString());
            }
        }
        if (const auto global = readJsonFile(config + QStringLiteral("/config.json"), out)) {
            const QJsonObject defaults = global->value(QStringLiteral("defaultSettings")).toObject();
            // The default prefix is added before those of the games, under a fixed name in place
            // of a title.
            if (!defaults.isEmpty())
                addHeroic(out, defaults, QStringLiteral("default settings"), roots.home);
        }
        for (const QString& file : games) {
            const auto doc = readJsonFile(file, out);
            if (!doc)
                continue;
            // One object named after the game's app name, beside "version" and "explicit".
            const QString app = QFileInfo(file).completeBaseName();
            // For GamesConfig/abc.json the settings are the object under "abc". If that key is
            // missing the object is empty and nothing is added.
            const QJsonObject settings = doc->value(app).toObject();
            const QString title = titles.value(app);
            // A game that no library lists, or lists with an empty title, is shown by its app
            // name.
            addHeroic(out, settings, title.isEmpty() ? app : title, roots.home);
        }
    }
}

void playOnLinuxPrefixes(const SearchRoots& roots, Named& out)
{
    const QString root = roots.home + QStringLiteral("/.PlayOnLinux");
    for (const QString& folder : subfolders(root + QStringLiteral("/wineprefix"))) {
        // Stays empty when the settings file is missing. The folder is still listed then, with the
        // system's Wine.
        QHash<QString, QString> cfg;
        if (const auto bytes = readFile(folder + QStringLiteral("/playonlinux.cfg"), out))
            cfg = readKeyValueLines(*bytes);
        // No VERSION: the prefix runs with the system's Wine.
        const QString version = cfg.value(QStringLiteral("VERSION"));
        const QString arch = cfg.value(QStringLiteral("ARCH"), QStringLiteral("x86"));
        // With VERSION=1.2 and no ARCH this gives wine/linux-x86/1.2/bin/wine below the root.
        const QString wine = version.isEmpty() || version == QLatin1String("System")
            ? QStringLiteral("wine")
            : root + QStringLiteral("/wine/linux-") + arch + u'/' + version + QStringLiteral("/bin/wine");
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
    // Libraries are compared by their resolved folder, because the same one is often reached
    // through several links, but are kept under the path they were first found by. A path that
    // doesn't exist or has no steamapps folder is ignored.
    const auto addLibrary = [&](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && !seen.contains(canonical)
            && QFileInfo(path + QStringLiteral("/steamapps")).isDir()) {
            seen.insert(canonical);
            libraries << QDir::cleanPath(path);
        }
    };
    // Kept apart from `seen`: a root may already be there as a library that an earlier root
    // listed, and its own library lists must still be read.
    QSet<QString> steamRoots;
    for (const QString& root : candidates) {
        const QString canonical = QFileInfo(root).canonicalFilePath();
        if (canonical.isEmpty() || steamRoots.contains(canonical))
            continue;
        steamRoots.insert(canonical);
        // The root is a library itself and is added even if no library list can be read.
        addLibrary(root);
        // Both places are read. Libraries named in both are added once, through `seen`.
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
    }
    // A game's prefix may sit in another library than its manifest.
    QHash<QString, QString> names;
    for (const QString& library : libraries) {
        for (const QString& manifest :
             filesIn(library + QStringLiteral("/steamapps"), QStringLiteral("appmanifest_*.acf"))) {
            const auto entries = readVdfFile(manifest, out);
            if (!entries)
                continue;
            for (const VdfEntry& top : *entries) {
                if (top.key.compare(QLatin1String("AppState"), Qt::CaseInsensitive) != 0)
                    continue;
                const VdfEntry* id = top.child(QStringLiteral("appid"));
                const VdfEntry* name = top.child(QStringLiteral("name"));
                // Both keys must be present and the id not empty. If two libraries hold a manifest
                // for one id, the later name replaces the earlier.
                if (id && name && !id->value.isEmpty())
                    names.insert(id->value, name->value);
            }
        }
    }
    for (const QString& library : libraries) {
        for (const QString& compat : subfolders(library + QStringLiteral("/steamapps/compatdata"))) {
            // The folder is named after the app id. compatdata/123 is listed as its pfx subfolder,
            // under the manifest's name for 123, or as "123" when no manifest gives one.
            const QString appid = QFileInfo(compat).fileName();
            // Steam names the Proton build per game in its own settings by a
            // tool name, not a path: the Wine program is left to the player.
            add(out, compat + QStringLiteral("/pfx"), Launcher::Steam, names.value(appid, appid), QString());
        }
    }
}

void crossOverPrefixes(const SearchRoots& roots, Named& out)
{
    // Each bottle is a prefix in itself, so the folder is added as it stands, under its own name.
    // The settings file is only tested for, not read, and tells bottles from other folders.
    for (const QString& folder : subfolders(roots.home + QStringLiteral("/.cxoffice"))) {
        // CrossOver's Wine picks a bottle by its name (--bottle), not by
        // WINEPREFIX: no Wine program is given for it.
        if (QFileInfo(folder + QStringLiteral("/cxbottle.conf")).isFile())
            add(out, folder, Launcher::CrossOver, QFileInfo(folder).fileName(), QString());
    }
}

} // namespace platform::launchers
