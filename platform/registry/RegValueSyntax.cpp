/*
 * Reads and writes the part of a registry value after the equals sign when it is not quoted text:
 * a `dword:` number or a list of hexadecimal bytes. One template does the reading for both raw
 * file bytes and decoded script text; small helpers move an index along the line, and the public
 * overloads only choose the view type. The dialect decides where comments, blank lines and an
 * early end are accepted. When a list continues, the reader asks the caller's LineSource for the
 * next line and counts it.
 */
#include "platform/registry/RegValueSyntax.h"

#include "platform/core/TextLanguage.h"

#include <cstring>

namespace platform::reg {

namespace {

// The cast keeps a byte above 127 positive: 0xc3 becomes 195 instead of a sign-extended value.
char32_t code(char c) { return static_cast<unsigned char>(c); }
char32_t code(QChar c) { return c.unicode(); }

// `word` at `i`, exactly; moves past it.
template <typename View>
bool takeWord(View s, qsizetype& i, const char* word)
{
    const auto len = qsizetype(std::strlen(word));
    if (s.size() - i < len)
        return false;
    for (qsizetype k = 0; k < len; ++k)
        if (code(s[i + k]) != char32_t(word[k]))
            return false;
    i += len;
    return true;
}

// Hex digits at `i`, as many as there are; moves past them.
template <typename View>
int takeDigits(View s, qsizetype& i, uint32_t& value)
{
    int digits = 0;
    value = 0;
    for (; i < s.size() && hexDigit(code(s[i])) >= 0; ++i, ++digits)
        value = value * 16 + uint32_t(hexDigit(code(s[i])));
    return digits;
}

template <typename View>
qsizetype skipBlanks(View s, qsizetype i)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return i;
}

template <typename View>
bool endsLineAt(View s, qsizetype i, Dialect dialect)
{
    i = skipBlanks(s, i);
    return i == s.size() || (dialect == Dialect::RegScript && code(s[i]) == ';');
}

template <typename View>
DataRead read(View s, LineSource<View>& more, Dialect dialect, Value* out)
{
    const bool script = dialect == Dialect::RegScript;
    DataRead r;
    auto fail = [&r](const QString& why) {
        r.error = why;
        return r;
    };
    qsizetype i = 0;
    uint32_t number = 0;
    // Keywords are lower case in both texts (regedit compares them exactly).
    if (takeWord(s, i, "dword:")) {
        if (script)
            i = skipBlanks(s, i); // regedit takes `dword: 1`
        const int digits = takeDigits(s, i, number);
        if (!digits || digits > 8 || !endsLineAt(s, i, dialect))
            return fail(say(QStringLiteral("nombre « dword: » illisible"), QStringLiteral("a bad \"dword:\" number")));
        // The eight digits cover all 32 bits, so `dword:ffffffff` is stored as -1.
        if (out)
            *out = Value::dword(int32_t(number));
        return r;
    }
    if (!takeWord(s, i, "hex"))
        return fail(say(QStringLiteral("type de données inconnu"), QStringLiteral("an unknown data type")));
    uint32_t type = TypeBinary;
    if (i < s.size() && code(s[i]) == '(') {
        ++i;
        const int digits = takeDigits(s, i, number);
        if (!digits || digits > 8 || i >= s.size() || code(s[i]) != ')')
            return fail(say(QStringLiteral("type « hex(…) » illisible"), QStringLiteral("a bad \"hex(...)\" type")));
        ++i;
        type = number;
    }
    if (i >= s.size() || code(s[i]) != ':')
        return fail(say(QStringLiteral("« : » attendu après « hex »"), QStringLiteral("\":\" expected after \"hex\"")));
    ++i;
    if (out) {
        out->type = type;
        out->data.clear();
    }
    // Each pass takes one byte or one continuation. The end is tested at the top, so an empty list
    // and a trailing comma are both accepted.
    for (;;) {
        i = skipBlanks(s, i);
        if (i >= s.size() || (script && code(s[i]) == ';'))
            return r;
        if (code(s[i]) == '\\') {
            if (!endsLineAt(s, i + 1, dialect))
                return fail(say(QStringLiteral("suite de ligne illisible"), QStringLiteral("a bad line continuation")));
            // regedit skips blank and comment lines inside a continued list,
            // and ends the list at the end of the script.
            bool more_ = false;
            // `next` replaces `s` itself, so `i` is stale until it is reset below. Skipped blank
            // and comment lines count in `r.lines` too; a registry file takes the very next line
            // whatever it holds.
            while ((more_ = more.next(s))) {
                ++r.lines;
                if (!script || !endsLineAt(s, 0, dialect))
                    break;
            }
            if (!more_) {
                if (script)
                    return r;
                return fail(
                    say(QStringLiteral("suite de ligne manquante"), QStringLiteral("a line continuation missing")));
            }
            i = 0;
            continue;
        }
        const int hi = hexDigit(code(s[i++]));
        if (hi < 0)
            return fail(say(QStringLiteral("octet hexadécimal illisible"), QStringLiteral("a bad hexadecimal byte")));
        // One digit is enough for a byte: `1,2` gives 01 02. At most two are taken, so in `123`
        // the 3 is met where a comma is due and the list is refused.
        int byte = hi;
        if (i < s.size() && hexDigit(code(s[i])) >= 0)
            byte = byte * 16 + hexDigit(code(s[i++]));
        if (out)
            out->data.append(char(byte));
        // A comma, or the end of the list or of its line.
        i = skipBlanks(s, i);
        // A backslash may follow a byte without a comma; it is left in place for the next pass to
        // handle.
        if (i < s.size() && code(s[i]) == ',')
            ++i;
        else if (i < s.size() && code(s[i]) != '\\' && !(script && code(s[i]) == ';'))
            return fail(say(QStringLiteral("« , » attendue entre les octets"),
                            QStringLiteral("\",\" expected between the bytes")));
    }
}

} // namespace

DataRead readData(QByteArrayView data, LineSource<QByteArrayView>& more, Dialect dialect, Value* out)
{
    return read(data, more, dialect, out);
}

DataRead readData(QStringView data, LineSource<QStringView>& more, Dialect dialect, Value* out)
{
    return read(data, more, dialect, out);
}

bool endsLine(QByteArrayView rest, Dialect dialect) { return endsLineAt(rest, 0, dialect); }
bool endsLine(QStringView rest, Dialect dialect) { return endsLineAt(rest, 0, dialect); }

QByteArray dataText(const Value& value, qsizetype column, qsizetype wrapAt)
{
    const QByteArray& d = value.data;
    // The unsigned cast writes a negative number by its bits: -1 becomes `dword:ffffffff`. A DWORD
    // whose data is not four bytes goes out as a byte list and keeps its length.
    if (value.isDword())
        return "dword:" + QByteArray::number(uint32_t(value.dwordValue()), 16).rightJustified(8, '0');
    QByteArray text = value.type == TypeBinary ? QByteArray("hex:")
                                               : "hex(" + QByteArray::number(value.type, 16) + "):";
    qsizetype count = column + text.size();
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < d.size(); ++i) {
        const auto b = static_cast<unsigned char>(d.at(i));
        text += digits[b >> 4];
        text += digits[b & 15];
        count += 2;
        if (i < d.size() - 1) {
            text += ',';
            // The comma is counted before the test, and a break comes only after a comma, never
            // after the last byte. With `column` 0 and `wrapAt` 76, `hex:` and 24 bytes make 4 +
            // 72 = 76, which still fits; the 25th makes 79 and breaks the line. The count restarts
            // at 2 for the two blanks.
            if (++count > wrapAt && wrapAt > 0) {
                text += "\\\n  ";
                count = 2;
            }
        }
    }
    return text;
}

} // namespace platform::reg
