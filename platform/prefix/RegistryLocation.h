#pragma once
// Where the registry lives (a Wine prefix, or our own files) and which
// program runs Windows programs in it.
#include <QString>

#include <optional>

namespace platform {

// Where the prefix in use came from, in the order that decides it.
enum class PrefixSource {
    Option,      // --prefix
    Environment, // $WINEPREFIX
    SteamCompat, // $STEAM_COMPAT_DATA_PATH/pfx: the prefix of the Steam game being launched
    Remembered,  // the choice made in the window, kept under $XDG_CONFIG_HOME/ferrolan/
    HomeWine,    // ~/.wine
    OwnFile,     // no prefix: our own file under $XDG_DATA_HOME/ferrolan/
    Chosen,      // switched to in this process (the window's Preferences)
};

// Where the registry lives: --prefix, else $WINEPREFIX, else
// $STEAM_COMPAT_DATA_PATH/pfx (when neither --prefix nor a $WINEPREFIX holding
// a registry names one), else the remembered choice, else ~/.wine, when that
// prefix has a system.reg; our own file in the same format under
// $XDG_DATA_HOME/ferrolan/ only when none of them names a prefix and ~/.wine
// does not exist. Steam's variable wins over the remembered choice: it names
// the game being launched, the choice only the one prefix picked in the window.
// A --prefix or $WINEPREFIX folder without system.reg but with a
// pfx/system.reg is Proton's layout, and means that `pfx` (`note` says so).
struct RegistryLocation {
    QString prefix;      // Wine prefix directory; empty when we keep our own file
    QString machineFile; // HKEY_LOCAL_MACHINE (system.reg, or our own file)
    QString userFile;    // HKEY_CURRENT_USER (user.reg, or our own file)
    // A prefix that was named (--prefix, $WINEPREFIX, the remembered choice)
    // or exists (~/.wine) but is not one: every registry access fails with
    // this message rather than reading or writing anywhere else.
    QString refusal;
    // The Wine program that goes with the prefix (its launcher's, or the
    // player's); empty: `wine`. $WINE still wins (wineProgram()).
    QString wine;
    PrefixSource source = PrefixSource::OwnFile;
    // One line for the user (the command line prints it on stderr, the window
    // may show it) when the prefix is not the folder named as it stands:
    // Proton's `pfx` below it, or Steam's variable; empty otherwise. In the
    // platform's language.
    QString note;

    // Decided at the first call and kept until switched, so that the file
    // named to the user is the one written: a prefix whose system.reg goes
    // away later is an error, never a reason to write elsewhere.
    static RegistryLocation current();
    // Drops the decision; the next current() looks again (tests that switch
    // prefixes within one process).
    static void forget();
    // --prefix: wins over everything else for the rest of the process; an
    // empty one is no option.
    static void setPrefixOption(const QString& dir);
    // Switches to `prefix` (the player's choice) with its Wine program.
    static void use(const QString& prefix, const QString& wine);
    // Sets the Wine program of the prefix in use.
    static void setWine(const QString& wine);
    // The location of the prefix folder `dir` (made absolute and clean),
    // refused when it has no system.reg.
    static RegistryLocation of(const QString& dir, PrefixSource source);
    // One line for the user: which file holds the values we read and write.
    QString describe() const;
};

// Proton's layout: `dir`/pfx when `dir` holds no system.reg but `dir`/pfx
// does (Proton, and Heroic running it without umu, name the folder above the
// prefix); empty otherwise. umu's prefixes hold both (its `pfx` is a link to
// "."), and are their own folder.
QString protonLayoutPrefix(const QString& dir);

// Whether two paths name one folder, through links and "..".
bool sameFolder(const QString& a, const QString& b);

// A folder for people: "~/Games/starcraft" below the home, else as it is.
QString shortFolder(const QString& folder);

// The file that remembers the player's choice of prefix:
// $XDG_CONFIG_HOME/ferrolan/prefix.conf (default ~/.config/ferrolan/).
QString rememberedPrefixFile();

struct RememberedPrefix {
    QString prefix;
    QString wine; // empty: none given
};
// The remembered choice; nothing when the file does not exist. A file that
// cannot be read or names no prefix gives `error` (in the platform's
// language, platform/core/TextLanguage.h, naming the file). Only a regular
// file of at most 64 KiB is read, without blocking (a FIFO there is an
// error, not a wait); lines may end in CRLF.
std::optional<RememberedPrefix> readRememberedPrefix(QString* error);
// The file's text for a choice (what readRememberedPrefix reads back).
QByteArray rememberedPrefixText(const RememberedPrefix& choice);

// The user's home: $HOME, else the password database's entry.
QString userHomeDir();

// The Wine program: $WINE, else the one of the prefix in use, else `wine`.
QString wineProgram();

} // namespace platform
