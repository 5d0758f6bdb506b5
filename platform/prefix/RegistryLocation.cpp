/*
 * Decides which pair of registry files, system.reg and user.reg, the program works on, and
 * remembers that decision for the whole process. The first call to current() runs lookForLocation,
 * which tries the sources from the most explicit to the least and stops at the first that decides.
 * A folder without a registry usually still gives a location, with a refusal text that callers
 * must check before using its paths. The decision, the --prefix option and their mutex are shared
 * state: use() and setWine() change the decision, while forget() and setPrefixOption() drop it so
 * that the next current() looks again.
 */
#include "platform/prefix/RegistryLocation.h"

#include "platform/core/TextLanguage.h"
#include "platform/prefix/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards the two variables below. It is not recursive and is held while lookForLocation runs, so
// nothing called from there may call current() or wineProgram(): the thread would wait for itself.
QMutex locationMutex;
std::optional<RegistryLocation> decidedLocation;
QString prefixOption;

// A relative folder is taken from the current working directory, and "..", double and trailing
// slashes go. Symbolic links are not resolved; sameFolder does that where it matters.
QString absoluteFolder(const QString& dir) { return QDir::cleanPath(QDir(dir).absolutePath()); }

QString xdgFolder(const char* variable, const char* fallback)
{
    const QString dir = qEnvironmentVariable(variable);
    // A relative value counts as unset, as the XDG base directory rules ask: XDG_DATA_HOME=data
    // gives ~/.local/share, not a folder that depends on where the program was started.
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return userHomeDir() + QLatin1Char('/') + QLatin1String(fallback);
    return dir;
}

// Leaves `prefix` empty, which is how describe() and the lookup tell this location from a Wine
// prefix. The file need not exist: no refusal is set.
RegistryLocation ownFile()
{
    RegistryLocation loc;
    const QString dir = QDir::cleanPath(xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/ferrolan"));
    loc.machineFile = dir + QStringLiteral("/system.reg");
    loc.userFile = dir + QStringLiteral("/user.reg");
    loc.source = PrefixSource::OwnFile;
    return loc;
}

// A folder named by --prefix or $WINEPREFIX (`what`): Proton's layout means
// its `pfx`, said in `note`.
RegistryLocation namedFolder(const QString& dir, PrefixSource source, const QString& what)
{
    // `dir` is replaced only when it has no system.reg itself and its pfx has one. In all other
    // cases it goes to of() unchanged, so a refusal names the folder the player gave.
    if (const QString pfx = protonLayoutPrefix(dir); !pfx.isEmpty()) {
        RegistryLocation loc = RegistryLocation::of(pfx, source);
        loc.note = say(QStringLiteral("%1 (%2) ne contient pas de system.reg mais un pfx/system.reg (la disposition "
                                      "de Proton) : le préfixe Wine utilisé est %3"),
                       QStringLiteral("%1 (%2) holds no system.reg but a pfx/system.reg (Proton's layout): using the "
                                      "Wine prefix %3"))
                       .arg(what, dir, loc.prefix);
        return loc;
    }
    return RegistryLocation::of(dir, source);
}

RegistryLocation lookForLocation()
{
    QString rememberedError;
    // Read before any source is tried, because its Wine program may apply to a prefix named
    // another way. An error in it matters only further down, once neither the option nor the
    // environment has decided.
    const std::optional<RememberedPrefix> remembered = readRememberedPrefix(&rememberedError);
    // The Wine program the player gave for a prefix goes with that prefix
    // however it is named.
    const auto withWine = [&remembered](RegistryLocation loc) {
        // The own file has an empty prefix and so never takes the Wine program. sameFolder rather
        // than a text comparison lets a link to the remembered prefix match too.
        if (remembered && !loc.prefix.isEmpty() && sameFolder(remembered->prefix, loc.prefix))
            loc.wine = remembered->wine;
        return loc;
    };
    if (!prefixOption.isEmpty())
        return withWine(namedFolder(prefixOption, PrefixSource::Option, QStringLiteral("--prefix")));
    const QString steamCompat = qEnvironmentVariable("STEAM_COMPAT_DATA_PATH");
    const QString named = qEnvironmentVariable("WINEPREFIX");
    if (!named.isEmpty()) {
        RegistryLocation loc = namedFolder(named, PrefixSource::Environment, QStringLiteral("WINEPREFIX"));
        // A WINEPREFIX without a registry gives way to Steam's variable, which
        // names the game being launched; without it, it is refused by name.
        if (loc.refusal.isEmpty() || steamCompat.isEmpty())
            return withWine(loc);
    }
    if (!steamCompat.isEmpty()) {
        // Proton keeps the prefix in `pfx` below the folder Steam names; it is
        // not made before the game's first start, and then refused by name:
        // the list of another game is never the one sorted.
        RegistryLocation loc = RegistryLocation::of(steamCompat + QStringLiteral("/pfx"), PrefixSource::SteamCompat);
        // wineboot would make a prefix Proton never uses: the game's first start makes it.
        if (!loc.refusal.isEmpty())
            loc.refusal = say(QStringLiteral("Le jeu lancé avec Proton n'a pas encore de préfixe Wine (pas de %1, "
                                             "STEAM_COMPAT_DATA_PATH=%2) : Proton le crée au premier lancement du "
                                             "jeu ; lancez-le une fois, puis de nouveau."),
                              QStringLiteral("The game being launched with Proton has no Wine prefix yet (no %1, "
                                             "STEAM_COMPAT_DATA_PATH=%2): Proton makes it when the game first starts; "
                                             "start it once, then again."))
                              .arg(loc.machineFile, steamCompat);
        loc.note = say(QStringLiteral("le préfixe Wine du jeu lancé avec Proton : %1 (STEAM_COMPAT_DATA_PATH=%2)"),
                       QStringLiteral("using the Wine prefix of the game being launched with Proton: %1 "
                                      "(STEAM_COMPAT_DATA_PATH=%2)"))
                       .arg(loc.prefix, steamCompat);
        // With WINEPREFIX set, this point is reached only if its folder was refused above, so the
        // note can say that it holds no registry.
        if (!named.isEmpty())
            loc.note += say(QStringLiteral(" ; WINEPREFIX=%1 ne contient aucun registre"),
                            QStringLiteral("; WINEPREFIX=%1 holds no registry"))
                            .arg(named);
        return withWine(loc);
    }
    if (!rememberedError.isEmpty()) {
        // Never another prefix in its place: the player chose one.
        RegistryLocation loc = ownFile();
        // The paths stay those of ownFile() and `prefix` stays empty; the refusal is what marks
        // them as not to be used.
        loc.source = PrefixSource::Remembered;
        loc.refusal = rememberedError;
        return loc;
    }
    if (remembered) {
        // The remembered folder is taken as it stands: unlike --prefix and WINEPREFIX, it is not
        // searched for a pfx below it. The general refusal, which suggests wineboot, gives way to
        // one that points to the Preferences.
        RegistryLocation loc = RegistryLocation::of(remembered->prefix, PrefixSource::Remembered);
        loc.wine = remembered->wine;
        if (!loc.refusal.isEmpty())
            loc.refusal =
                say(QStringLiteral("Le préfixe Wine choisi dans les Préférences, %1, n'existe plus (pas de fichier "
                                   "system.reg) : choisissez-en un autre (Préférences, onglet « Prefix »), ou "
                                   "nommez-le avec --prefix ou WINEPREFIX."),
                    QStringLiteral("The Wine prefix chosen in the Preferences, %1, no longer exists (no system.reg "
                                   "file): choose another one (Preferences, tab \"Prefix\"), or name one with "
                                   "--prefix or WINEPREFIX."))
                    .arg(loc.prefix);
        return loc;
    }
    // A ~/.wine that is a link to nothing counts as absent here, since QFileInfo::exists follows
    // links, and the own file is used.
    const QString home = absoluteFolder(userHomeDir() + QStringLiteral("/.wine"));
    // A ~/.wine that is not a prefix is refused rather than passed over: the
    // player may expect his games there.
    if (QFileInfo::exists(home))
        return RegistryLocation::of(home, PrefixSource::HomeWine);
    return ownFile();
}

} // namespace

// Fills in the paths even when it refuses the folder, so that messages can name the missing file.
// Only system.reg is checked; user.reg may be missing. For a relative `dir` the refusal shows both
// forms: "games" given in /home/u reads "games" (/home/u/games).
RegistryLocation RegistryLocation::of(const QString& dir, PrefixSource source)
{
    RegistryLocation loc;
    loc.source = source;
    loc.prefix = absoluteFolder(dir);
    loc.machineFile = loc.prefix + QStringLiteral("/system.reg");
    loc.userFile = loc.prefix + QStringLiteral("/user.reg");
    // A regular file, or a link to one: a folder, a pipe or a device there
    // is no registry Wine wrote.
    if (!QFileInfo(loc.machineFile).isFile())
        loc.refusal =
            say(QStringLiteral("%1 n'est pas un préfixe Wine (pas de fichier system.reg) : créez-le avec "
                               "« WINEPREFIX=%2 wineboot », ou nommez le bon dossier."),
                QStringLiteral("%1 is not a Wine prefix (no system.reg file): create it with "
                               "\"WINEPREFIX=%2 wineboot\", or name the right folder."))
                .arg(dir == loc.prefix
                         ? loc.prefix
                         : say(QStringLiteral("« %1 » (%2)"), QStringLiteral("\"%1\" (%2)")).arg(dir, loc.prefix),
                     loc.prefix);
    return loc;
}

QString userHomeDir()
{
    // $HOME goes first, so a changed HOME moves every path built on it; the password database
    // serves when it is unset or empty.
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

QString protonLayoutPrefix(const QString& dir)
{
    // Empty means "use the folder as given": it has its own system.reg, or there is none in pfx
    // either. With only /games/42/pfx/system.reg present, /games/42 gives /games/42/pfx.
    const QString folder = absoluteFolder(dir);
    if (QFileInfo(folder + QStringLiteral("/system.reg")).isFile()
        || !QFileInfo(folder + QStringLiteral("/pfx/system.reg")).isFile())
        return {};
    return folder + QStringLiteral("/pfx");
}

bool sameFolder(const QString& a, const QString& b)
{
    // canonicalFilePath resolves links but is empty for a path that does not exist. Without the
    // emptiness check two different missing folders would be equal; the comparison of the cleaned
    // paths still matches a missing folder with itself.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return absoluteFolder(a) == absoluteFolder(b) || (!ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath());
}

QString shortFolder(const QString& folder)
{
    const QString home = QDir::cleanPath(userHomeDir());
    // The added slash keeps a sibling out: with home /home/u, /home/u/.wine becomes ~/.wine, but
    // /home/user2 stays whole. The size check covers an empty home, where the lone slash would
    // match every absolute path.
    if (home.size() > 1 && folder.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

QString rememberedPrefixFile()
{
    return QDir::cleanPath(xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/ferrolan/prefix.conf"));
}

// Three outcomes: a choice; nothing with `error` untouched, when no file exists; nothing with
// `error` set, when the file is unreadable or names no prefix. Callers tell the last two apart by
// that text, so they must pass in an empty string.
std::optional<RememberedPrefix> readRememberedPrefix(QString* error)
{
    const QString path = rememberedPrefixFile();
    // A few lines; a FIFO or a device there must not stop the program.
    const RegularFileRead file = readRegularFile(path, 64 * 1024);
    if (file.status == RegularFileRead::Missing)
        return std::nullopt;
    if (file.status != RegularFileRead::Read) {
        if (error)
            *error = say(QStringLiteral("Le choix de préfixe Wine retenu dans %1 est illisible (%2) : choisissez-en un "
                                        "(Préférences, onglet « Prefix »), ou nommez-le avec --prefix ou WINEPREFIX."),
                         QStringLiteral("The choice of Wine prefix kept in %1 cannot be read (%2): choose one "
                                        "(Preferences, tab \"Prefix\"), or name one with --prefix or WINEPREFIX."))
                         .arg(path, file.error);
        return std::nullopt;
    }
    // Lines with another start, such as the comment rememberedPrefixText writes, are skipped, and
    // the last of repeated lines wins. Values are not trimmed: "prefix= /x" keeps its space and
    // fails the check for an absolute path below.
    RememberedPrefix choice;
    for (QByteArray raw : file.bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1); // written on another system, or by hand
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("prefix=")))
            choice.prefix = line.mid(7);
        else if (line.startsWith(QLatin1String("wine=")))
            choice.wine = line.mid(5);
    }
    if (!QDir::isAbsolutePath(choice.prefix)) {
        if (error)
            *error = say(QStringLiteral(
                             "Le fichier %1 ne nomme aucun préfixe Wine (ligne « prefix=/chemin ») : "
                             "choisissez-en un (Préférences, onglet « Prefix »), ou nommez-le avec --prefix ou "
                             "WINEPREFIX."),
                         QStringLiteral("The file %1 names no Wine prefix (a line \"prefix=/path\"): choose one "
                                        "(Preferences, tab \"Prefix\"), or name one with --prefix or WINEPREFIX."))
                         .arg(path);
        return std::nullopt;
    }
    return choice;
}

// The counterpart of readRememberedPrefix: the keys must stay the same in both. An empty Wine
// program gets no line and reads back as empty.
QByteArray rememberedPrefixText(const RememberedPrefix& choice)
{
    QByteArray text = "# The Wine prefix BNetFerrolan uses when neither --prefix nor WINEPREFIX names one.\n";
    text += "prefix=" + choice.prefix.toUtf8() + '\n';
    if (!choice.wine.isEmpty())
        text += "wine=" + choice.wine.toUtf8() + '\n';
    return text;
}

QString wineProgram()
{
    const QString wine = qEnvironmentVariable("WINE");
    if (!wine.isEmpty())
        return wine;
    // May run the whole lookup if nothing is decided yet, and takes the mutex, so it must not be
    // called with the mutex held.
    const QString own = RegistryLocation::current().wine;
    return own.isEmpty() ? QStringLiteral("wine") : own;
}

// Returns a copy, so a caller's location does not change under it when another thread calls use()
// or forget(). Looking under the lock means that threads arriving together share one decision.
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

void RegistryLocation::setPrefixOption(const QString& dir)
{
    QMutexLocker lock(&locationMutex);
    // The old decision must go too, or current() would keep returning a location found without
    // this option. A choice made by use() or setWine() is dropped with it.
    prefixOption = dir;
    decidedLocation.reset();
}

void RegistryLocation::use(const QString& prefix, const QString& wine)
{
    // The folder is checked before the lock is taken, so other threads do not wait for the disk. A
    // refused folder is stored as well, with its refusal; nothing is written to the remembered
    // file.
    RegistryLocation loc = of(prefix, PrefixSource::Chosen);
    loc.wine = wine;
    QMutexLocker lock(&locationMutex);
    decidedLocation = loc;
}

void RegistryLocation::setWine(const QString& wine)
{
    QMutexLocker lock(&locationMutex);
    // Without a decision there is nothing to hold the program, so one is made first. It lasts
    // until the decision is dropped or replaced.
    if (!decidedLocation)
        decidedLocation = lookForLocation();
    decidedLocation->wine = wine;
}

QString RegistryLocation::describe() const
{
    // Tested first because a refused location often has its prefix filled in too, and would
    // otherwise read as usable.
    if (!refusal.isEmpty())
        return refusal;
    if (!prefix.isEmpty())
        return QStringLiteral("Registry of the Wine prefix %1 (HKEY_LOCAL_MACHINE: %2)").arg(prefix, machineFile);
    return QStringLiteral("Ferrolan's own registry file %1 (no Wine prefix found)").arg(machineFile);
}

} // namespace platform
