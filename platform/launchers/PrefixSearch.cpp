/*
 * Builds the list of Wine prefixes in one pass. The launchers' readers and then plain Wine fill
 * one list of candidates; those without a system.reg are dropped, those that lead to the same
 * folder are merged, and each one left has its registry read for the games. Sorting comes last.
 * Trouble with a file becomes a diagnostic line and the search goes on.
 */
#include "platform/launchers/PrefixSearch.h"

#include "platform/launchers/LauncherPrefixes.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace platform::launchers {

namespace {

// An unset variable gives an empty text, which is not absolute, so it takes the fallback like a
// relative path: "conf" in XDG_CONFIG_HOME still gives ~/.config.
QString xdgDir(const QProcessEnvironment& env, const char* name, const QString& fallback)
{
    const QString dir = env.value(QLatin1String(name));
    return QDir::isAbsolutePath(dir) ? QDir::cleanPath(dir) : fallback;
}

// The games' value and the three install keys the program reads, as a 32-bit
// program sees them. The file is read, never locked nor written.
bool holdsGames(const QString& systemReg, QStringList& diagnostics)
{
    const reg::FileSnapshot file = reg::readWholeFile(systemReg);
    if (!file.readable) {
        diagnostics << QStringLiteral("%1: cannot be read (%2); the prefix is listed without its games.")
                           .arg(systemReg, file.error);
        return false;
    }
    const reg::WineRegFile reg = reg::WineRegFile::parse(file.bytes);
    // A file that was read but lacks a good header counts as having no games, without a
    // diagnostic.
    if (!reg.headerOk)
        return false;
    const struct {
        QStringList key;
        const char* value;
    } marks[] = {
        {{"SOFTWARE", "Battle.net", "Configuration"}, "Server List"},
        {{"SOFTWARE", "Blizzard Entertainment", "Starcraft"}, "Program"},
        {{"SOFTWARE", "Blizzard Entertainment", "Archives"}, "DiabloInstall"},
        {{"SOFTWARE", "Blizzard Entertainment", "Warcraft II BNE"}, "Program"},
    };
    // One mark is enough, and only its presence counts, not what the value holds. The path depends
    // on reg.win64, because 64-bit prefixes keep the keys of 32-bit programs elsewhere.
    return std::any_of(std::begin(marks), std::end(marks), [&](const auto& mark) {
        return reg.value(reg::filePathOf(mark.key, true, reg.win64), QLatin1String(mark.value)).has_value();
    });
}

} // namespace

QString launcherName(Launcher launcher)
{
    switch (launcher) {
    case Launcher::Bottles:
        return QStringLiteral("Bottles");
    case Launcher::CrossOver:
        return QStringLiteral("CrossOver");
    case Launcher::Heroic:
        return QStringLiteral("Heroic");
    case Launcher::Lutris:
        return QStringLiteral("Lutris");
    case Launcher::PlayOnLinux:
        return QStringLiteral("PlayOnLinux");
    case Launcher::Steam:
        return QStringLiteral("Steam");
    // Leaves the switch for the return below, which also gives any value outside the enum a name.
    case Launcher::Wine:
        break;
    }
    return QStringLiteral("Wine");
}

PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env)
{
    SearchRoots roots;
    roots.home = QDir::cleanPath(home);
    roots.configHome = xdgDir(env, "XDG_CONFIG_HOME", roots.home + QStringLiteral("/.config"));
    roots.dataHome = xdgDir(env, "XDG_DATA_HOME", roots.home + QStringLiteral("/.local/share"));

    Named named;
    // The order of these calls matters: the first entry for a folder keeps its launcher, so one
    // named by both Lutris and Steam is listed under Lutris.
    lutrisPrefixes(roots, named);
    bottlesPrefixes(roots, named);
    heroicPrefixes(roots, named);
    playOnLinuxPrefixes(roots, named);
    steamPrefixes(roots, named);
    crossOverPrefixes(roots, named);
    // Plain Wine last, so that a folder a launcher names keeps that launcher.
    const QString wineprefix = env.value(QStringLiteral("WINEPREFIX"));
    // An empty value must be skipped, since QDir takes it for the current folder. A relative one
    // is resolved against that folder.
    if (!wineprefix.isEmpty())
        named.prefixes.push_back({QDir::cleanPath(QDir(wineprefix).absolutePath()),
                                  Launcher::Wine,
                                  QStringLiteral("$WINEPREFIX"),
                                  {},
                                  false});
    // When $WINEPREFIX is ~/.wine itself, the merge below gives one entry named "$WINEPREFIX,
    // ~/.wine".
    named.prefixes.push_back(
        {roots.home + QStringLiteral("/.wine"), Launcher::Wine, QStringLiteral("~/.wine"), {}, false});

    PrefixSearch result;
    result.diagnostics = named.diagnostics;
    // Holds indexes into result.prefixes, not pointers, which would dangle when the vector grows.
    QHash<QString, qsizetype> byFolder; // the canonical folder: links and ".." name one prefix once
    for (FoundPrefix& p : named.prefixes) {
        const QFileInfo reg(p.folder + QStringLiteral("/system.reg"));
        if (!reg.isFile())
            continue; // not a prefix (yet): nothing Wine wrote
        // The canonical path is empty for a missing folder, but the system.reg found above shows
        // that this one exists.
        const QString key = QFileInfo(p.folder).canonicalFilePath();
        if (const auto it = byFolder.constFind(key); it != byFolder.constEnd()) {
            FoundPrefix& first = result.prefixes[*it];
            // Several games of one launcher may share a prefix: it shows all their names.
            if (first.launcher == p.launcher && !first.name.split(QStringLiteral(", ")).contains(p.name))
                first.name += QStringLiteral(", ") + p.name;
            // The first Wine program named is kept, and another launcher's is not taken over.
            if (first.wine.isEmpty() && first.launcher == p.launcher)
                first.wine = p.wine;
            continue;
        }
        // Runs after the duplicate check, so a folder named several times has its registry read
        // once.
        p.hasGames = holdsGames(reg.filePath(), result.diagnostics);
        // The size before push_back is the index the new entry will get.
        byFolder.insert(key, result.prefixes.size());
        result.prefixes.push_back(std::move(p));
    }
    // Must follow the loop: sorting moves the entries, and the indexes in byFolder no longer fit.
    std::stable_sort(result.prefixes.begin(), result.prefixes.end(), [](const FoundPrefix& a, const FoundPrefix& b) {
        if (a.hasGames != b.hasGames)
            return a.hasGames;
        if (a.launcher != b.launcher)
            return a.launcher < b.launcher;
        if (const int byName = a.name.compare(b.name, Qt::CaseInsensitive))
            return byName < 0;
        // Reached when names differ at most in case, such as "Games" and "games": the folder then
        // fixes the order.
        return a.folder < b.folder;
    });
    return result;
}

// Nothing is cached: each call searches again.
PrefixSearch findPrefixes() { return findPrefixes(userHomeDir(), QProcessEnvironment::systemEnvironment()); }

} // namespace platform::launchers
