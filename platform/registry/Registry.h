#pragma once
// The registry accessor the program uses, over the registry of a Wine prefix.
// Every accessor reads the store afresh when it opens a key; nothing is cached
// between accessors.
#include "platform/core/Exception.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace platform {

// The registry layer's error: the message names the value (or key) concerned
// and says what went wrong.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum class RootKey { LocalMachine, CurrentUser };

// Where the registry lives: $WINEPREFIX, else ~/.wine, when that prefix has a
// system.reg; otherwise our own file in the same format under
// $XDG_DATA_HOME/ferrolan/.
struct RegistryLocation {
    QString prefix;      // Wine prefix directory; empty when we keep our own file
    QString machineFile; // HKEY_LOCAL_MACHINE (system.reg, or our own file)
    QString userFile;    // HKEY_CURRENT_USER (user.reg, or our own file)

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

class TRegistry {
public:
    TRegistry(); // RegistryLocation::current()
    explicit TRegistry(RegistryLocation location);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    void SetRootKey(RootKey root); // LocalMachine by default; closes the open key

    // Opens `key` below the open key (below the root while none is open); a
    // leading backslash starts at the root. With canCreate a missing key is
    // made. A successful open closes the key open before.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    QString CurrentPath() const; // e.g. "SOFTWARE\Battle.net\Configuration"

    bool ValueExists(const QString& name);
    // REG_SZ or REG_EXPAND_SZ, literally, up to the first zero; an absent
    // value or one without data reads as empty text; another type throws.
    QString ReadString(const QString& name);
    // REG_DWORD as signed 32-bit; another type, size or an absent value throws.
    int32_t ReadInteger(const QString& name);
    bool ReadBool(const QString& name); // ReadInteger != 0

    // Each write stores at once; a refused write throws.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int32_t value);
    void WriteBool(const QString& name, bool value);
    // Removes a value of the open key; false when there was none. A refused
    // change throws.
    bool DeleteValue(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Imports a registry script (REGEDIT4, or version 5.00 in UTF-16LE/UTF-8) all
// or nothing. Returns a value greater than 32 on success and 32 or less on
// failure, as the shell reports opening a document.
int ImportRegistryScript(const QString& path,
                         const RegistryLocation& location = RegistryLocation::current());

} // namespace platform
