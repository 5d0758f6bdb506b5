#pragma once
// Where the registry lives (a Wine prefix, or our own files) and which
// program runs Windows programs in it.
#include <QString>

namespace platform {

// Where the registry lives: $WINEPREFIX, else ~/.wine, when that prefix has a
// system.reg; our own file in the same format under $XDG_DATA_HOME/ferrolan/
// only when no prefix is named and ~/.wine does not exist.
struct RegistryLocation {
    QString prefix;      // Wine prefix directory; empty when we keep our own file
    QString machineFile; // HKEY_LOCAL_MACHINE (system.reg, or our own file)
    QString userFile;    // HKEY_CURRENT_USER (user.reg, or our own file)
    // A prefix that was named ($WINEPREFIX, --prefix) or exists (~/.wine)
    // but is not one: every registry access fails with this message rather
    // than reading or writing anywhere else.
    QString refusal;

    // Decided at the first call and kept for the whole process, so that the
    // file named to the user is the one written: a prefix whose system.reg
    // goes away later is an error, never a reason to write elsewhere.
    static RegistryLocation current();
    // Drops the decision; the next current() looks again (tests that switch
    // prefixes within one process).
    static void forget();
    // One line for the user: which file holds the values we read and write.
    QString describe() const;
};

// The user's home: $HOME, else the password database's entry.
QString userHomeDir();

// The Wine program: $WINE, else `wine`.
QString wineProgram();

} // namespace platform
