#pragma once
// The two ways to one hive of the registry: its file, edited in place, or
// Wine's `reg` program while a wineserver holds the hive.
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
};

// `machine`: HKEY_LOCAL_MACHINE (redirected to Wow6432Node in a win64 file).
// Without `createMissing` a missing file is an error, never made anew.
std::unique_ptr<HiveStore> makeFileStore(const QString& file, bool machine, bool win64WhenNew, bool createMissing);
std::unique_ptr<HiveStore> makeWineStore(const QString& prefix, bool machine);

// The section path in the file for a key as a 32-bit program names it.
QString filePathOf(const QStringList& path, bool machine, bool win64);

QString rootName(bool machine); // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"

} // namespace platform::reg
