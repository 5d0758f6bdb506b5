#include "prefs/PreferencesStore.h"

#include "platform/files/FileExists.h"
#include "platform/registry/Registry.h"
#include "prefs/GameDiscovery.h"

namespace prefs {

namespace {

QString nameOf(const TStoredValue& value) { return QString::fromLatin1(value.Name); }

void openOptionsKey(platform::TRegistry& reg, bool create = true)
{
    reg.SetRootKey(platform::RootKey::LocalMachine);
    // Each open below the one before, created when missing; whether they
    // succeed is not examined: a key that cannot be made (or, read only, is
    // not there) simply holds no values, and the first write reports it.
    for (const char* key : kOptionsKey)
        if (!reg.OpenKey(QString::fromLatin1(key), create) && !create) {
            reg.CloseKey();
            return;
        }
}

void readInteger(platform::TRegistry& reg, const TStoredValue& value, int32_t& field)
{
    field = reg.ValueExists(nameOf(value)) ? reg.ReadInteger(nameOf(value)) : value.Default;
}

void readBool(platform::TRegistry& reg, const TStoredValue& value, bool& field)
{
    field = reg.ValueExists(nameOf(value)) ? reg.ReadBool(nameOf(value)) : value.Default != 0;
}

void readPath(platform::TRegistry& reg, const TStoredValue& value, QString& field, QString (*discover)())
{
    const QString stored = reg.ValueExists(nameOf(value)) ? reg.ReadString(nameOf(value)) : QString();
    field = stored.isEmpty() ? discover() : stored;
}

} // namespace

void UpdatePresent(OptimizerSettings& settings)
{
    settings.SCPresent = platform::FileExists(settings.SCPath);
    settings.DiabloPresent = platform::FileExists(settings.DiabloPath);
    settings.War2Present = platform::FileExists(settings.War2Path);
}

void LoadOptions(StoredOptions& options, bool readOnly)
{
    platform::TRegistry reg;
    openOptionsKey(reg, !readOnly);
    readInteger(reg, kTimeOut, options.TimeOut);
    readInteger(reg, kPingsToPerform, options.PingsToPerform);
    readBool(reg, kRemoveTimeOuts, options.RemoveTimeOuts);
    readInteger(reg, kWindowHeight, options.WindowHeight);
    readInteger(reg, kWindowWidth, options.WindowWidth);
    readPath(reg, kSCPath, options.SCPath, GetSCPathExe);
    readPath(reg, kDiabloPath, options.DiabloPath, GetDiabloPathExe);
    readPath(reg, kWar2Path, options.War2Path, GetWar2bnePathExe);
    reg.CloseKey();
    UpdatePresent(options);
}

void SaveOptions(const StoredOptions& options)
{
    platform::TRegistry reg;
    openOptionsKey(reg);
    reg.WriteInteger(nameOf(kTimeOut), options.TimeOut);
    reg.WriteInteger(nameOf(kPingsToPerform), options.PingsToPerform);
    reg.WriteBool(nameOf(kRemoveTimeOuts), options.RemoveTimeOuts);
    reg.WriteInteger(nameOf(kWindowHeight), options.WindowHeight);
    reg.WriteInteger(nameOf(kWindowWidth), options.WindowWidth);
    reg.WriteString(nameOf(kSCPath), options.SCPath);
    reg.WriteString(nameOf(kDiabloPath), options.DiabloPath);
    reg.WriteString(nameOf(kWar2Path), options.War2Path);
    reg.CloseKey();
}

} // namespace prefs
