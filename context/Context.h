#pragma once
// What the window and the command line share, without a GUI: the prefix in
// use (decided once, switched by the player, remembered, with its Wine), one
// registry operation a read, whose keys it knows itself, what was read there
// (and what could not be), and the stores whose rules depend on it: the
// conditional store of the games' list, the list kept while a game runs, and
// the settings' known/saved/revert rules.
#include "context/ServerListStore.h"
#include "platform/launchers/PrefixSearch.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesStore.h"

#include <QString>
#include <functional>
#include <optional>

namespace context {

// What an operation reads, each of its keys with everything below it: one
// Wine program reads them all at its first read while a wineserver runs.
enum class Reads {
    Window, // a start-up of the window: the list, the backup, the settings, the games' paths
    Run,    // the command line's run: the list, the backup and the run's settings
};

// One registry operation for `reads`. The window's start-up gathers the keys
// its opens create (on a first run, ours and the games' path) into one more
// Wine program at its end.
class Operation {
public:
    explicit Operation(Reads reads);
    // Makes the keys gathered so far; throws the registry's error when they
    // cannot be made.
    void Finish() { operation_.Finish(); }

private:
    platform::RegistryOperation operation_;
};

// The keys an operation for `reads` names to Wine beforehand.
QStringList KeysRead(Reads reads);

class Context {
public:
    // The prefix in use.

    // --prefix: wins over everything else for the rest of the process, for
    // every context (the window's option is read before its window exists).
    static void NamePrefix(const QString& dir);
    // Decides the prefix in use, with its launcher's Wine where neither the
    // player nor the remembered choice gave one. Returns what the player
    // should hear of it (the launcher's build that this machine lacks);
    // empty when all is well.
    QStringList SettlePrefix();
    platform::RegistryLocation Prefix() const;
    // The refusal of the prefix the player chose in the window, where it has
    // gone: he chooses again, with nothing read or stored meanwhile.
    std::optional<QString> RememberedPrefixGone() const;
    platform::launchers::PrefixSearch FindPrefixes() const;
    // Whether `folder` is another prefix than the one in use.
    bool IsOtherPrefix(const QString& folder) const;
    // Switches to `prefix` with its Wine program (empty: `wine`), remembers
    // the choice, and forgets everything read from the prefix before: nothing
    // stores over the new one before it is read. Throws, nothing switched,
    // when the choice's file cannot be written.
    void SwitchPrefix(const QString& prefix, const QString& wine);
    // Another Wine program for the prefix in use, remembered with it; nothing
    // is read again. No change where the prefix in use is refused.
    void SetPrefixWine(const QString& wine);

    // The games' list.

    // Reads it (serverlist::GetServerList) and keeps it as what was read.
    QString ReadList(bool readOnly = false);
    // Whether the list was read, or set by the player since: only then does
    // anything store it.
    bool ListKnown() const { return listKnown_; }
    // The player made the list his (typed into the table, removed a row).
    void PlayerMadeList() { listKnown_ = true; }
    // The player's own list, stored as it is.
    void StoreList(const QString& text);
    // Stores `text` only while the value is still what was last read or
    // written there, and then keeps it as such; returns the newer list found
    // instead, storing nothing. Where the value could not be read, the
    // player's own list is stored over it.
    std::optional<QString> StoreListIfUnchanged(const QString& text);
    // The list found there instead of ours: what a next store goes over.
    void TakeNewerList(const QString& newer) { seenList_ = newer; }

    // The list kept while a game runs (the backup and its markers).

    // The whole list kept, then the game's one server in the value.
    void SwapInForGame(const QString& whole, const QString& forGame);
    // The whole list back, and the backup and its markers gone, in one unit.
    // Where it is refused, the backup stays until a later store of the list
    // (the close's) puts a whole list back: that store drops it too.
    void PutBackAfterGame(const QString& whole);
    // At a start: a game started with one server that did not come back (a
    // crash, a kill) has its whole list put back, but only over the server
    // that game got: a list another program wrote since is newer.
    struct AfterGame {
        enum Outcome { NoGame, Restored, ChangedDuringGame } outcome = NoGame;
        QString list;  // Restored: the whole list, stored again
        QString error; // the kept list could not be read, and was dropped: for the player
    };
    AfterGame SettleGameBackup();
    // Whether a game's one-server list is in the value now.
    bool GameHoldsList() const { return serverlist::ReadBackup().has_value(); }

    // The settings.

    // Reads every setting into `options` (prefs::LoadOptions): those read
    // are known from now on. A value that cannot be read throws; what was
    // read before it is in `options` and known.
    void LoadOptions(prefs::StoredOptions& options);
    // Stores the known settings (a value that could not be read keeps what
    // it holds), and keeps them as what Cancel goes back to.
    void SaveOptions(const prefs::StoredOptions& options);
    // Cancel: nothing when every value was saved (read them again); else the
    // settings as they were saved, with what the player set since no longer
    // his to store.
    std::optional<prefs::StoredOptions> RevertOptions();
    // The player set this preference (its index in prefs::kSettings): a save
    // stores it, even where it could not be read.
    void SettingChanged(std::size_t setting) { optionsKnown_.set(setting); }
    bool AnySettingKnown() const { return optionsKnown_.any(); }

    // The command line's run.

    // Reads the run's three settings into `settings` and the list, writing
    // nothing, in one operation. A game's one-server list in the value is
    // GamePending: measuring it would store that one server over the
    // player's whole list. Throws the registry's error.
    enum class RunRead { Read, GamePending };
    RunRead ReadForRun(prefs::OptimizerSettings& settings, QString& list);
    // Stores the run's sorted list where the list measured is still the one
    // there and no game holds it. Throws the registry's error.
    enum class RunStore { Stored, GamePending, Changed };
    RunStore StoreRunResult(const QString& sorted);

    // The close: the list (conditionally) and the settings, where they were
    // read or set, go back. Where another program stored a list since it was
    // read and the player changed his, `keepMine(newer, mine)` chooses.
    using KeepMine = std::function<bool(const QString& newer, const QString& mine)>;
    void StoreWhatWasRead(const QString& mine, const prefs::StoredOptions& options, const KeepMine& keepMine);

private:
    void forgetWhatWasRead();

    bool listKnown_ = false;
    // The games' list as last read or written: a store goes over that only.
    // None while it could not be read.
    std::optional<QString> seenList_;
    // A game's backup and its markers were stored by this context and not
    // dropped since (its put-back was refused).
    bool backupLeft_ = false;
    prefs::TKnownValues optionsKnown_;
    // What the last save stored, and which values: Cancel goes back to it.
    prefs::StoredOptions savedOptions_;
    prefs::TKnownValues savedKnown_;
};

} // namespace context
