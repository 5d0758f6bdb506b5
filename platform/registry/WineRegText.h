#pragma once
// The text forms of Wine's registry files: string escapes and value lines,
// written byte for byte as wineserver writes them.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::reg {

// Value types as Windows numbers them.
enum : uint32_t {
    TypeNone = 0,
    TypeSz = 1,
    TypeExpandSz = 2,
    TypeBinary = 3,
    TypeDword = 4,
    TypeDwordBigEndian = 5,
    TypeLink = 6,
    TypeMultiSz = 7,
    TypeQword = 11,
};

QString typeName(uint32_t type); // "REG_SZ", ..., "type 0x1234" for unknown ones

// A value as Windows keeps it: strings are UTF-16LE with their terminating zero.
struct Value {
    uint32_t type = TypeNone;
    QByteArray data;

    static Value string(const QString& text, uint32_t type = TypeSz);
    static Value dword(int32_t number);
    bool isString() const { return type == TypeSz || type == TypeExpandSz; }
    // Text up to the first zero (an odd last byte is ignored).
    QString text() const;
    bool isDword() const { return type == TypeDword && data.size() == 4; }
    int32_t dwordValue() const;
};

// Wine's escaping of a string (server/unicode.c dump_strW): `\\`, the two
// characters of `quotes` escaped, C escapes and octal for control characters,
// `\x` for anything above 127 (four digits only when a hex digit follows).
QByteArray escape(QStringView text, const char quotes[2]);

// Reads an escaped string from `p` up to the unescaped `endChar`, as wineserver
// does. Returns the position after endChar, or nullptr when the string does
// not end before `end`. `out` may be null to only check the syntax.
const char* unescape(const char* p, const char* end, char endChar, QString* out);

// The bytes of one value line without its line end, as Wine writes it:
// `"name"="text"`, `@=dword:0000002a`, hex data wrapped past column 76.
QByteArray valueLine(const QString& name, const Value& value);
// `name` empty means the default value `@`.

// The form in which Wine compares and sorts key and value names: each UTF-16
// unit in upper case, by Wine's own table (see the definition).
QString foldCase(const QString& s);

// The FILETIME of a unix time, as `#time=` holds it.
quint64 fileTimeOf(qint64 unixSeconds);

} // namespace platform::reg
