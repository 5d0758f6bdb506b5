#include "prefs/PreferencesStore.h"

#include "platform/files/FileExists.h"
#include "platform/registry/Registry.h"
#include "prefs/GameDiscovery.h"

#include <array>
#include <cstring>
#include <span>

namespace prefs {

namespace {

QString nameOf(const TStoredValue& value) { return QString::fromLatin1(value.Name); }

// Where a value of the table lives in the options; exactly one pointer is set.
struct Field {
    int32_t* integer = nullptr;
    bool* flag = nullptr;
    QString* text = nullptr;
    QString (*discover)() = nullptr; // for a path stored empty or not at all
};

Field fieldOf(StoredOptions& o, const TStoredValue& v)
{
    const auto is = [&](const TStoredValue& w) { return std::strcmp(v.Name, w.Name) == 0; };
    if (is(kTimeOut)) return {&o.TimeOut};
    if (is(kPingsToPerform)) return {&o.PingsToPerform};
    if (is(kRemoveTimeOuts)) return {nullptr, &o.RemoveTimeOuts};
    if (is(kWindowHeight)) return {&o.WindowHeight};
    if (is(kWindowWidth)) return {&o.WindowWidth};
    if (is(kSCPath)) return {nullptr, nullptr, &o.SCPath, GetSCPathExe};
    if (is(kDiabloPath)) return {nullptr, nullptr, &o.DiabloPath, GetDiabloPathExe};
    if (is(kWar2Path)) return {nullptr, nullptr, &o.War2Path, GetWar2bnePathExe};
    qFatal("stored value %s has no field", v.Name);
}

QStringList optionsKey()
{
    QStringList keys;
    for (const char* key : kOptionsKey)
        keys << QString::fromLatin1(key);
    return keys;
}

} // namespace

std::size_t IndexOf(const TStoredValue& value)
{
    for (std::size_t i = 0; i < kStoredValues.size(); ++i)
        if (std::strcmp(kStoredValues[i].Name, value.Name) == 0)
            return i;
    qFatal("stored value %s is not one of the preferences", value.Name);
}

QStringList KeysRead()
{
    return {QStringLiteral("SOFTWARE\\Tarnwick"), QString::fromLatin1(kGamesKeyPath)};
}

void UpdatePresent(OptimizerSettings& settings)
{
    settings.SCPresent = platform::FileExists(settings.SCPath);
    settings.DiabloPresent = platform::FileExists(settings.DiabloPath);
    settings.War2Present = platform::FileExists(settings.War2Path);
}

namespace {

void loadValues(StoredOptions& options, bool readOnly, std::span<const TStoredValue> values,
                TKnownValues* read = nullptr)
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // A key that cannot be opened (or, read only, is not there) holds no
    // values: every one takes its default.
    const bool open = platform::OpenKeyPath(reg, optionsKey(), !readOnly);
    // Each value is assigned as it is read: a failing one ends the load
    // there, with those before it assigned.
    for (const TStoredValue& value : values) {
        const QString name = nameOf(value);
        const bool stored = open && reg.ValueExists(name);
        const Field field = fieldOf(options, value);
        switch (value.Type) {
        case TStoredType::Dword:
            *field.integer = stored ? reg.ReadInteger(name) : value.Default;
            break;
        case TStoredType::Bool:
            *field.flag = stored ? reg.ReadBool(name) : value.Default != 0;
            break;
        case TStoredType::String: {
            const QString text = stored ? reg.ReadString(name) : QString();
            *field.text = text.isEmpty() ? field.discover() : text;
            break;
        }
        }
        if (read)
            read->set(IndexOf(value));
    }
    reg.CloseKey();
}

} // namespace

void LoadOptions(StoredOptions& options, bool readOnly, TKnownValues* read)
{
    loadValues(options, readOnly, kStoredValues, read);
    UpdatePresent(options);
}

void LoadRunSettings(OptimizerSettings& settings)
{
    StoredOptions options;
    static_cast<OptimizerSettings&>(options) = settings;
    static constexpr std::array kRunValues{kTimeOut, kPingsToPerform, kRemoveTimeOuts};
    loadValues(options, true, kRunValues);
    settings = options;
}

void SaveOptions(const StoredOptions& options, const TKnownValues& which)
{
    StoredOptions values = options;
    platform::TRegistryBatch batch;
    const QString key = QString::fromLatin1(kOptionsKeyPath);
    for (const TStoredValue& value : kStoredValues) {
        if (!which.test(IndexOf(value)))
            continue;
        const Field field = fieldOf(values, value);
        switch (value.Type) {
        case TStoredType::Dword:
            batch.WriteInteger(platform::RootKey::LocalMachine, key, nameOf(value), *field.integer);
            break;
        case TStoredType::Bool:
            batch.WriteBool(platform::RootKey::LocalMachine, key, nameOf(value), *field.flag);
            break;
        case TStoredType::String:
            batch.WriteString(platform::RootKey::LocalMachine, key, nameOf(value), *field.text);
            break;
        }
    }
    batch.Commit();
}

} // namespace prefs
