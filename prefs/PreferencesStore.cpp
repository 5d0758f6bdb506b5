/*
 * Moves the preferences between the registry and the settings struct by walking one table,
 * kSettings, whose rows give each value's name, type, default and field. A load opens the key,
 * reads the chosen rows in table order and falls back to a default or to the game's own registry
 * entry; the present flags are worked out from the paths afterwards. A save walks the same rows
 * into a batch and commits it once. Bit i of a TKnownValues stands for row i of kSettings
 * throughout, so both sides must index by the table.
 */
#include "prefs/PreferencesStore.h"

#include "platform/files/FileExists.h"
#include "platform/registry/Registry.h"
#include "prefs/GameDiscovery.h"
#include "prefs/RegistryNames.h"

namespace prefs {

namespace {

QString nameOf(const TStoredValue& value) { return QString::fromLatin1(value.Name); }

QStringList optionsKey() { return regnames::Path({kOptionsKey[0], kOptionsKey[1], kOptionsKey[2]}); }

} // namespace

QStringList KeysRead()
{
    return {regnames::Key({regnames::kSoftware, regnames::kOwnVendor}), regnames::GamesVendorKey()};
}

void UpdatePresent(OptimizerSettings& settings)
{
    settings.SCPresent = platform::FileExists(settings.SCPath);
    settings.DiabloPresent = platform::FileExists(settings.DiabloPath);
    settings.War2Present = platform::FileExists(settings.War2Path);
}

void DiscoverPaths(OptimizerSettings& settings)
{
    for (const TSetting& setting : kSettings)
        if (setting.Discover)
            *FieldIn<QString>(settings, setting) = setting.Discover();
}

TKnownValues DiscoveredPaths()
{
    // Tests the same condition as DiscoverPaths, so the bits match the fields it sets.
    TKnownValues paths;
    for (std::size_t i = 0; i < kSettings.size(); ++i)
        paths.set(i, kSettings[i].Discover != nullptr);
    return paths;
}

namespace {

// Loads the preferences in `which`, in the stored order.
void loadValues(StoredOptions& options, bool readOnly, const TKnownValues& which, TKnownValues* read = nullptr)
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // A key that cannot be opened (or, read only, is not there) holds no
    // values: every one takes its default.
    const bool open = platform::OpenKeyPath(reg, optionsKey(), !readOnly);
    // Each value is assigned as it is read: a failing one ends the load
    // there, with those before it assigned.
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (!which.test(i))
            continue;
        const TSetting& setting = kSettings[i];
        const TStoredValue& value = setting.Value;
        const QString name = nameOf(value);
        const bool stored = open && reg.ValueExists(name);
        switch (value.Type) {
        case TStoredType::Dword:
            *FieldIn<int32_t>(options, setting) = stored ? reg.ReadInteger(name) : value.Default;
            break;
        case TStoredType::Bool:
            *FieldIn<bool>(options, setting) = stored ? reg.ReadBool(name) : value.Default != 0;
            break;
        // An empty stored path counts as absent, so a path saved empty is looked up again at the
        // next load. Discover is called here without a null check: each String row that is loaded
        // needs one.
        case TStoredType::String: {
            const QString text = stored ? reg.ReadString(name) : QString();
            *FieldIn<QString>(options, setting) = text.isEmpty() ? setting.Discover() : text;
            break;
        }
        }
        // Marked only after the assignment: a read that throws leaves its own bit clear.
        if (read)
            read->set(i);
    }
    reg.CloseKey();
}

} // namespace

void LoadOptions(StoredOptions& options, bool readOnly, TKnownValues* read)
{
    loadValues(options, readOnly, TKnownValues().set(), read);
    // Not reached when a read throws: the flags then keep their earlier values, even if some paths
    // were already replaced.
    UpdatePresent(options);
}

void LoadRunSettings(OptimizerSettings& settings)
{
    StoredOptions options;
    // Starts from the caller's values, so the fields outside the three bits come back unchanged
    // from the copy below.
    static_cast<OptimizerSettings&>(options) = settings;
    TKnownValues run;
    for (const std::size_t i : {IndexOf(&OptimizerSettings::TimeOut), IndexOf(&OptimizerSettings::PingsToPerform),
                                IndexOf(&OptimizerSettings::RemoveTimeOuts)})
        run.set(i);
    loadValues(options, true, run);
    // Copied back only once every read has succeeded: a throw leaves the caller's settings
    // untouched, unlike LoadOptions, which fills them as it goes.
    settings = options;
}

void SaveOptions(const StoredOptions& options, const TKnownValues& which)
{
    platform::TRegistryBatch batch;
    const QString key = regnames::OwnKey();
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (!which.test(i))
            continue;
        const TSetting& setting = kSettings[i];
        const QString name = nameOf(setting.Value);
        switch (setting.Value.Type) {
        case TStoredType::Dword:
            batch.WriteInteger(platform::RootKey::LocalMachine, key, name, *FieldIn<int32_t>(options, setting));
            break;
        case TStoredType::Bool:
            batch.WriteBool(platform::RootKey::LocalMachine, key, name, *FieldIn<bool>(options, setting));
            break;
        case TStoredType::String:
            batch.WriteString(platform::RootKey::LocalMachine, key, name, *FieldIn<QString>(options, setting));
            break;
        }
    }
    // The loop only queues the values; they are handed to the registry here.
    batch.Commit();
}

} // namespace prefs
