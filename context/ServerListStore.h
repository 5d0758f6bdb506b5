#pragma once
// The games' "Server List" value: HKLM\SOFTWARE\Battle.net\Configuration,
// entries joined by ";", stored and returned verbatim.
#include <QString>
#include <QStringList>
#include <optional>

namespace serverlist {

// The single gateway used when the value is absent or empty.
inline const QString kDefaultServer = QStringLiteral("useast.battle.net");

// What "Restore default server list" falls back on: one address literal, then
// six gateway names with the single default first among them.
inline const QString kRestoreDefaultList = QStringLiteral(
    "63.240.202.120;useast.battle.net;uswest.battle.net;europe.battle.net;"
    "asia.battle.net;eu.battle.net;kr.battle.net");

// The value's text, or kDefaultServer when it is absent or empty. Opens the
// key path with creation, as the games' own installers leave it, unless
// `readOnly`: then nothing is written.
QString GetServerList(bool readOnly = false);
// Stores the text as a plain string value, creating the key path. With
// `dropBackup`, the list kept during a game and its marker go in the same
// unit: the whole list is where the games read it again.
void SetServerList(const QString& text, bool dropBackup = false);
// Stores `text` only while the games' value still reads (as GetServerList
// reads it) as `seen`, what this program last read or wrote there: the
// comparison and the write are one step. Returns nullopt when stored, else
// the list found there now (as GetServerList reads it), and nothing is stored.
std::optional<QString> SetServerListIf(const QString& seen, const QString& text, bool dropBackup = false);

// While a game runs with one server in the games' value, the player's whole
// list waits under our own key ("Server List Backup"), with the server the
// game got beside it, so that a crash or a kill during the game loses
// nothing; the next start puts it back. Each of the two is one unit of
// writes: the backup and the games' value, then the whole list back and the
// backup dropped.
void SwapInForGame(const QString& whole, const QString& forGame);
void PutBackAfterGame(const QString& whole);
struct TGameBackup {
    QString whole;
    std::optional<QString> inGame; // absent where an older backup did not keep it
    // Whether `current`, the games' value now, is still what the launch put
    // there: only then does the whole list go back over it.
    bool StillInGame(const QString& current) const;
};
std::optional<TGameBackup> ReadBackup();
// Drops the backup, keeping the games' value as it is.
void DropBackup();

// A reset script ("BNReset.reg") restores the games' list and nothing else:
// it may hold the "Server List" value under
// HKEY_LOCAL_MACHINE\SOFTWARE\Battle.net\Configuration and the keys on its
// path, and any other line refuses the whole script.
struct TResetScript {
    enum Outcome { Read, Missing, Unusable, Foreign } outcome = Missing;
    QString list;    // Read: the list it gives
    QString refusal; // Foreign: the first line it may not hold, for the player
};
TResetScript ReadResetScript(const QString& path);

// The keys that reading the list and the backup reads, each with everything
// below it, for an operation that reads them together.
QStringList KeysRead();

} // namespace serverlist
