/*
 * Reads and stores the games' list, holds the whole list aside while a game runs, and checks reset
 * scripts. Changes are queued in a TRegistryBatch and made by its Commit, so values that belong
 * together go in one batch. An absent or empty list value stands for kDefaultServer in reading,
 * comparing and reporting alike, which lets a caller compare what it read earlier with what is
 * there now. ReadBackup and StillInGame give the caller what it needs to choose between
 * PutBackAfterGame and DropBackup. ReadResetScript only returns a list; storing it is left to the
 * caller.
 */
#include "context/ServerListStore.h"

#include "platform/registry/RegScript.h"
#include "platform/registry/Registry.h"
#include "prefs/RegistryNames.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace serverlist {
namespace {

const QString kValue = QString::fromLatin1(regnames::kServerList);
const QString kKey = regnames::GamesListKey();
const QString kBackupValue = QString::fromLatin1(regnames::kServerListBackup);
const QString kInGameValue = QString::fromLatin1(regnames::kServerListInGame);
const QString kOwnKey = regnames::OwnKey();

} // namespace

QStringList KeysRead()
{
    // The list's own key, Configuration, lies below the first of these and is covered by it.
    return {regnames::Key({regnames::kSoftware, regnames::kBattleNet}),
            regnames::Key({regnames::kSoftware, regnames::kOwnVendor})};
}

QString GetServerList(bool readOnly)
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // A path that cannot be opened (or, read only, is not there) holds no
    // value; an open stops at the first key that fails.
    if (!platform::OpenKeyPath(
            reg, regnames::Path({regnames::kSoftware, regnames::kBattleNet, regnames::kConfiguration}), !readOnly))
        return kDefaultServer;
    QString text = reg.ReadString(kValue);
    if (text.isEmpty())
        text = kDefaultServer;
    reg.CloseKey();
    return text;
}

namespace {

// Only queues the two deletions; the caller commits them with its other writes. The marker goes
// with the backup, so that it cannot be paired with a later one.
void dropBackupIn(platform::TRegistryBatch& batch)
{
    batch.DeleteValue(platform::RootKey::LocalMachine, kOwnKey, kBackupValue);
    batch.DeleteValue(platform::RootKey::LocalMachine, kOwnKey, kInGameValue);
}

} // namespace

// Stores without looking at what is there; SetServerListIf is the one that spares a list written
// by another program.
void SetServerList(const QString& text, bool dropBackup)
{
    platform::TRegistryBatch batch;
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, text);
    if (dropBackup)
        dropBackupIn(batch);
    batch.Commit();
}

std::optional<QString> SetServerListIf(const QString& seen, const QString& text, bool dropBackup)
{
    platform::TRegistryBatch batch;
    // The fallback must match GetServerList's. If the value is absent, that function returned
    // "useast.battle.net"; comparing the bare absence with that text would report a change nobody
    // made.
    batch.Require(platform::RootKey::LocalMachine, kKey, kValue, [&seen](const std::optional<QString>& current) {
        return (current && !current->isEmpty() ? *current : kDefaultServer) == seen;
    });
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, text);
    if (dropBackup)
        dropBackupIn(batch);
    if (batch.Commit())
        return std::nullopt;
    // Given in the form GetServerList would return, so the caller can pass it back as `seen` for
    // another try.
    const std::optional<QString> found = batch.Found();
    return found && !found->isEmpty() ? *found : kDefaultServer;
}

void SwapInForGame(const QString& whole, const QString& forGame)
{
    // The whole list first, so that a failure between the two never leaves
    // the games' value as the only copy of one server.
    platform::TRegistryBatch batch;
    batch.WriteString(platform::RootKey::LocalMachine, kOwnKey, kBackupValue, whole);
    // Kept so that StillInGame can compare exactly, instead of judging by the shape of the value.
    batch.WriteString(platform::RootKey::LocalMachine, kOwnKey, kInGameValue, forGame);
    batch.WriteString(platform::RootKey::LocalMachine, kKey, kValue, forGame);
    batch.Commit();
}

void PutBackAfterGame(const QString& whole) { SetServerList(whole, true); }

void DropBackup()
{
    platform::TRegistryBatch batch;
    dropBackupIn(batch);
    batch.Commit();
}

// The comparison is exact, case included. Without a marker and with a whole list of "a;b;c", a
// current value of "b" passes, while "b;c" fails for its separator and "d" for not being in the
// list.
bool TGameBackup::StillInGame(const QString& current) const
{
    if (inGame)
        return current == *inGame;
    // A backup kept before the server beside it was: the value holds one of
    // the list's servers alone, as a launch leaves it.
    return !current.contains(u';') && whole.split(u';').contains(current);
}

std::optional<TGameBackup> ReadBackup()
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // Our own key, never created here: a backup exists only where one was stored.
    if (!platform::OpenKeyPath(reg, kOwnKey.split(QLatin1Char('\\')), false) || !reg.ValueExists(kBackupValue))
        return std::nullopt;
    TGameBackup backup;
    backup.whole = reg.ReadString(kBackupValue);
    // Tested separately so that a marker holding empty text stays distinct from no marker, which
    // sends StillInGame to its other rule.
    if (reg.ValueExists(kInGameValue))
        backup.inGame = reg.ReadString(kInGameValue);
    return backup;
}

// A file that is not there gives Missing, the default outcome; one that cannot be opened or
// parsed, or that gives no list, is Unusable. Only Foreign carries a text for the player.
TResetScript ReadResetScript(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {TResetScript::Unusable, {}, {}};
    const platform::reg::RegScript script = platform::reg::parseRegScript(file.readAll());
    if (!script.ok)
        return {TResetScript::Unusable, {}, {}};
    // Registry key and value names ignore case, so a script that spells them differently still
    // matches.
    const auto sameName = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    const QStringList onPath{QString::fromLatin1(regnames::kSoftware),
                             regnames::Key({regnames::kSoftware, regnames::kBattleNet}), kKey};
    std::optional<QString> list;
    for (const platform::reg::ScriptOp& op : script.ops) {
        using Op = platform::reg::ScriptOp;
        bool allowed = sameName(op.rootName, QStringLiteral("HKEY_LOCAL_MACHINE"));
        // Creating a key is allowed for the three on the path, and setting a value for the list
        // alone, as a plain string. Other operations, such as deletions, fall to the last branch
        // and are refused.
        if (op.kind == Op::CreateKey)
            allowed = allowed
                && std::any_of(onPath.begin(), onPath.end(), [&](const QString& k) { return sameName(op.key, k); });
        else if (op.kind == Op::SetValue)
            allowed = allowed && sameName(op.key, kKey) && sameName(op.name, kValue)
                && op.value.type == platform::reg::TypeSz;
        else
            allowed = false;
        // Returns at the first operation refused, dropping a list already picked up from an
        // earlier line.
        if (!allowed)
            return {TResetScript::Foreign,
                    {},
                    QStringLiteral("%1, line %2: \"%3\". A reset script may only set the games' \"Server List\"; "
                                   "nothing of it was used.")
                        .arg(QDir::toNativeSeparators(path))
                        .arg(op.line)
                        .arg(op.source)};
        // A later line replaces an earlier one, as it would if the script were imported.
        if (op.kind == Op::SetValue)
            list = op.value.text();
    }
    // A script that only creates keys, or sets an empty list, has nothing to restore.
    if (!list || list->isEmpty())
        return {TResetScript::Unusable, {}, {}};
    return {TResetScript::Read, *list, {}};
}

} // namespace serverlist
