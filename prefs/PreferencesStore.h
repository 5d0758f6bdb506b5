#pragma once
// Loading and saving the preferences under HKLM\SOFTWARE\Tarnwick\BNetFerrolan.
// Each call makes its own registry accessor and closes it before returning.
#include "prefs/SettingsTable.h"

#include <QStringList>
#include <bitset>

namespace prefs {

// Of the preferences (kSettings, by their index), those a load read (stored
// or absent) or the player set since: what a save may write.
using TKnownValues = std::bitset<kSettings.size()>;

// Reads every value into `options`, in the stored order: an absent value
// takes its default, an absent or empty path comes from the game's own
// registry entry, and the three present flags follow from the paths. Values
// outside the user's ranges are returned as stored (the Preferences window's
// track bars bring them into range). A value of the wrong type throws the
// registry layer's error; `options` then holds what was read before it, and
// the rest as it was. The first load creates the key, empty, unless
// `readOnly`: then nothing is written, and a missing key gives the defaults.
// `read`, when given, gets the values read, a failing one and those after it
// not among them.
void LoadOptions(StoredOptions& options, bool readOnly = false, TKnownValues* read = nullptr);

// The three values a run uses (TimeOut, PingsToPerform, RemoveTimeOuts),
// read as LoadOptions reads them, writing nothing; no other value is read,
// so one the run does not use cannot stop it.
void LoadRunSettings(OptimizerSettings& settings);

// Writes the values in `which` (all eight unless told), in the stored order,
// empty paths included, as one unit (one `reg import` while a wineserver
// runs); with none, nothing is written. A refused write throws the registry
// layer's error naming it; the values before it are stored.
void SaveOptions(const StoredOptions& options, const TKnownValues& which = TKnownValues().set());

// The keys a load reads, each with everything below it, for an operation
// that reads them together (platform::RegistryOperation).
QStringList KeysRead();

// The present flags: whether each path names an existing file.
void UpdatePresent(OptimizerSettings& settings);

// The game paths from the games' own registry entries, as a load takes them
// for a path stored empty; a value that is not text throws, the paths before
// it taken.
void DiscoverPaths(OptimizerSettings& settings);
// The preferences DiscoverPaths sets.
TKnownValues DiscoveredPaths();

} // namespace prefs
