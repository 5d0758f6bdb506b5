#include "context/Context.h"

#include "platform/launchers/PrefixChoice.h"

#include <QDir>

namespace context {

QStringList KeysRead(Reads reads)
{
    switch (reads) {
    case Reads::Window: {
        QStringList keys = prefs::KeysRead() + serverlist::KeysRead();
        keys.removeDuplicates();
        return keys;
    }
    case Reads::Run:
        break;
    }
    return serverlist::KeysRead();
}

Operation::Operation(Reads reads)
    : operation_(platform::RootKey::LocalMachine, KeysRead(reads),
                 reads == Reads::Window ? platform::RegistryOperation::KeyCreation::Gathered
                                        : platform::RegistryOperation::KeyCreation::Immediate)
{
}

void Context::NamePrefix(const QString& dir) { platform::RegistryLocation::setPrefixOption(dir); }

// Only the launchers' files: the Wine of the prefix in use needs no prefix's
// registry read.
QStringList Context::SettlePrefix()
{
    const platform::launchers::PrefixSearch search = platform::launchers::useLauncherWine();
    const platform::RegistryLocation loc = Prefix();
    QStringList said;
    if (loc.prefix.isEmpty() || !loc.wine.isEmpty() || qEnvironmentVariableIsSet("WINE"))
        return said;
    // A launcher's build that is not on this machine is never replaced by a
    // path made up for it.
    if (const platform::launchers::FoundPrefix* found = platform::launchers::foundFor(search, loc.prefix);
        found && !found->wineMissing.isEmpty())
        said << QStringLiteral("the Wine build \"%1\" that %2 names for this prefix is not on this machine: "
                               "Wine's programs run with \"wine\" (set WINE, or the Wine program in the Prefix tab)")
                    .arg(found->wineMissing, platform::launchers::launcherName(found->launcher));
    return said;
}

platform::RegistryLocation Context::Prefix() const { return platform::RegistryLocation::current(); }

std::optional<QString> Context::RememberedPrefixGone() const
{
    const platform::RegistryLocation loc = Prefix();
    if (loc.source == platform::PrefixSource::Remembered && !loc.refusal.isEmpty())
        return loc.refusal;
    return std::nullopt;
}

platform::launchers::PrefixSearch Context::FindPrefixes() const { return platform::launchers::findPrefixes(); }

bool Context::IsOtherPrefix(const QString& folder) const
{
    const platform::RegistryLocation loc = Prefix();
    return loc.prefix.isEmpty() || !platform::sameFolder(folder, loc.prefix);
}

void Context::SwitchPrefix(const QString& prefix, const QString& wine)
{
    platform::launchers::rememberPrefix({QDir::cleanPath(prefix), wine});
    platform::RegistryLocation::use(prefix, wine);
    forgetWhatWasRead();
}

void Context::SetPrefixWine(const QString& wine)
{
    const platform::RegistryLocation loc = Prefix();
    if (!loc.refusal.isEmpty() || wine == loc.wine)
        return;
    platform::launchers::rememberPrefix({QDir::cleanPath(loc.prefix), wine});
    platform::RegistryLocation::setWine(wine);
}

void Context::forgetWhatWasRead()
{
    listKnown_ = false;
    seenList_.reset();
    backupLeft_ = false;
    optionsKnown_ = {};
    savedKnown_ = {};
}

QString Context::ReadList(bool readOnly)
{
    const QString text = serverlist::GetServerList(readOnly);
    seenList_ = text;
    listKnown_ = true;
    return text;
}

void Context::StoreList(const QString& text)
{
    serverlist::SetServerList(text, backupLeft_);
    backupLeft_ = false;
    seenList_ = text;
    listKnown_ = true;
}

std::optional<QString> Context::StoreListIfUnchanged(const QString& text)
{
    if (!seenList_) {
        StoreList(text);
        return std::nullopt;
    }
    std::optional<QString> newer = serverlist::SetServerListIf(*seenList_, text, backupLeft_);
    if (!newer) {
        seenList_ = text;
        backupLeft_ = false;
    }
    return newer;
}

void Context::SwapInForGame(const QString& whole, const QString& forGame)
{
    // Set first: a unit refused halfway may have stored the backup.
    backupLeft_ = true;
    serverlist::SwapInForGame(whole, forGame);
    // The one server is the game's, not the table's: only what was last
    // stored follows it.
    seenList_ = forGame;
}

void Context::PutBackAfterGame(const QString& whole)
{
    serverlist::PutBackAfterGame(whole);
    backupLeft_ = false;
    seenList_ = whole;
}

Context::AfterGame Context::SettleGameBackup()
{
    AfterGame after;
    std::optional<serverlist::TGameBackup> kept;
    try {
        kept = serverlist::ReadBackup();
    } catch (const platform::ERegistryException& e) {
        serverlist::DropBackup(); // said once: it is gone afterwards
        after.error = e.Message;
    }
    if (kept && seenList_ && kept->StillInGame(*seenList_)) {
        PutBackAfterGame(kept->whole);
        after.outcome = AfterGame::Restored;
        after.list = kept->whole;
    } else if (kept) {
        serverlist::DropBackup();
        after.outcome = AfterGame::ChangedDuringGame;
    }
    return after;
}

Context::RunRead Context::ReadForRun(prefs::OptimizerSettings& settings, QString& list)
{
    const Operation registry(Reads::Run);
    prefs::LoadRunSettings(settings);
    list = ReadList(true);
    return GameHoldsList() ? RunRead::GamePending : RunRead::Read;
}

Context::RunStore Context::StoreRunResult(const QString& sorted)
{
    // The check and the store: one operation, one Wine program.
    const platform::RegistryOperation operation;
    if (GameHoldsList())
        return RunStore::GamePending;
    return StoreListIfUnchanged(sorted) ? RunStore::Changed : RunStore::Stored;
}

void Context::LoadOptions(prefs::StoredOptions& options)
{
    // A value that cannot be read ends the load there: what was read before
    // it is known, the rest stays as it was.
    prefs::TKnownValues read;
    try {
        prefs::LoadOptions(options, false, &read);
    } catch (...) {
        optionsKnown_ |= read;
        throw;
    }
    optionsKnown_ |= read;
}

void Context::SaveOptions(const prefs::StoredOptions& options)
{
    prefs::SaveOptions(options, optionsKnown_);
    savedOptions_ = options;
    savedKnown_ = optionsKnown_;
}

std::optional<prefs::StoredOptions> Context::RevertOptions()
{
    // Where some values could not be read, reading would fail again on them.
    if (savedKnown_.all())
        return std::nullopt;
    optionsKnown_ = savedKnown_;
    return savedOptions_;
}

void Context::StoreWhatWasRead(const QString& mine, const prefs::StoredOptions& options, const KeepMine& keepMine)
{
    // A list or settings that could not be read are stored only once the
    // player has made them his: otherwise the empty or default values would
    // overwrite what he had.
    const bool changedHere = !seenList_ || mine != *seenList_;
    std::optional<QString> newer;
    {
        // The list and the settings in one operation, one Wine program; the
        // player's choice below is asked outside it (its deadline is Wine's).
        const platform::RegistryOperation operation;
        if (listKnown_)
            newer = StoreListIfUnchanged(mine);
        if (!newer || !changedHere) {
            if (optionsKnown_.any())
                SaveOptions(options);
            return;
        }
    }
    // Another program stored a list since it was read: with nothing changed
    // here, its list stays; else the player chooses.
    while (newer && keepMine(*newer, mine)) {
        seenList_ = *newer;
        newer = StoreListIfUnchanged(mine);
    }
    if (optionsKnown_.any())
        SaveOptions(options);
}

} // namespace context
