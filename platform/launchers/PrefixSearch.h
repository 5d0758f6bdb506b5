#pragma once
// The Wine prefixes on this account: those that game launchers name in their
// own configuration files, plus ~/.wine and $WINEPREFIX. Read only: no file
// is written, no lock taken; a file that cannot be read costs only what it
// names, and says so in one line of `diagnostics`.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::launchers {

// In the order the list shows them (alphabetical by launcher, plain Wine last).
enum class Launcher { Bottles, CrossOver, Faugus, Heroic, Lutris, PlayOnLinux, Steam, Umu, Winetricks, Wine };

QString launcherName(Launcher launcher); // "Bottles", ..., "Steam", "umu", "winetricks", "Wine"

struct FoundPrefix {
    QString folder; // absolute, as the launcher names it
    Launcher launcher = Launcher::Wine;
    QString name;          // as the launcher shows it
    QString wine;          // the Wine program the launcher runs it with; empty where it says none
    bool hasGames = false; // the games' "Server List" or one of their install keys, as a 32-bit program sees them
    // The Wine build the launcher's files name for it that is not on this
    // machine (or that was refused: a name leaving the launcher's runners
    // folder), as those files name it ("lutris-7.2-2-x86_64", "GE-Proton",
    // "winehq-staging"); `wine` is then empty. Empty when `wine` was found or
    // none is named. The window shows it as "not found", the command line names it.
    QString wineMissing;
};

// What a search may cost: no file is read past these, none blocks (a FIFO or
// a device where a file belongs is refused at once), and the whole search
// stops reading when its time is out, naming in `diagnostics` each file it
// did not read then.
struct SearchLimits {
    qint64 fileBytes = 4 * 1024 * 1024;      // a launcher's file: the largest real ones are a few hundred KiB
    qint64 registryBytes = 64 * 1024 * 1024; // what "has the games" reads of one system.reg, in pieces
    int milliseconds = 3000;                 // the whole search
    // Whether "has the games" is asked; false reads no system.reg at all,
    // for a caller that needs only a named prefix's Wine (the command line
    // with --prefix or WINEPREFIX). hasGames is then false everywhere.
    bool readGames = true;
};

struct PrefixSearch {
    // Those with the games first, then by launcher and name. A folder found
    // twice is listed once, under the launcher that names it.
    std::vector<FoundPrefix> prefixes;
    QStringList diagnostics; // one line each, for the command line's stderr
    bool timedOut = false;   // the search's time ran out: what it did not read is named in `diagnostics`
};

// Looks under `home` with the variables of `env` (XDG_CONFIG_HOME,
// XDG_DATA_HOME, WINEPREFIX, WINE_PREFIXES, and PATH for the system's
// `wine`); never at the real $HOME unless given it.
PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env);
PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env, const SearchLimits& limits);
// This account: the user's home and the process's environment.
PrefixSearch findPrefixes();

} // namespace platform::launchers
