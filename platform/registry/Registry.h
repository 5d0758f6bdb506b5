#pragma once
// The registry accessor the program uses, over the registry of a Wine prefix.
// Every accessor reads the store afresh when it opens a key; nothing is cached
// between accessors, except within one RegistryOperation, where they share
// what it read (see there). Writes, and the conditions of a batch, always
// read the store itself.
#include "platform/core/Exception.h"
#include "platform/prefix/RegistryLocation.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The registry layer's error: the message names the value (or key) concerned
// and says what went wrong.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum class RootKey { LocalMachine, CurrentUser };

// One operation on the registry (a start-up, a save, a store of the list).
// While a wineserver runs, the reads made within it come from one `reg
// export` per key, kept until it writes, and the whole of it fails within
// reg::kOperationLimitMs when Wine does not answer. On the files, its
// accessors read one parse of each hive's file, made at the first read and
// used while the file stays the version read (same inode, size and times,
// checked at every call); another version is read again, and a write drops
// it. Operations on one thread nest: an inner one joins the outermost. An
// accessor outside any is one for the reads through Wine, and reads the
// files afresh at every call.
class RegistryOperation {
public:
    // Where keys that opens create are made while a wineserver runs: at once
    // (one Wine program each, and the reads after it are read again), or
    // gathered, made together by the operation's next write or by Finish.
    enum class KeyCreation { Immediate, Gathered };
    // `keysRead`: keys below `root` that the operation reads, with
    // everything below them: one Wine program reads them all at its first
    // read. `creation` counts for the outermost operation only.
    explicit RegistryOperation(RootKey root = RootKey::LocalMachine, const QStringList& keysRead = {},
                               KeyCreation creation = KeyCreation::Immediate);
    // Makes the keys gathered so far (one Wine program); throws the
    // registry's error when they cannot be made. An operation that ends
    // without it (an error on its way out) makes them and keeps quiet.
    void Finish();
    ~RegistryOperation();
    RegistryOperation(const RegistryOperation&) = delete;
    RegistryOperation& operator=(const RegistryOperation&) = delete;
};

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

// Opens `keys` one below the other from the root, each made when missing
// with `canCreate`; stops at the first that fails, and then false with no key
// open: nothing is read or written relative to a key above it.
bool OpenKeyPath(TRegistry& reg, const QStringList& keys, bool canCreate);

// The writes of one operation, stored as one unit: through a running
// wineserver one `reg import` of one script, which makes missing keys; on
// the files, one write after the other. When the unit fails, its writes are
// made again one by one in their order, so that those before the one that
// fails stay stored and the error names it, as single writes would.
class TRegistryBatch {
public:
    explicit TRegistryBatch(RegistryLocation location = RegistryLocation::current());
    ~TRegistryBatch();
    TRegistryBatch(const TRegistryBatch&) = delete;
    TRegistryBatch& operator=(const TRegistryBatch&) = delete;

    // `key` is the whole path below `root`, e.g. "SOFTWARE\Battle.net\Configuration".
    void WriteString(RootKey root, const QString& key, const QString& name, const QString& value);
    void WriteInteger(RootKey root, const QString& key, const QString& name, int32_t value);
    void WriteBool(RootKey root, const QString& key, const QString& name, bool value);
    // Nothing happens when there is no such value.
    void DeleteValue(RootKey root, const QString& key, const QString& name);
    // The batch stores only while the string value `name` of `key` still
    // satisfies `holds` (given its text, or nullopt when it is absent),
    // checked on the registry as it is at the write: on the file route within
    // the edit that runs again on fresh bytes, under the writers' lock;
    // through Wine, read and written within one operation. A value of another
    // type is the registry's error.
    using Condition = std::function<bool(const std::optional<QString>& current)>;
    void Require(RootKey root, const QString& key, const QString& name, Condition holds);
    // Stores them all and returns true; false when a requirement no longer
    // held, and then nothing is stored. A refused write throws the registry's
    // error naming it.
    bool Commit();
    // After a Commit that returned false: the value found (nullopt: absent).
    std::optional<QString> Found() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether HKEY_LOCAL_MACHINE could be written now, checked before long work
// whose only outcome is a store: the registry layer's error when the prefix
// is gone or its file could not be replaced. Through a running wineserver
// Wine alone can tell, at the write.
void CheckMachineWritable(const RegistryLocation& location = RegistryLocation::current());

} // namespace platform
