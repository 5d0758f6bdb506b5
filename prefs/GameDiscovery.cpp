#include "prefs/GameDiscovery.h"

#include "platform/registry/Registry.h"
#include "prefs/RegistryNames.h"

#include <optional>

namespace prefs {

namespace {

// Opens each key below the one before, never creating one; the value's text,
// or nothing when a key or the value is missing.
std::optional<QString> readGameValue(const QStringList& path, const char* value)
{
    platform::TRegistry reg;
    reg.SetRootKey(platform::RootKey::LocalMachine);
    if (!platform::OpenKeyPath(reg, path, false))
        return std::nullopt;
    const QString name = QString::fromLatin1(value);
    if (!reg.ValueExists(name))
        return std::nullopt;
    return reg.ReadString(name);
}

} // namespace

QString GetSCPathExe()
{
    return readGameValue(regnames::Path({regnames::kSoftware, regnames::kGamesVendor, regnames::kStarcraft}),
                         regnames::kProgram)
        .value_or(QString());
}

QString GetDiabloPathExe()
{
    const auto folder = readGameValue(
        regnames::Path({regnames::kSoftware, regnames::kGamesVendor, regnames::kArchives}), regnames::kDiabloInstall);
    if (!folder)
        return {};
    // A folder without its final backslash would glue the name to its last
    // component and never name the installed game.
    const bool needsSeparator = !folder->isEmpty() && !folder->endsWith(u'\\') && !folder->endsWith(u'/');
    return *folder + (needsSeparator ? QStringLiteral("\\Diablo.exe") : QStringLiteral("Diablo.exe"));
}

QString GetWar2bnePathExe()
{
    // One open of the whole path, as the game's installer spells it; the
    // leading backslash starts at the root.
    const QString whole = QStringLiteral("\\Software\\")
        + regnames::Key({regnames::kGamesVendor, regnames::kWarcraft2});
    return ReduceBackslashes(readGameValue({whole}, regnames::kProgram).value_or(QString()));
}

QString ReduceBackslashes(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path)
        if (c != u'\\' || !out.endsWith(u'\\'))
            out.append(c);
    return out;
}

} // namespace prefs
