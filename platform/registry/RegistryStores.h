#pragma once
// The two ways to one hive of the registry: its file, edited in place, or
// the session of the wineserver that holds the hive.
#include "platform/registry/Registry.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineRegText.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform::reg {

// Key paths here are as a 32-bit program names them, below the hive root.
class HiveStore {
public:
    virtual ~HiveStore() = default;
    virtual bool viaServer() const = 0;
    virtual bool keyExists(const QStringList& path) = 0;
    virtual bool createKey(const QStringList& path) = 0; // false when it cannot be made
    virtual std::optional<Value> readValue(const QStringList& path, const QString& name) = 0;
    virtual void writeValue(const QStringList& path, const QString& name, const Value& value) = 0;
    // Removes the value; nothing happens when it is not there.
    virtual void deleteValue(const QStringList& path, const QString& name) = 0;
    // After a direct write: whether the file is still the one we wrote (a
    // wineserver that loaded the file before our write may have saved over it).
    virtual bool writeStillThere() const { return true; }
};

// `machine`: HKEY_LOCAL_MACHINE (redirected to Wow6432Node in a win64 file).
// Without `createMissing` a missing file is an error, never made anew.
std::unique_ptr<HiveStore> makeFileStore(const QString& file, bool machine, bool win64WhenNew, bool createMissing);
class RegistrySession;
std::unique_ptr<HiveStore> makeWineStore(std::shared_ptr<RegistrySession> session, bool machine);

// The section path in the file for a key as a 32-bit program names it.
QString filePathOf(const QStringList& path, bool machine, bool win64);

QString rootName(bool machine); // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"

// A key as messages name it: "la clé …", "the key …".
QString keyLabel(const QString& key);

// The error of a store into a file that has a line we cannot read: such a
// file is read as far as it goes but never rewritten.
platform::ERegistryException unreadableLine(const QString& what, const QString& file, const ParseError& error);

// Wine refuses, at its next load, a key name component longer than 256 units
// and a value name longer than 16,383, and drops them at its next save: we
// refuse them at once. Throws ERegistryException naming `what`.
constexpr qsizetype kMaxKeyComponent = 256;
constexpr qsizetype kMaxValueName = 16383;
void checkNameLimits(const QStringList& path, const QString* valueName, const QString& what);

} // namespace platform::reg
