#include "platform/launchers/PrefixSearch.h"

#include "platform/launchers/LauncherPrefixes.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/prefix/RegularFile.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::launchers {

namespace {

// An unset variable gives an empty text, which is not absolute, so it takes the fallback like a
// relative path: "conf" in XDG_CONFIG_HOME still gives ~/.config.
QString xdgDir(const QProcessEnvironment& env, const char* name, const QString& fallback)
{
    const QString dir = env.value(QLatin1String(name));
    return QDir::isAbsolutePath(dir) ? QDir::cleanPath(dir) : fallback;
}

// The list Ferrolan itself stores where the games' value is absent or empty
// (serverlist::kDefaultServer, main/ServerListStore.h, which this library may
// not include): a prefix holding just that was opened by Ferrolan, not
// necessarily by the games.
const QLatin1String kOwnDefaultList("useast.battle.net");

bool isOwnDefault(const QString& list)
{
    QString text = list.trimmed();
    while (text.endsWith(u';'))
        text.chop(1);
    return text.isEmpty() || text.compare(kOwnDefaultList, Qt::CaseInsensitive) == 0;
}

// The header and the sections of the games' keys, from a system.reg read in
// pieces: at most `limit` bytes are read, and only the lines of the sections
// that name Battle.net or Blizzard Entertainment are kept, so that a huge or
// sparse file costs one piece of memory. Nothing (with a diagnostics line)
// when the file cannot be read, or the search's time runs out while it is.
std::optional<QByteArray> gamesSections(const QString& path, qint64 limit, Named& named)
{
    RegularFileRead::Status status;
    QString error;
    UniqueFd fd = openRegularFile(path, &status, &error);
    if (!fd) {
        named.diagnostics << QStringLiteral("%1: cannot be read (%2); the prefix is listed without its games.")
                                 .arg(path, error.isEmpty() ? QStringLiteral("gone") : error);
        return std::nullopt;
    }
    constexpr qsizetype kPiece = 1024 * 1024;
    constexpr qsizetype kKept = 4 * 1024 * 1024; // the games' few keys are a few KiB
    QByteArray kept, line;
    bool header = true, keeping = false, overlong = false;
    const auto takeLine = [&](const QByteArray& l) {
        if (l.startsWith('[')) {
            header = false;
            const QByteArray lower = l.toLower();
            keeping = lower.contains("battle.net") || lower.contains("blizzard entertainment");
        }
        if ((header || keeping) && kept.size() + l.size() < kKept)
            kept += l;
    };
    QByteArray piece(kPiece, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (named.deadline.hasExpired()) {
            named.timedOut = true;
            named.diagnostics << QStringLiteral("%1: not read whole, the search's %2 ms ran out; the prefix is listed "
                                                "without its games.")
                                     .arg(path)
                                     .arg(named.limits.milliseconds);
            return std::nullopt;
        }
        if (total >= limit) {
            named.diagnostics << QStringLiteral("%1: larger than %2, of which only the first %2 were read for the "
                                                "games' keys.")
                                     .arg(path, sizeText(limit));
            break;
        }
        const ssize_t n = ::read(fd.get(), piece.data(), size_t(std::min<qint64>(kPiece, limit - total)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            named.diagnostics << QStringLiteral("%1: cannot be read (%2); the prefix is listed without its games.")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
        qsizetype from = 0;
        while (from < n) {
            const qsizetype nl = piece.indexOf('\n', from);
            const qsizetype end = nl < 0 || nl >= n ? n : nl + 1;
            // A line longer than a piece (a sparse file's zeros) is no line of ours.
            if (!overlong && line.size() + (end - from) <= kPiece)
                line.append(piece.constData() + from, end - from);
            else
                overlong = true;
            from = end;
            if (end > 0 && piece.at(end - 1) == '\n') {
                if (!overlong)
                    takeLine(line);
                line.clear();
                overlong = false;
            }
        }
    }
    if (!overlong)
        takeLine(line);
    return kept;
}

// The games' value and the three install keys the program reads, as a 32-bit
// program sees them. The file is read, never locked nor written. The games'
// list counts only when it is not the one Ferrolan stores by itself.
bool holdsGames(const QString& systemReg, Named& named)
{
    const auto bytes = gamesSections(systemReg, named.limits.registryBytes, named);
    if (!bytes)
        return false;
    const reg::WineRegFile reg = reg::WineRegFile::parse(*bytes);
    if (!reg.headerOk)
        return false;
    const auto at = [&](const QStringList& key, const char* value) {
        return reg.value(reg::filePathOf(key, true, reg.win64), QLatin1String(value));
    };
    if (const auto list = at({"SOFTWARE", "Battle.net", "Configuration"}, "Server List");
        list && !(list->isString() && isOwnDefault(list->text())))
        return true;
    const struct {
        QStringList key;
        const char* value;
    } installs[] = {
        {{"SOFTWARE", "Blizzard Entertainment", "Starcraft"}, "Program"},
        {{"SOFTWARE", "Blizzard Entertainment", "Archives"}, "DiabloInstall"},
        {{"SOFTWARE", "Blizzard Entertainment", "Warcraft II BNE"}, "Program"},
    };
    return std::any_of(std::begin(installs), std::end(installs),
                       [&](const auto& mark) { return at(mark.key, mark.value).has_value(); });
}

} // namespace

QString launcherName(Launcher launcher)
{
    switch (launcher) {
    case Launcher::Bottles:
        return QStringLiteral("Bottles");
    case Launcher::CrossOver:
        return QStringLiteral("CrossOver");
    case Launcher::Faugus:
        return QStringLiteral("Faugus");
    case Launcher::Heroic:
        return QStringLiteral("Heroic");
    case Launcher::Lutris:
        return QStringLiteral("Lutris");
    case Launcher::PlayOnLinux:
        return QStringLiteral("PlayOnLinux");
    case Launcher::Steam:
        return QStringLiteral("Steam");
    case Launcher::Umu:
        return QStringLiteral("umu");
    case Launcher::Winetricks:
        return QStringLiteral("winetricks");
    case Launcher::Wine:
        break;
    }
    return QStringLiteral("Wine");
}

PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env, const SearchLimits& limits)
{
    SearchRoots roots;
    roots.home = QDir::cleanPath(home);
    roots.configHome = xdgDir(env, "XDG_CONFIG_HOME", roots.home + QStringLiteral("/.config"));
    roots.dataHome = xdgDir(env, "XDG_DATA_HOME", roots.home + QStringLiteral("/.local/share"));
    roots.winePrefixes = xdgDir(env, "WINE_PREFIXES", roots.dataHome + QStringLiteral("/wineprefixes"));
    for (const QString& dir : env.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            roots.path << dir;

    Named named;
    named.limits = limits;
    named.deadline = QDeadlineTimer(limits.milliseconds);
    lutrisPrefixes(roots, named);
    bottlesPrefixes(roots, named);
    faugusPrefixes(roots, named);
    heroicPrefixes(roots, named);
    playOnLinuxPrefixes(roots, named);
    steamPrefixes(roots, named);
    crossOverPrefixes(roots, named);
    umuPrefixes(roots, named);
    winetricksPrefixes(roots, named);
    // Plain Wine last, so that a folder a launcher names keeps that launcher.
    const QString wineprefix = env.value(QStringLiteral("WINEPREFIX"));
    FoundPrefix plain;
    if (!wineprefix.isEmpty()) {
        plain.folder = QDir::cleanPath(QDir(wineprefix).absolutePath());
        plain.name = QStringLiteral("$WINEPREFIX");
        named.prefixes.push_back(plain);
    }
    plain.folder = roots.home + QStringLiteral("/.wine");
    plain.name = QStringLiteral("~/.wine");
    named.prefixes.push_back(plain);

    PrefixSearch result;
    QHash<QString, qsizetype> byFolder; // the canonical folder: links and ".." name one prefix once
    for (FoundPrefix& p : named.prefixes) {
        // Proton's layout: the folder named holds the prefix in its pfx/.
        if (const QString pfx = protonLayoutPrefix(p.folder); !pfx.isEmpty())
            p.folder = pfx;
        const QFileInfo reg(p.folder + QStringLiteral("/system.reg"));
        if (!reg.isFile())
            continue; // not a prefix (yet): nothing Wine wrote
        const QString key = QFileInfo(p.folder).canonicalFilePath();
        if (const auto it = byFolder.constFind(key); it != byFolder.constEnd()) {
            FoundPrefix& first = result.prefixes[*it];
            // Several games may share a prefix: it shows all their names,
            // another launcher's with that launcher's own.
            const QString name = first.launcher == p.launcher
                ? p.name
                : QStringLiteral("%1 (%2)").arg(p.name, launcherName(p.launcher));
            if (p.launcher != Launcher::Wine && !first.name.split(QStringLiteral(", ")).contains(name))
                first.name += QStringLiteral(", ") + name;
            if (first.wine.isEmpty() && first.wineMissing.isEmpty()) {
                first.wine = p.wine;
                first.wineMissing = p.wineMissing;
            }
            continue;
        }
        p.hasGames = limits.readGames && holdsGames(reg.filePath(), named);
        byFolder.insert(key, result.prefixes.size());
        result.prefixes.push_back(std::move(p));
    }
    result.diagnostics = named.diagnostics;
    result.timedOut = named.timedOut;
    std::stable_sort(result.prefixes.begin(), result.prefixes.end(), [](const FoundPrefix& a, const FoundPrefix& b) {
        if (a.hasGames != b.hasGames)
            return a.hasGames;
        if (a.launcher != b.launcher)
            return a.launcher < b.launcher;
        if (const int byName = a.name.compare(b.name, Qt::CaseInsensitive))
            return byName < 0;
        return a.folder < b.folder;
    });
    return result;
}

PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env)
{
    return findPrefixes(home, env, SearchLimits());
}

// Nothing is cached: each call searches again.
PrefixSearch findPrefixes() { return findPrefixes(userHomeDir(), QProcessEnvironment::systemEnvironment()); }

} // namespace platform::launchers
