#pragma once
// Where the games' executables are, from the entries their installers keep
// below HKEY_LOCAL_MACHINE\SOFTWARE\Blizzard Entertainment. Read only: no key
// is ever created. Empty text when the key or value is missing; a value that
// is not text throws the registry layer's error.
#include <QString>

namespace prefs {

QString GetSCPathExe();
QString GetDiabloPathExe();
QString GetWar2bnePathExe();

// Every run of adjacent backslashes reduced to one.
QString ReduceBackslashes(const QString& path);

} // namespace prefs
