#pragma once
// The preferences, as values: what the main window holds while the program
// runs, and what is kept under the program's own registry key.
#include "prefs/SettingsTable.h"

#include <QString>
#include <cstdint>

namespace prefs {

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

} // namespace prefs
