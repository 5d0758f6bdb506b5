#pragma once
// Every registry key and value that the program reads or writes, spelt once:
// the games' list, the games' own install entries, and the program's own key.
// All below HKEY_LOCAL_MACHINE, as a 32-bit program names them.
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace regnames {

inline constexpr const char* kSoftware = "SOFTWARE";

// The games' list: SOFTWARE\Battle.net\Configuration, "Server List".
inline constexpr const char* kBattleNet = "Battle.net";
inline constexpr const char* kConfiguration = "Configuration";
inline constexpr const char* kServerList = "Server List";

// Where the games' installers record them: SOFTWARE\Blizzard Entertainment\...
inline constexpr const char* kGamesVendor = "Blizzard Entertainment";
inline constexpr const char* kStarcraft = "Starcraft";
inline constexpr const char* kArchives = "Archives"; // Diablo's
inline constexpr const char* kWarcraft2 = "Warcraft II BNE";
inline constexpr const char* kProgram = "Program";
inline constexpr const char* kDiabloInstall = "DiabloInstall";

// The program's own key: SOFTWARE\Tarnwick\BNetFerrolan, its preferences
// (prefs/SettingsTable.h) and the list kept while a game runs.
inline constexpr const char* kOwnVendor = "Tarnwick";
inline constexpr const char* kOwnProgram = "BNetFerrolan";
inline constexpr const char* kServerListBackup = "Server List Backup";
inline constexpr const char* kServerListInGame = "Server List In Game";

// The components of a key, one an open.
inline QStringList Path(std::initializer_list<const char*> components)
{
    QStringList path;
    for (const char* c : components)
        path << QString::fromLatin1(c);
    return path;
}
// The whole key, "SOFTWARE\Battle.net\Configuration".
inline QString Key(std::initializer_list<const char*> components) { return Path(components).join(QLatin1Char('\\')); }

inline QString GamesListKey() { return Key({kSoftware, kBattleNet, kConfiguration}); }
inline QString GamesVendorKey() { return Key({kSoftware, kGamesVendor}); }
inline QString OwnKey() { return Key({kSoftware, kOwnVendor, kOwnProgram}); }

} // namespace regnames
