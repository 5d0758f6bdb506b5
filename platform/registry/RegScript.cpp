/*
 * Turns the bytes of a registry script into a list of operations, and a list of operations back
 * into a script. Reading decodes the bytes to text, checks the header on the first line, then
 * walks the lines: a key line sets the root and key that the value lines below it belong to. Data
 * other than quoted text goes to readData, which may take further lines through ScriptLines and so
 * moves the same line index the parse loop uses. The first line that cannot be read ends the parse
 * with its number and reason and no operations at all. Writing emits UTF-16LE with a BOM, a form
 * the reader recognises before it looks at the header.
 */
#include "platform/registry/RegScript.h"

#include "platform/core/TextLanguage.h"
#include "platform/registry/RegValueSyntax.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform::reg {

namespace {

// Windows-1252 for the bytes 0x80-0x9f; the rest is Latin-1. The five bytes
// that code page leaves undefined map to the control characters of the same
// number, as Windows converts them.
constexpr char16_t kCp1252High[32] = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                      0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
                                      0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                      0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};

// Maps each byte to one UTF-16 unit, so the text is as long as the input and no byte can fail. For
// example 0x80 takes table entry 0 and becomes U+20AC, 0x9f takes entry 31 and becomes U+0178,
// while 0xe9 lies outside the table and stays U+00E9.
QString fromCp1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b >= 0x80 && b < 0xa0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

// As regedit reads a script: UTF-16LE after its BOM, else the ANSI code page
// (cp1252 here), whatever the header says. A UTF-8 BOM is taken as UTF-8.
QString decodeText(const QByteArray& bytes, bool* ok, bool* utf16)
{
    *ok = true;
    *utf16 = false;
    if (bytes.startsWith("\xff\xfe")) {
        *utf16 = true;
        // Two-byte units after a two-byte BOM make an even total; an odd one means the last unit
        // is cut, and the whole script is refused rather than read short.
        if (bytes.size() % 2) {
            *ok = false;
            return {};
        }
        // Skips the two BOM bytes and counts units, not bytes: a file of 10 bytes holds 4 units.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xfe\xff")) {
        *ok = false; // big-endian UTF-16 is not a form regedit writes
        return {};
    }
    if (bytes.startsWith("\xef\xbb\xbf")) {
        // The three BOM bytes are cut off first, since the header is compared exactly. A malformed
        // sequence sets `ok` to false, so text with replacement characters is not parsed.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8(QByteArrayView(bytes).sliced(3));
        *ok = !utf8.hasError();
        return text;
    }
    return fromCp1252(bytes);
}

// The script's lines after a value's first one, for a byte list that goes on.
class ScriptLines final : public LineSource<QStringView> {
public:
    // Holds references, not copies: `index` is the caller's own loop variable, and both it and
    // `lines` must outlive this object.
    ScriptLines(const QStringList& lines, qsizetype& index) : lines_(lines), index_(index) {}
    bool next(QStringView& line) override
    {
        if (index_ + 1 >= lines_.size())
            return false;
        // Advancing the shared index marks the line as consumed, so the parse loop does not read
        // it again as a line of its own. A carriage return may still be at its end; readData takes
        // that for a blank.
        line = lines_[++index_];
        return true;
    }

private:
    const QStringList& lines_;
    qsizetype& index_;
};

// regedit's string escapes: \\ \" \n \r; `\0` is refused; any other
// backslash is dropped and the character after it kept.
enum class Quoted { Ok, Unterminated, BadEscape };

// Expects `i` just after the opening quote and leaves it just after the closing one, so the caller
// can check what follows. `out` is cleared first and holds a partial text unless the result is Ok.
Quoted readQuoted(QStringView line, qsizetype& i, QString& out)
{
    out.clear();
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            ++i;
            return Quoted::Ok;
        }
        // The character after a backslash is consumed here, so an escaped quote does not end the
        // text: `a\"b` gives a"b, and `a\qb` gives aqb. A backslash that is the last character of
        // the line has nothing to escape; it is kept, and the text ends as Unterminated.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar n = line[++i];
            if (n == QLatin1Char('0'))
                return Quoted::BadEscape;
            out += n == QLatin1Char('n') ? QChar(u'\n') : n == QLatin1Char('r') ? QChar(u'\r') : n;
            continue;
        }
        out += c;
    }
    return Quoted::Unterminated;
}

// hex(1), hex(2) and hex(7) data end in a zero, as regedit stores them; in
// an ANSI script (REGEDIT4) their bytes are cp1252 text.
void finishStringData(Value& v, bool ansi)
{
    if (v.type != TypeSz && v.type != TypeExpandSz && v.type != TypeMultiSz)
        return;
    if (ansi) {
        // The zero is added while the data is still single bytes, and widening then makes it a
        // full UTF-16 zero: the byte 41 becomes 41 00, then 41 00 00 00.
        if (v.data.isEmpty() || v.data.back() != 0)
            v.data.append('\0');
        const QString text = fromCp1252(v.data);
        v.data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return;
    }
    // An odd length is evened out first, so that the test below looks at a whole unit: 41 00 00
    // becomes 41 00 00 00 and needs nothing more, while 41 becomes 41 00 and then gets two zeros.
    if (v.data.size() % 2)
        v.data.append('\0');
    if (v.data.size() < 2 || v.data.at(v.data.size() - 1) != 0 || v.data.at(v.data.size() - 2) != 0)
        v.data.append(2, '\0');
}

} // namespace

RegScript parseRegScript(const QByteArray& bytes)
{
    RegScript r;
    bool decoded = false, utf16 = false;
    const QString text = decodeText(bytes, &decoded, &utf16);
    // Drops the operations gathered so far, so that a caller cannot apply the first half of a bad
    // script.
    auto fail = [&](int line, const QString& why) {
        r.ok = false;
        r.errorLine = line;
        r.error = why;
        r.ops.clear();
        return r;
    };
    if (!decoded)
        return fail(1, say(QStringLiteral("encodage illisible"), QStringLiteral("a bad encoding")));
    // Splitting on the line feed alone leaves a carriage return at the end of CRLF lines; the
    // header is trimmed and the loop below chops it from the others.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return fail(1, say(QStringLiteral("fichier vide"), QStringLiteral("an empty file")));
    const QString header = QStringView(lines.first()).trimmed().toString();
    if (header != QLatin1String("REGEDIT4") && header != QLatin1String("Windows Registry Editor Version 5.00"))
        return fail(1, say(QStringLiteral("en-tête de script inconnu"), QStringLiteral("an unknown script header")));
    // regedit takes the bytes of string data as ANSI text where the script
    // itself is; we keep version 5 data as UTF-16 even in a script without
    // BOM, since reading it as ANSI would garble every such value.
    const bool ansi = header == QLatin1String("REGEDIT4") && !utf16;

    bool haveKey = false;
    QString rootName, key;
    for (qsizetype li = 1; li < lines.size(); ++li) {
        const int lineNo = int(li + 1);
        QString line = lines[li];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView t = QStringView(line).trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            // The name ends at the last `]`, as regedit reads it; after it we
            // take a comment, but not text that regedit would drop unseen.
            const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
            if (close < 0)
                return fail(lineNo,
                            say(QStringLiteral("ligne de clé sans « ] »"), QStringLiteral("a key line without \"]\"")));
            if (!endsLine(t.mid(close + 1), Dialect::RegScript))
                return fail(
                    lineNo,
                    say(QStringLiteral("texte après le nom de clé"), QStringLiteral("text after the key name")));
            // For `[-HKEY_CURRENT_USER\A\B]` the inner text is `-HKEY_CURRENT_USER\A\B`; the minus
            // makes it a deletion, the part before the first backslash is the root, and `A\B` is
            // the key.
            QStringView inner = t.mid(1, close - 1);
            const bool del = inner.startsWith(QLatin1Char('-'));
            if (del)
                inner = inner.mid(1);
            const qsizetype slash = inner.indexOf(QLatin1Char('\\'));
            const QString root = (slash < 0 ? inner : inner.left(slash)).toString();
            QString rest = slash < 0 ? QString() : inner.mid(slash + 1).toString();
            // Trailing backslashes go before the check for doubled ones, so `A\B\\` is taken as
            // `A\B` while `A\\B` is refused.
            while (rest.endsWith(QLatin1Char('\\')))
                rest.chop(1);
            if (root.isEmpty() || rest.contains(QLatin1String("\\\\")))
                return fail(lineNo, say(QStringLiteral("nom de clé illisible"), QStringLiteral("a bad key name")));
            ScriptOp op;
            op.kind = del ? ScriptOp::DeleteKey : ScriptOp::CreateKey;
            op.rootName = root;
            op.key = rest;
            // Tested after the trailing backslashes are gone, so `[-HKEY_CURRENT_USER\]` is
            // refused as well.
            if (del && rest.isEmpty())
                return fail(
                    lineNo,
                    say(QStringLiteral("une racine ne se supprime pas"), QStringLiteral("a root cannot be deleted")));
            op.line = lineNo;
            op.source = t.toString();
            r.ops.push_back(op);
            // A deleted key takes no values: a value line after `[-...]` is an error until another
            // key line opens a key.
            haveKey = !del;
            rootName = root;
            key = rest;
            continue;
        }
        if (!t.startsWith(QLatin1Char('"')) && !t.startsWith(QLatin1Char('@')))
            return fail(lineNo, say(QStringLiteral("ligne illisible"), QStringLiteral("a bad line")));
        if (!haveKey)
            return fail(lineNo,
                        say(QStringLiteral("valeur hors de toute clé"), QStringLiteral("a value outside any key")));
        ScriptOp op;
        op.rootName = rootName;
        op.key = key;
        op.line = lineNo;
        op.source = t.toString();
        qsizetype i = 0;
        // `@` leaves `op.name` empty, which stands for the default value; a quoted empty name ends
        // up the same.
        if (t.startsWith(QLatin1Char('@'))) {
            i = 1;
        } else {
            i = 1;
            const Quoted q = readQuoted(t, i, op.name);
            if (q == Quoted::BadEscape)
                return fail(
                    lineNo,
                    say(QStringLiteral("« \\0 » dans un nom de valeur"), QStringLiteral("\"\\0\" in a value name")));
            if (q != Quoted::Ok)
                return fail(lineNo,
                            say(QStringLiteral("nom de valeur sans guillemet fermant"),
                                QStringLiteral("a value name without its closing quote")));
        }
        while (i < t.size() && t[i].isSpace())
            ++i;
        if (i >= t.size() || t[i] != QLatin1Char('='))
            return fail(
                lineNo,
                say(QStringLiteral("« = » attendu après le nom"), QStringLiteral("\"=\" expected after the name")));
        ++i;
        while (i < t.size() && t[i].isSpace())
            ++i;
        QStringView data = t.mid(i);
        // The minus must stand alone, with at most blanks or a comment after it. Something like
        // `-1` falls through to readData and is refused as an unknown type.
        if (data.startsWith(QLatin1Char('-')) && endsLine(data.mid(1), Dialect::RegScript)) {
            op.kind = ScriptOp::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype j = 1;
            QString s;
            if (readQuoted(data, j, s) != Quoted::Ok || !endsLine(data.mid(j), Dialect::RegScript))
                return fail(lineNo, say(QStringLiteral("texte illisible"), QStringLiteral("a bad text")));
            op.kind = ScriptOp::SetValue;
            op.value = Value::string(s);
        } else {
            // Passing `li` by reference lets a continued list move the loop on. An error in a
            // later line of the list is still reported at `lineNo`, the line where the value
            // starts.
            ScriptLines more(lines, li);
            const DataRead read = readData(data, more, Dialect::RegScript, &op.value);
            if (!read)
                return fail(lineNo, read.error);
            finishStringData(op.value, ansi);
            op.kind = ScriptOp::SetValue;
        }
        r.ops.push_back(op);
    }
    r.ok = true;
    return r;
}

// Writes the key line anew for each operation, even when the key repeats, so every value stands
// under its own key and the order of the operations is kept. CreateKey and DeleteKey need nothing
// beyond that line.
QByteArray writeRegScript(const std::vector<ScriptOp>& ops)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
    // regedit's escapes; a line feed or carriage return would otherwise end
    // the line and lose the value.
    auto quoted = [](QString name) {
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        return QLatin1Char('"') + name + QLatin1Char('"');
    };
    for (const ScriptOp& op : ops) {
        const QString key = op.key.isEmpty() ? op.rootName : op.rootName + QLatin1Char('\\') + op.key;
        text +=
            QStringLiteral("\r\n[%1%2]\r\n").arg(op.kind == ScriptOp::DeleteKey ? QStringLiteral("-") : QString(), key);
        if (op.kind != ScriptOp::SetValue && op.kind != ScriptOp::DeleteValue)
            continue;
        // An empty name is written as `@`, the form the parser reads back as the default value.
        // dataText is called without a wrap column, so a value stays on one line whatever its
        // length.
        text += op.name.isEmpty() ? QStringLiteral("@") : quoted(op.name);
        if (op.kind == ScriptOp::DeleteValue)
            text += QStringLiteral("=-\r\n");
        else
            text += QLatin1Char('=') + QString::fromLatin1(dataText(op.value)) + QStringLiteral("\r\n");
    }
    // Without this BOM parseRegScript would take the bytes for cp1252 text and refuse the header.
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace platform::reg
