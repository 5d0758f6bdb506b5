// Wine registry files: parsing any bytes, and, for a file that parses, a
// write that leaves a file that parses and reads the value back.
#include "platform/registry/WineRegFile.h"

#include <cstddef>
#include <cstdint>

using namespace platform::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const WineRegFile f = WineRegFile::parse(bytes);
    for (const Section& s : f.sections)
        for (const ValueLine& v : s.values) {
            f.valueName(v);
            if (!f.decode(v))
                __builtin_trap(); // every value line the parser kept must decode
        }
    if (f.error || f.sections.empty())
        return 0;
    const QString path = f.path(f.sections.front());
    const Value written = Value::string(QStringLiteral("new \"é\"\t\\x"));
    const QByteArray after = f.withValue(path, QStringLiteral("Fuzz"), written, 1700000000);
    const WineRegFile g = WineRegFile::parse(after);
    const auto back = g.value(path, QStringLiteral("fuzz"));
    if (g.error || !back || back->type != written.type || back->data != written.data)
        __builtin_trap();
    const QString sub = splitKeyPath(path + QStringLiteral("\\Sub")).join(QLatin1Char('\\'));
    const WineRegFile h = WineRegFile::parse(g.withKey(sub, 1700000000));
    if (h.error || !h.keyExists(sub))
        __builtin_trap();
    if (path.isEmpty())
        return 0; // the root itself is not deleted
    const WineRegFile i = WineRegFile::parse(h.withoutKey(path));
    if (i.error || i.keyExists(sub))
        __builtin_trap();
    return 0;
}
