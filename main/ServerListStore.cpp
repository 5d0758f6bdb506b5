#include "main/ServerListStore.h"

#include "platform/registry/Registry.h"
#include "prefs/SettingsTable.h"

namespace serverlist {
namespace {

const QString kValue = QStringLiteral("Server List");
const QString kKey = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
const QString kBackupValue = QString::fromLatin1(prefs::kServerListBackup.Name);
const QString kOwnKey = QString::fromLatin1(prefs::kOptionsKeyPath);

} // namespace

QStringList KeysRead()
{
    return {QStringLiteral("SOFTWARE\\Battle.net"), QStringLiteral("SOFTWARE\\Tarnwick")};
}

QString GetServerList(bool readOnly)
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // A path that cannot be opened (or, read only, is not there) holds no
    // value; an open stops at the first key that fails.
    if (!platform::OpenKeyPath(reg, {QStringLiteral("SOFTWARE"), QStringLiteral("Battle.net"), QStringLiteral("Configuration")},
                               !readOnly))
        return kDefaultServer;
    QString text = reg.ReadString(kValue);
    if (text.isEmpty())
        text = kDefaultServer;
    reg.CloseKey();
    return text;
}

void SetServerList(const QString& text)
{
    platform::TRegistryBatch batch;
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, text);
    batch.Commit();
}

void SwapInForGame(const QString& whole, const QString& forGame)
{
    // The whole list first, so that a failure between the two never leaves
    // the games' value as the only copy of one server.
    platform::TRegistryBatch batch;
    batch.WriteString(platform::RootKey::LocalMachine, kOwnKey, kBackupValue, whole);
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, forGame);
    batch.Commit();
}

void PutBackAfterGame(const QString& whole)
{
    platform::TRegistryBatch batch;
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, whole);
    batch.DeleteValue(platform::RootKey::LocalMachine, kOwnKey, kBackupValue);
    batch.Commit();
}

std::optional<QString> ReadBackup()
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // Our own key, never created here: a backup exists only where one was stored.
    if (!platform::OpenKeyPath(reg, kOwnKey.split(QLatin1Char('\\')), false) || !reg.ValueExists(kBackupValue))
        return std::nullopt;
    return reg.ReadString(kBackupValue);
}

} // namespace serverlist
