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
enum class Launcher { Bottles, CrossOver, Heroic, Lutris, PlayOnLinux, Steam, Wine };

QString launcherName(Launcher launcher); // "Bottles", ..., "Steam", "Wine"

struct FoundPrefix {
    QString folder; // absolute, as the launcher names it
    Launcher launcher = Launcher::Wine;
    QString name;          // as the launcher shows it
    QString wine;          // the Wine program the launcher runs it with; empty where it says none
    bool hasGames = false; // the games' "Server List" or one of their install keys, as a 32-bit program sees them
};

struct PrefixSearch {
    // Those with the games first, then by launcher and name. A folder found
    // twice is listed once, under the launcher that names it.
    std::vector<FoundPrefix> prefixes;
    QStringList diagnostics; // one line each, for the command line's stderr
};

// Looks under `home` with the variables of `env` (XDG_CONFIG_HOME,
// XDG_DATA_HOME, WINEPREFIX); never at the real $HOME unless given it.
PrefixSearch findPrefixes(const QString& home, const QProcessEnvironment& env);
// This account: the user's home and the process's environment.
PrefixSearch findPrefixes();

} // namespace platform::launchers
