#include "main/ServerListStore.h"

#include "platform/registry/Registry.h"
#include "prefs/SettingsTable.h"

namespace serverlist {
namespace {

const QString kValue = QStringLiteral("Server List");

// False when a key on the path is missing (read only) or cannot be made.
bool openConfiguration(platform::TRegistry& reg, bool create = true)
{
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // With creation the results are not examined: an unopenable key simply
    // reads nothing, and a write to it fails with the registry's own error.
    bool ok = true;
    for (const char* key : {"SOFTWARE", "Battle.net", "Configuration"}) {
        ok = reg.OpenKey(QString::fromLatin1(key), create) && ok;
        if (!ok && !create)
            return false;
    }
    return ok;
}

} // namespace

QString GetServerList(bool readOnly)
{
    platform::TRegistry reg;
    if (!openConfiguration(reg, !readOnly) && readOnly)
        return kDefaultServer;
    QString text = reg.ReadString(kValue);
    if (text.isEmpty())
        text = kDefaultServer;
    reg.CloseKey();
    return text;
}

void SetServerList(const QString& text)
{
    platform::TRegistry reg;
    openConfiguration(reg);
    reg.WriteString(kValue, text);
    reg.CloseKey();
}

namespace {
const QString kBackupValue = QStringLiteral("Server List Backup");

// Our own key, never created here: a backup exists only where one was stored.
bool openOwnKey(platform::TRegistry& reg, bool create)
{
    reg.SetRootKey(platform::RootKey::LocalMachine);
    for (const char* key : prefs::kOptionsKey)
        if (!reg.OpenKey(QString::fromLatin1(key), create))
            return false;
    return true;
}
} // namespace

void StoreBackup(const QString& text)
{
    platform::TRegistry reg;
    openOwnKey(reg, true);
    reg.WriteString(kBackupValue, text);
}

std::optional<QString> ReadBackup()
{
    platform::TRegistry reg;
    if (!openOwnKey(reg, false) || !reg.ValueExists(kBackupValue))
        return std::nullopt;
    return reg.ReadString(kBackupValue);
}

void DropBackup()
{
    platform::TRegistry reg;
    if (openOwnKey(reg, false))
        reg.DeleteValue(kBackupValue);
}

} // namespace serverlist
