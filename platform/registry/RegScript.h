#pragma once
// Registry scripts (.reg) as regedit reads them: `REGEDIT4`, or
// `Windows Registry Editor Version 5.00` in UTF-16LE with BOM or in UTF-8.
#include "platform/registry/Registry.h"
#include "platform/registry/WineRegText.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace platform::reg {

struct ScriptOp {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind = CreateKey;
    QString rootName; // as written: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...
    QString key;      // below the root, components joined by '\'
    QString name;     // value name; empty for the default value
    Value value;
    int line = 0;   // where the script says it, from 1
    QString source; // that line as written, blanks around it trimmed
};

struct RegScript {
    bool ok = false;
    int errorLine = 0;
    QString error;
    std::vector<ScriptOp> ops;
};

// Never throws; a script with any line it cannot read is not ok.
RegScript parseRegScript(const QByteArray& bytes);

// The operations as a version 5.00 script in UTF-16LE, every value in its
// exact hex or dword form, for Wine's `reg import`.
QByteArray writeRegScript(const std::vector<ScriptOp>& ops);

} // namespace platform::reg
