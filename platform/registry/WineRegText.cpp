/*
 * Turns registry values into the text of a registry file and back: UTF-16LE bytes on one side,
 * ASCII lines with escapes on the other. valueLine writes a properly terminated string through
 * escape and hands other data to dataText, while unescape reads back what escape wrote. The two
 * must agree on how many digits an escape may take, which is why escape looks one unit ahead.
 * foldCase gives the form in which names are compared. No function keeps state between calls, so
 * they can run in any order.
 */
#include "platform/registry/WineRegText.h"

#include "platform/registry/RegValueSyntax.h"

#include <cstring>

namespace platform::reg {

QString typeName(uint32_t type)
{
    switch (type) {
    case TypeNone:
        return QStringLiteral("REG_NONE");
    case TypeSz:
        return QStringLiteral("REG_SZ");
    case TypeExpandSz:
        return QStringLiteral("REG_EXPAND_SZ");
    case TypeBinary:
        return QStringLiteral("REG_BINARY");
    case TypeDword:
        return QStringLiteral("REG_DWORD");
    case TypeDwordBigEndian:
        return QStringLiteral("REG_DWORD_BIG_ENDIAN");
    case TypeLink:
        return QStringLiteral("REG_LINK");
    case TypeMultiSz:
        return QStringLiteral("REG_MULTI_SZ");
    case 8:
        return QStringLiteral("REG_RESOURCE_LIST");
    case 9:
        return QStringLiteral("REG_FULL_RESOURCE_DESCRIPTOR");
    case 10:
        return QStringLiteral("REG_RESOURCE_REQUIREMENTS_LIST");
    case TypeQword:
        return QStringLiteral("REG_QWORD");
    }
    return QStringLiteral("type 0x%1").arg(type, 0, 16);
}

Value Value::string(const QString& text, uint32_t type)
{
    Value v;
    v.type = type;
    // One unit more than the text, for the terminating zero: "ab" gives the six bytes 61 00 62 00
    // 00 00, and an empty text still gives two.
    v.data.resize((text.size() + 1) * 2);
    char* out = v.data.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        out[2 * i] = char(u & 0xff);
        out[2 * i + 1] = char(u >> 8);
    }
    out[2 * text.size()] = out[2 * text.size() + 1] = 0;
    return v;
}

Value Value::dword(int32_t number)
{
    Value v;
    v.type = TypeDword;
    // Unsigned before shifting, so a negative number splits into its two's complement bytes: -2
    // becomes fe ff ff ff.
    const auto u = uint32_t(number);
    v.data = QByteArray(4, 0);
    for (int i = 0; i < 4; ++i)
        v.data[i] = char((u >> (8 * i)) & 0xff);
    return v;
}

// Stops at the first zero unit, so a REG_MULTI_SZ yields just its first string. Data without a
// terminator is read to its last whole unit.
QString Value::text() const
{
    QString s;
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t u = char16_t(b[i] | (b[i + 1] << 8));
        if (u == 0)
            break;
        s.append(QChar(u));
    }
    return s;
}

// Reads four bytes without looking at the size, so `data` must hold at least four; isDword() is
// the test to make first.
int32_t Value::dwordValue() const
{
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    // Each byte is widened to uint32_t before its shift: as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

QByteArray escape(QStringView text, const char quotes[2])
{
    // Indexed by the control code: position 7 holds 'a', 10 holds 'n', 27 holds 'e'. A dot means
    // there is no letter for that code and it goes out in octal.
    static const char cEscapes[33] = ".......abtnvfr.............e....";
    QByteArray out;
    out.reserve(text.size() + 8);
    char buf[16];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hasNext = i + 1 < text.size();
        const char16_t next = hasNext ? text[i + 1].unicode() : 0;
        if (c > 127) {
            // The reader takes up to four hex digits, so a short form would swallow a hex digit
            // that follows. U+00E9 before "a" is written \x00e9a, because \xe9a would read back as
            // U+0E9A; before "z" the short \xe9 is enough. A surrogate pair goes out as two
            // escapes, one for each unit.
            const int n = std::snprintf(buf, sizeof buf, (hasNext && hexDigit(next) >= 0) ? "\\x%04x" : "\\x%x",
                                        unsigned(c));
            out.append(buf, n);
        } else if (c < 32) {
            int n;
            if (cEscapes[c] != '.')
                n = std::snprintf(buf, sizeof buf, "\\%c", cEscapes[c]);
            else if (hasNext && next >= '0' && next <= '7')
                n = std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
            else
                n = std::snprintf(buf, sizeof buf, "\\%o", unsigned(c));
            out.append(buf, n);
        } else {
            if (c == '\\' || c == char16_t(quotes[0]) || c == char16_t(quotes[1]))
                out.append('\\');
            out.append(char(c));
        }
    }
    return out;
}

// One raw byte sequence of UTF-8 as newer Wine reads it; a byte that starts
// no valid sequence stands for itself (Latin-1).
static const char* decodeRaw(const char* p, const char* end, char32_t* cp)
{
    const auto b0 = static_cast<unsigned char>(*p);
    int len = b0 >= 0xf0 && b0 < 0xf5 ? 4 : b0 >= 0xe0 ? 3 : b0 >= 0xc2 && b0 < 0xe0 ? 2 : 1;
    // The chain above yields 3 for f5 to ff as well, but these bytes start no UTF-8 sequence.
    if (b0 >= 0xf5)
        len = 1;
    // A sequence cut off by `end` is not read past it; its first byte then stands alone.
    if (len > 1 && end - p >= len) {
        // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for lengths 2, 3
        // and 4. For c3 a9 this gives 3, then (3 << 6) | 0x29 = U+00E9.
        char32_t v = b0 & (0x7f >> len);
        bool ok = true;
        for (int i = 1; i < len && ok; ++i) {
            const auto b = static_cast<unsigned char>(p[i]);
            ok = (b & 0xc0) == 0x80;
            v = (v << 6) | (b & 0x3f);
        }
        // Smallest code point that needs this length. Longer spellings of smaller ones are
        // refused: e0 80 80 would give 0, so e0 is taken as U+00E0 and the next byte is tried
        // afresh.
        const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (ok && v >= min && v <= 0x10ffff && !(v >= 0xd800 && v < 0xe000)) {
            *cp = v;
            return p + len;
        }
    }
    *cp = b0;
    return p + 1;
}

// Decodes one raw (UTF-8) character at p and appends it to out, if any.
static const char* appendRaw(const char* p, const char* end, QString* out)
{
    char32_t cp;
    p = decodeRaw(p, end, &cp);
    if (out) {
        if (cp > 0xffff)
            out->append(QChar::fromUcs4(cp));
        else
            out->append(QChar(char16_t(cp)));
    }
    return p;
}

// Text is appended to `out` as it is read, so `out` keeps its earlier content and may hold a
// partial string when nullptr comes back. Each pass of the loop consumes at least one byte.
const char* unescape(const char* p, const char* end, char endChar, QString* out)
{
    while (p < end) {
        const char c = *p;
        if (c == endChar)
            return p + 1;
        if (c == 0)
            return nullptr; // Wine reads lines as C strings: a raw zero ends the line
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80) {
                // A run of plain characters goes in at once.
                const char* run = p + 1;
                // The run ends at exactly the bytes the outer loop treats specially, so the next
                // pass deals with them.
                while (run < end && *run != endChar && *run != '\\' && *run != 0
                       && static_cast<unsigned char>(*run) < 0x80)
                    ++run;
                if (out)
                    out->append(QLatin1StringView(p, run - p));
                p = run;
            } else {
                p = appendRaw(p, end, out);
            }
            continue;
        }
        // A backslash as the very last byte is an unfinished escape, hence a failure.
        if (++p >= end)
            return nullptr;
        char16_t ch;
        switch (*p) {
        case 'a':
            ch = 7;
            ++p;
            break;
        case 'b':
            ch = 8;
            ++p;
            break;
        case 't':
            ch = 9;
            ++p;
            break;
        case 'n':
            ch = 10;
            ++p;
            break;
        case 'v':
            ch = 11;
            ++p;
            break;
        case 'f':
            ch = 12;
            ++p;
            break;
        case 'r':
            ch = 13;
            ++p;
            break;
        case 'e':
            ch = 27;
            ++p;
            break;
        case 'x': {
            ++p;
            int n = 0;
            unsigned v = 0;
            for (; n < 4 && p < end && hexDigit(uchar(*p)) >= 0; ++n, ++p)
                v = v * 16 + unsigned(hexDigit(uchar(*p)));
            // Without a digit the escape is just the letter: \xg reads as "xg".
            ch = n ? char16_t(v) : u'x';
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            unsigned v = 0;
            for (int n = 0; n < 3 && p < end && *p >= '0' && *p <= '7'; ++n, ++p)
                v = v * 8 + unsigned(*p - '0');
            ch = char16_t(v);
            break;
        }
        default:
            if (static_cast<unsigned char>(*p) >= 0x80) {
                // An escaped raw character stands for itself, as any unknown escape.
                p = appendRaw(p, end, out);
                // appendRaw has already added the character and `ch` was not set, so the shared
                // append below must be skipped.
                continue;
            }
            // Also undoes the escapes of the backslash and of the quotes, which escape writes as a
            // backslash and the character itself.
            ch = char16_t(static_cast<unsigned char>(*p));
            ++p;
            break;
        }
        if (out)
            out->append(QChar(ch));
    }
    return nullptr;
}

// escape tests two characters; a value line has a single delimiter, so it stands here twice.
static const char kQuotes[2] = {'"', '"'};

QByteArray valueLine(const QString& name, const Value& value)
{
    QByteArray line;
    if (name.isEmpty()) {
        line = "@=";
    } else {
        line = '"' + escape(name, kQuotes) + "\"=";
    }
    const auto& d = value.data;
    // Only a properly terminated string is written as text.
    const bool asText = (value.type == TypeSz || value.type == TypeExpandSz || value.type == TypeMultiSz)
        && d.size() >= 2 && d.size() % 2 == 0 && d.at(d.size() - 1) == 0 && d.at(d.size() - 2) == 0;
    // Odd-length, empty or unterminated strings go this way too, because the quoted form implies a
    // terminator that they do not have.
    if (!asText)
        return line + dataText(value, line.size(), 76);
    // Plain REG_SZ carries no prefix; REG_EXPAND_SZ gets str(2): and REG_MULTI_SZ gets str(7):.
    if (value.type != TypeSz)
        line += "str(" + QByteArray::number(value.type, 16) + "):";
    const qsizetype units = d.size() / 2;
    QString text;
    // Only the final zero unit is dropped. Inner zeros stay and are escaped: a REG_MULTI_SZ of 61
    // 00 00 00 00 00 has three units, of which "a" and one zero are written, as "a\0".
    text.resize(units - 1);
    const auto* b = reinterpret_cast<const unsigned char*>(d.constData());
    for (qsizetype i = 0; i + 1 < units; ++i)
        text[i] = QChar(char16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    return line + '"' + escape(text, kQuotes) + '"';
}

QString foldCase(const QString& s)
{
    // Unit by unit, as wineserver compares names: the simple uppercase of each
    // UTF-16 unit, from a table that keeps only the mappings that lowercase
    // back to the same unit. So the Kelvin sign, long s, micro sign, final
    // sigma and the titlecase digraphs stay apart from k, s, mu, sigma and the
    // small digraphs; a lone surrogate stays itself.
    QString out(s.size(), Qt::Uninitialized);
    const QChar* in = s.constData();
    QChar* o = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = in[i].unicode();
        if (c < 0x80) {
            o[i] = QChar(c >= 'a' && c <= 'z' ? char16_t(c - 32) : c);
        } else if (QChar::isSurrogate(c)) {
            o[i] = QChar(c);
        } else {
            // Qt leaves a letter whose full uppercase has two characters as it
            // is; its simple uppercase is then its titlecase (U+1F80 -> U+1F88).
            char32_t up = QChar::toUpper(char32_t(c));
            if (up == c)
                up = QChar::toTitleCase(char32_t(c));
            // The way back must give the same unit. U+00E9 becomes U+00C9, which lowercases to
            // U+00E9 again, so it is folded. U+00B5 becomes U+039C, whose lowercase is U+03BC, so
            // it is kept.
            o[i] = QChar(up != c && up <= 0xffff && QChar::toLower(up) == c ? char16_t(up) : c);
        }
    }
    return out;
}

// FILETIME counts steps of 100 ns from 1601, so seconds are multiplied by ten million and moved by
// the distance to 1970. Times before 1970 work as well: the unsigned product wraps, and adding the
// offset wraps it back.
quint64 fileTimeOf(qint64 unixSeconds) { return quint64(unixSeconds) * 10000000ull + 116444736000000000ull; }

} // namespace platform::reg
