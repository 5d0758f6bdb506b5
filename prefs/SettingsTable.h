#pragma once
// The values kept under the program's own key: the eight preferences, in the
// order they are read and written, and the backup of the games' list kept
// while a game runs. The one place that names them, their types, defaults,
// the ranges the user may set and the fields that hold them; loading, saving
// and the Preferences window's controls go by it.
#include "prefs/GameDiscovery.h"
#include "prefs/RegistryNames.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace prefs {

// The key below HKEY_LOCAL_MACHINE, one component per open.
inline constexpr std::array<const char*, 3> kOptionsKey{regnames::kSoftware, regnames::kOwnVendor,
                                                        regnames::kOwnProgram};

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
// server (see context/ServerListStore.h); no save writes it.
inline constexpr TStoredValue kServerListBackup{regnames::kServerListBackup, TStoredType::String, 0, 0, 0};
// Beside it, the one server the game was started with: the backup goes back
// only over that, never over a list another program wrote meanwhile.
inline constexpr TStoredValue kServerListInGame{regnames::kServerListInGame, TStoredType::String, 0, 0, 0};

// The main window holds these as its own fields, in this order.
struct OptimizerSettings {
    int32_t TimeOut = kTimeOut.Default;
    int32_t PingsToPerform = kPingsToPerform.Default;
    bool SCPresent = false;
    bool DiabloPresent = false;
    bool War2Present = false;
    bool RemoveTimeOuts = kRemoveTimeOuts.Default != 0;
    QString SCPath;
    QString DiabloPath;
    QString War2Path;
};

// What a load reads and a save writes: the settings and the main window's
// outer size, which is kept with them but belongs to the window.
struct StoredOptions : OptimizerSettings {
    int32_t WindowHeight = kWindowHeight.Default;
    int32_t WindowWidth = kWindowWidth.Default;
};

// Where a preference lives: a field of the settings, or of the window's size
// kept with them. The alternative's type is the value's stored type.
using TField = std::variant<int32_t OptimizerSettings::*, bool OptimizerSettings::*, QString OptimizerSettings::*,
                            int32_t StoredOptions::*>;

// One preference: its stored value, its field, and for a game path where one
// stored empty or not at all comes from.
struct TSetting {
    TStoredValue Value;
    TField Field;
    QString (*Discover)() = nullptr;
};

// The preferences in the order they are read and written. Adding one means a
// row here, its field above, and its control in the Preferences window.
inline constexpr std::array kSettings{
    TSetting{kTimeOut, &OptimizerSettings::TimeOut},
    TSetting{kPingsToPerform, &OptimizerSettings::PingsToPerform},
    TSetting{kRemoveTimeOuts, &OptimizerSettings::RemoveTimeOuts},
    TSetting{kWindowHeight, &StoredOptions::WindowHeight},
    TSetting{kWindowWidth, &StoredOptions::WindowWidth},
    TSetting{kSCPath, &OptimizerSettings::SCPath, GetSCPathExe},
    TSetting{kDiabloPath, &OptimizerSettings::DiabloPath, GetDiabloPathExe},
    TSetting{kWar2Path, &OptimizerSettings::War2Path, GetWar2bnePathExe},
};

// The stored values alone, in the same order.
inline constexpr auto kStoredValues = [] {
    std::array<TStoredValue, kSettings.size()> values{};
    for (std::size_t i = 0; i < kSettings.size(); ++i)
        values[i] = kSettings[i].Value;
    return values;
}();

// The index in kSettings of the preference held by `field`; kSettings.size()
// for a field that is none.
template <typename Member>
constexpr std::size_t IndexOf(Member field)
{
    for (std::size_t i = 0; i < kSettings.size(); ++i)
        if (const Member* m = std::get_if<Member>(&kSettings[i].Field); m && *m == field)
            return i;
    return kSettings.size();
}

// The preference held by `field`, its range included (for the command line's
// options as for the window's controls).
template <typename Member>
constexpr const TSetting& SettingOf(Member field)
{
    return kSettings[IndexOf(field)];
}

// The field of `setting` in `options` when it is a T there, else null: a
// window size is no field of the settings alone.
template <typename T, typename Options>
auto* FieldIn(Options& options, const TSetting& setting)
{
    std::conditional_t<std::is_const_v<Options>, const T, T>* found = nullptr;
    std::visit(
        [&](auto member) {
            using Owner = std::conditional_t<std::is_same_v<decltype(member), int32_t StoredOptions::*>, StoredOptions,
                                             OptimizerSettings>;
            if constexpr (std::is_base_of_v<
                              Owner, std::remove_const_t<Options>> && std::is_same_v<decltype(member), T Owner::*>)
                found = &(options.*member);
        },
        setting.Field);
    return found;
}

namespace detail {
constexpr bool fieldsMatchTypes()
{
    for (const TSetting& s : kSettings) {
        const std::size_t kind = s.Field.index() == 3 ? 0 : s.Field.index();
        if (kind != std::size_t(s.Value.Type) || (s.Discover != nullptr) != (s.Value.Type == TStoredType::String))
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::fieldsMatchTypes(), "a preference's field has another type than its stored value");

} // namespace prefs
