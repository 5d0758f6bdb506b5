// Where the games' executables are. Until the games' own registry entries are
// read, no game is found.
#include "main/MainWindow.h"

QString TForm1::GetSCPathExe() { return {}; }
QString TForm1::GetDiabloPathExe() { return {}; }
QString TForm1::GetWar2bnePathExe() { return {}; }
