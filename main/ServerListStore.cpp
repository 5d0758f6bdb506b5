#include "main/ServerListStore.h"

#include "platform/registry/Registry.h"

namespace serverlist {
namespace {

const QString kValue = QStringLiteral("Server List");

void openConfiguration(platform::TRegistry& reg)
{
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // The results are not examined: an unopenable key simply reads nothing,
    // and a write to it fails with the registry's own error.
    reg.OpenKey(QStringLiteral("SOFTWARE"), true);
    reg.OpenKey(QStringLiteral("Battle.net"), true);
    reg.OpenKey(QStringLiteral("Configuration"), true);
}

} // namespace

QString GetServerList()
{
    platform::TRegistry reg;
    openConfiguration(reg);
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

} // namespace serverlist
