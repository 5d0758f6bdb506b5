// Registry scripts: parsing any bytes, and every value a script sets comes
// back unchanged through the line Wine would write for it.
#include "platform/registry/RegScript.h"
#include "platform/registry/WineRegFile.h"

#include <cstddef>
#include <cstdint>

using namespace platform::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const RegScript script = parseRegScript(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!script.ok)
        return 0;
    for (const ScriptOp& op : script.ops) {
        if (op.kind != ScriptOp::SetValue)
            continue;
        const QByteArray file = "WINE REGISTRY Version 2\n\n[Key] 0\n" + valueLine(op.name, op.value) + "\n";
        const WineRegFile f = WineRegFile::parse(file);
        if (f.error)
            __builtin_trap();
        const auto back = f.value(QStringLiteral("key"), op.name);
        if (!back || back->type != op.value.type || back->data != op.value.data)
            __builtin_trap();
    }
    return 0;
}
