#pragma once
// The values kept under the program's own key: the eight preferences, in the
// order they are read and written, and the backup of the games' list kept
// while a game runs. The one place that names them, their types, defaults
// and the ranges the user may set; loading and saving go by it.
#include <array>
#include <cstdint>
#include <limits>

namespace prefs {

// The key below HKEY_LOCAL_MACHINE, one component per open.
inline constexpr std::array<const char*, 3> kOptionsKey{"SOFTWARE", "Tarnwick", "BNetFerrolan"};
inline constexpr const char* kOptionsKeyPath = "SOFTWARE\\Tarnwick\\BNetFerrolan";

enum class TStoredType {
    Dword,  // REG_DWORD, signed 32-bit
    Bool,   // REG_DWORD, 1 or 0; any non-zero value reads as true
    String, // REG_SZ; absent or empty means "ask the game's own registry entry"
};

struct TStoredValue {
    const char* Name;
    TStoredType Type;
    int32_t Default; // integers and Booleans; paths have none
    int32_t Min;     // the range the Preferences window lets the user set
    int32_t Max;
};

inline constexpr int32_t kNoMin = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kNoMax = std::numeric_limits<int32_t>::max();

inline constexpr TStoredValue kTimeOut{"TimeOut", TStoredType::Dword, 2000, 1000, 10000}; // ms
inline constexpr TStoredValue kPingsToPerform{"PingsToPerform", TStoredType::Dword, 3, 1, 10};
inline constexpr TStoredValue kRemoveTimeOuts{"RemoveTimeOuts", TStoredType::Bool, 0, 0, 1};
inline constexpr TStoredValue kWindowHeight{"WindowHeight", TStoredType::Dword, 205, kNoMin, kNoMax};
inline constexpr TStoredValue kWindowWidth{"WindowWidth", TStoredType::Dword, 488, kNoMin, kNoMax};
inline constexpr TStoredValue kSCPath{"SCPath", TStoredType::String, 0, 0, 0};
inline constexpr TStoredValue kDiabloPath{"DiabloPath", TStoredType::String, 0, 0, 0};
inline constexpr TStoredValue kWar2Path{"War2Path", TStoredType::String, 0, 0, 0};

// Not a preference: the player's whole list while a game runs with one
// server (see main/ServerListStore.h); no save writes it.
inline constexpr TStoredValue kServerListBackup{"Server List Backup", TStoredType::String, 0, 0, 0};
// Beside it, the one server the game was started with: the backup goes back
// only over that, never over a list another program wrote meanwhile.
inline constexpr TStoredValue kServerListInGame{"Server List In Game", TStoredType::String, 0, 0, 0};

inline constexpr std::array kStoredValues{kTimeOut,     kPingsToPerform, kRemoveTimeOuts,
                                          kWindowHeight, kWindowWidth,   kSCPath,
                                          kDiabloPath,   kWar2Path};

} // namespace prefs
