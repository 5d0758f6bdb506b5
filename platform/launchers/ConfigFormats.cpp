/*
 * Parses launcher settings held in memory into two shapes: flat maps of text values, and trees of
 * VdfEntry. The YAML reader goes over the lines once, with a stack of enclosing keys that gives a
 * value its path and a pending scalar that later lines may extend. Both VDF readers are recursive:
 * block() reads entries until its level ends and calls itself for a nested one, sharing position
 * and error text through the reader object. These three return either a whole result or nothing,
 * with the reason in `error` if the caller passed one. The KEY=VALUE and INI readers have no
 * failure result and skip lines they cannot use.
 */
#include "platform/launchers/ConfigFormats.h"

#include <QStringList>
#include <QtEndian>

namespace platform::launchers {

namespace {

// A mapping key on the path to the line being read, or a list item, below
// which nothing is kept.
struct Frame {
    int indent = 0;
    QString key;
    // Set by a list item and inherited by the keys nested in it, so that one item hides its whole
    // subtree.
    bool opaque = false;
};

// A scalar that may go on over the next lines.
struct Pending {
    enum Kind { None, Plain, Double, Single } kind = None;
    // The indentation of the key's own line; a plain scalar goes on only over lines indented
    // deeper than this.
    int indent = 0;
    QString path; // empty below a list item: read, never kept
    // For a quoted scalar, the raw text with its opening quote, since closingQuote() and unquote()
    // both need it.
    QString text;
};

// Where the quoted scalar that starts `text` ends (the index of its closing
// quote), or -1 while it is open.
qsizetype closingQuote(const QString& text)
{
    // Needs a text that is not empty and starts with its quote.
    const QChar quote = text.at(0);
    for (qsizetype i = 1; i < text.size(); ++i) {
        // In double quotes a backslash shields the next character, so \" does not close the
        // scalar.
        if (quote == u'"' && text.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (text.at(i) == quote) {
            // In single quotes a doubled quote stands for one and does not close: 'it''s' closes
            // at index 6, not at 3.
            if (quote == u'\'' && i + 1 < text.size() && text.at(i + 1) == u'\'') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return -1;
}

// The value of the quoted scalar that starts `text`, where `close` is the index closingQuote()
// gave. Single quotes know one escape, the doubled quote; double quotes take the backslash escapes
// below.
QString unquote(const QString& text, qsizetype close)
{
    const QString body = text.mid(1, close - 1);
    if (text.at(0) == u'\'')
        return QString(body).replace(QStringLiteral("''"), QStringLiteral("'"));
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // A backslash with nothing after it is kept as it stands, which also keeps the read of the
        // next character in range.
        if (c != u'\\' || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '0':
            out += QChar(0);
            break;
        case 'x':
        case 'u':
        case 'U': {
            const int digits = e == u'x' ? 2 : e == u'u' ? 4 : 8;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            if (ok) {
                // Goes through UCS-4 because a code above U+FFFF takes two QChars.
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                // `i` is on the escape's letter; this moves it to the last digit and the loop
                // steps past it. In \x41 the two digits are consumed and "A" comes out.
                i += digits;
            }
            break;
        }
        default:
            out += e; // \\, \", \/, "\ " and the rest stand for themselves
        }
    }
    return out;
}

// A plain scalar ends where a comment starts (" #").
QString plainValue(const QString& value)
{
    // The space is part of the test: "wine # old" gives "wine", while "a#b" is kept whole.
    const qsizetype hash = value.indexOf(QStringLiteral(" #"));
    return (hash < 0 ? value : value.left(hash)).trimmed();
}

// Whether a flow collection goes on after this line: brackets outside quotes are counted up and
// down. `{a: [1, 2]` ends at depth 1 and is open; `["]"]` ends at 0, its quoted bracket not
// counted.
bool flowIsOpen(const QString& value)
{
    int depth = 0;
    bool quoted = false;
    QChar quote;
    for (const QChar c : value) {
        if (quoted) {
            quoted = c != quote;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quoted = true;
            quote = c;
        } else if (c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u'}' || c == u']') {
            --depth;
        }
    }
    return depth > 0;
}

} // namespace

// The order of the tests on a line matters: an open quote takes the line first, then blank lines
// and comments drop out, then a skipped body, then the continuation of a plain scalar; what is
// left must be a marker, a list item or a key. A key given twice keeps its last value.
std::optional<QHash<QString, QString>> readYamlScalars(const QByteArray& bytes, QString* error)
{
    QHash<QString, QString> out;
    std::vector<Frame> stack;
    Pending pending;
    // The indentation of the key whose block scalar or open flow collection is being passed over;
    // -1 when nothing is.
    int skipDeeperThan = -1;
    const auto fail = [&](int line, const QString& why) -> std::optional<QHash<QString, QString>> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return std::nullopt;
    };
    // Ends a plain scalar, whose extent is known only once a line that does not continue it, or
    // the end of the text, is reached.
    const auto finish = [&] {
        if (pending.kind == Pending::Plain && !pending.path.isEmpty())
            out.insert(pending.path, pending.text);
        pending = {};
    };
    // Stores the scalar and clears `pending` if its quote is closed; otherwise leaves `pending`
    // open for the next line. `text` may be pending.text itself, so it must be used before the
    // reset.
    const auto takeQuoted = [&](const QString& text) {
        const qsizetype close = closingQuote(text);
        if (close < 0)
            return false;
        if (!pending.path.isEmpty())
            out.insert(pending.path, unquote(text, close));
        pending = {};
        return true;
    };

    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const int number = n + 1;
        // Comes before the other tests because a line inside quotes may look like a comment, a key
        // or a list item.
        if (pending.kind == Pending::Double || pending.kind == Pending::Single) {
            // A line break inside quotes folds to a space, unless escaped.
            if (pending.kind == Pending::Double && pending.text.endsWith(u'\\'))
                pending.text.chop(1);
            else
                pending.text += u' ';
            pending.text += line.trimmed();
            takeQuoted(pending.text);
            continue;
        }
        int indent = 0;
        while (indent < line.size() && line.at(indent) == u' ')
            ++indent;
        const QString rest = line.mid(indent);
        // Such lines change no state, so a pending plain scalar or a skipped body carries on past
        // them.
        if (rest.isEmpty() || rest.startsWith(u'#'))
            continue;
        if (rest.startsWith(u'\t'))
            return fail(number, QStringLiteral("a tab in the indentation"));
        if (skipDeeperThan >= 0) {
            // With the key at indentation 2, lines at 3 or more are dropped; the first one at 2 or
            // less ends the skip and is read as usual.
            if (indent > skipDeeperThan)
                continue;
            skipDeeperThan = -1;
        }
        if (pending.kind == Pending::Plain) {
            // "name: Foo" followed by a deeper "Bar" gives "Foo Bar", even if the deeper line
            // looks like a key.
            if (indent > pending.indent) {
                pending.text += u' ' + plainValue(rest);
                continue;
            }
            finish();
        }
        if (indent == 0
            && (rest == QLatin1String("---") || rest.startsWith(QLatin1String("--- "))
                || rest == QLatin1String("..."))) {
            // A document marker ends all open mappings. Values already read stay in the map, so a
            // later document adds to them or replaces them.
            stack.clear();
            continue;
        }
        if (rest == QLatin1String("-") || rest.startsWith(QLatin1String("- "))) {
            // A sequence may stand at its key's own indentation (PyYAML writes
            // it so): only deeper frames and earlier items end here.
            while (!stack.empty()
                   && (stack.back().indent > indent || (stack.back().indent == indent && stack.back().opaque)))
                stack.pop_back();
            // The text after the dash is not read. Keys on deeper lines find this frame on top of
            // the stack and become opaque in turn.
            stack.push_back({indent, QString(), true});
            continue;
        }
        // Leaves only the keys this line is nested in, all indented less than it; a sibling or a
        // finished list at the same indentation goes.
        while (!stack.empty() && stack.back().indent >= indent)
            stack.pop_back();

        QString key;
        QString value;
        if (rest.startsWith(u'"') || rest.startsWith(u'\'')) {
            const qsizetype close = closingQuote(rest);
            const QString after = close < 0 ? QString() : rest.mid(close + 1).trimmed();
            // The colon must end the line or be followed by a space, as for plain keys below.
            if (close < 0 || !after.startsWith(u':') || (after.size() > 1 && after.at(1) != u' '))
                return fail(number, QStringLiteral("neither a key nor a list item"));
            key = unquote(rest, close);
            value = after.mid(1).trimmed();
        } else {
            // The separator is the first colon that ends the line or has a space after it: "a:b:
            // c" gives the key "a:b" and the value "c".
            qsizetype colon = -1;
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest.at(i) == u':' && (i + 1 == rest.size() || rest.at(i + 1) == u' ')) {
                    colon = i;
                    break;
                }
            // Covers both no separator (-1) and an empty key (0).
            if (colon <= 0 || rest.startsWith(u'{') || rest.startsWith(u'['))
                return fail(number, QStringLiteral("neither a key nor a list item"));
            key = rest.left(colon).trimmed();
            value = rest.mid(colon + 1).trimmed();
        }
        const bool opaque = !stack.empty() && stack.back().opaque;
        // Stays empty below a list item, which tells finish() and takeQuoted() to drop the value.
        QString path;
        if (!opaque) {
            QStringList keys;
            for (const Frame& f : stack)
                keys << f.key;
            keys << key;
            path = keys.join(u'.');
        }
        // Pushed before the value is looked at, since a key without one may be the parent of the
        // lines that follow.
        stack.push_back({indent, key, opaque});
        // Such a key gets no entry in the map, so a caller cannot tell it from an absent one.
        if (value.isEmpty() || value.startsWith(u'#'))
            continue;
        if (value.startsWith(u'|') || value.startsWith(u'>')) {
            skipDeeperThan = indent;
            continue;
        }
        if (value.startsWith(u'{') || value.startsWith(u'[')) {
            // A collection closed on its own line needs no skip; the next line is read normally.
            if (flowIsOpen(value))
                skipDeeperThan = indent;
            continue;
        }
        pending.indent = indent;
        pending.path = path;
        if (value.startsWith(u'"') || value.startsWith(u'\'')) {
            pending.kind = value.startsWith(u'"') ? Pending::Double : Pending::Single;
            pending.text = value;
            // If the quote closes here the scalar is stored at once and anything after it, such as
            // a comment, is ignored; if not, the next lines are added to it.
            takeQuoted(value);
        } else {
            pending.kind = Pending::Plain;
            pending.text = plainValue(value);
        }
    }
    if (pending.kind == Pending::Double || pending.kind == Pending::Single)
        return fail(lines.size(), QStringLiteral("a quote still open at the end of the file"));
    // No further line will end a plain scalar on the last one, so it is stored here.
    finish();
    return out;
}

// The pointer leads into `children`: it holds only while this entry lives and that vector is not
// changed.
const VdfEntry* VdfEntry::child(const QString& name) const
{
    for (const VdfEntry& c : children)
        if (c.key.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace {

// A default token is End, which is what next() returns once the text is used up. `line` is where
// the token starts.
struct VdfToken {
    enum Kind { End, Open, Close, Text } kind = End;
    QString text;
    int line = 0;
};

class VdfReader {
public:
    explicit VdfReader(const QByteArray& bytes) : text_(QString::fromUtf8(bytes)) {}

    // Reads key and value pairs into `into` until this level ends: at the closing brace, which the
    // nested call consumes itself, or at the top with the text. `"a" { "b" "1" }` gives one block
    // entry holding one child.
    bool block(std::vector<VdfEntry>& into, int depth)
    {
        for (;;) {
            VdfToken key = next();
            // Must come before the look at `kind`: a string left open also comes back as a Text
            // token, and only error_ tells it apart.
            if (!error_.isEmpty())
                return false;
            if (key.kind == VdfToken::End) {
                if (depth > 0)
                    return fail(key.line, QStringLiteral("a block still open at the end of the file"));
                return true;
            }
            if (key.kind == VdfToken::Close) {
                if (depth == 0)
                    return fail(key.line, QStringLiteral("a closing brace without an opening one"));
                return true;
            }
            if (key.kind == VdfToken::Open)
                return fail(key.line, QStringLiteral("an opening brace without a key"));
            VdfEntry entry;
            entry.key = key.text;
            const VdfToken value = next();
            if (!error_.isEmpty())
                return false;
            if (value.kind == VdfToken::Text) {
                entry.value = value.text;
            } else if (value.kind == VdfToken::Open) {
                entry.block = true;
                if (!block(entry.children, depth + 1))
                    return false;
            } else {
                return fail(value.line, QStringLiteral("key \"%1\" without a value").arg(key.text));
            }
            // Keys given twice are both kept, in file order.
            into.push_back(std::move(entry));
        }
    }

    QString error_;

private:
    bool fail(int line, const QString& why)
    {
        error_ = QStringLiteral("line %1: %2").arg(line).arg(why);
        return false;
    }

    VdfToken next()
    {
        // Loops because a comment may be followed by more blanks and further comments.
        for (;;) {
            while (pos_ < text_.size() && text_.at(pos_).isSpace()) {
                if (text_.at(pos_) == u'\n')
                    ++line_;
                ++pos_;
            }
            if (text_.mid(pos_, 2) == QLatin1String("//")) {
                while (pos_ < text_.size() && text_.at(pos_) != u'\n')
                    ++pos_;
                continue;
            }
            break;
        }
        VdfToken t;
        t.line = line_;
        if (pos_ >= text_.size())
            return t;
        const QChar c = text_.at(pos_);
        if (c == u'{' || c == u'}') {
            ++pos_;
            t.kind = c == u'{' ? VdfToken::Open : VdfToken::Close;
            return t;
        }
        t.kind = VdfToken::Text;
        // A bare word ends at a blank, a brace or a quote, none of which it consumes; escapes are
        // not read in it.
        if (c != u'"') {
            while (pos_ < text_.size() && !text_.at(pos_).isSpace() && text_.at(pos_) != u'{' && text_.at(pos_) != u'}'
                   && text_.at(pos_) != u'"')
                t.text += text_.at(pos_++);
            return t;
        }
        for (++pos_; pos_ < text_.size(); ++pos_) {
            const QChar d = text_.at(pos_);
            if (d == u'"') {
                ++pos_;
                return t;
            }
            // Strings may span lines, and their breaks count towards the line numbers in later
            // errors.
            if (d == u'\n')
                ++line_;
            if (d == u'\\' && pos_ + 1 < text_.size()) {
                const QChar e = text_.at(++pos_);
                // Other escaped characters stand for themselves: C:\\Games in the file gives
                // C:\Games.
                t.text += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
                continue;
            }
            t.text += d;
        }
        // Names the line of the opening quote, as the text's end would not help to find it.
        fail(t.line, QStringLiteral("a string still open"));
        return t;
    }

    QString text_;
    qsizetype pos_ = 0;
    int line_ = 1;
};

} // namespace

std::optional<std::vector<VdfEntry>> readVdf(const QByteArray& bytes, QString* error)
{
    VdfReader reader(bytes);
    std::vector<VdfEntry> top;
    // Entries read before an error are dropped with `top`, so a caller never gets half a file.
    if (!reader.block(top, 0)) {
        if (error)
            *error = reader.error_;
        return std::nullopt;
    }
    return top;
}

QHash<QString, QString> readKeyValueLines(const QByteArray& bytes)
{
    QHash<QString, QString> out;
    for (QString line : QString::fromUtf8(bytes).split(u'\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Skips both a line without '=' (-1) and one with an empty key (0).
        if (eq <= 0 || line.startsWith(u'#'))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // The length test keeps a lone quote from counting as its own pair. One matching pair is
        // removed, and nothing inside it is unescaped.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        out.insert(line.left(eq).trimmed(), value);
    }
    return out;
}

namespace {

// An entry is a type byte, a name ended by a zero byte, then a value whose form depends on the
// type. The reader keeps a reference to the bytes, so they must outlive it.
class BinaryVdfReader {
public:
    explicit BinaryVdfReader(const QByteArray& bytes) : bytes_(bytes) {}

    // Entries until an end byte (0x08) or, at the top, the end of the bytes.
    bool block(std::vector<VdfEntry>& out, int depth)
    {
        // Bounds the recursion, whose depth the input decides. The top level is 0, so a block at
        // depth 33 is refused.
        if (depth > 32)
            return fail(QStringLiteral("blocks nested more than 32 deep"));
        while (pos_ < bytes_.size()) {
            const auto type = quint8(bytes_.at(pos_++));
            // The end byte has no name after it, so it is tested before one is read.
            if (type == 0x08)
                return true;
            VdfEntry entry;
            if (!cString(entry.key))
                return false;
            switch (type) {
            case 0x00:
                entry.block = true;
                if (!block(entry.children, depth + 1))
                    return false;
                break;
            case 0x01:
                if (!cString(entry.value))
                    return false;
                break;
            case 0x02: // int32
            case 0x04: // pointer
            case 0x06: // colour
                if (!fixed(4))
                    return false;
                // fixed() has already moved past the number, hence the step back of 4. The bytes
                // 01 00 00 80 give "2147483649", the same unsigned form shortcutAppId() returns.
                entry.value = QString::number(qFromLittleEndian<quint32>(bytes_.constData() + pos_ - 4));
                break;
            case 0x03: // float32
                if (!fixed(4))
                    return false;
                entry.value = QString::number(qFromLittleEndian<float>(bytes_.constData() + pos_ - 4));
                break;
            case 0x07: // uint64
                if (!fixed(8))
                    return false;
                entry.value = QString::number(qFromLittleEndian<quint64>(bytes_.constData() + pos_ - 8));
                break;
            case 0x0A: // int64
                if (!fixed(8))
                    return false;
                entry.value = QString::number(qFromLittleEndian<qint64>(bytes_.constData() + pos_ - 8));
                break;
            default:
                return fail(QStringLiteral("unknown type byte 0x%1 at byte %2")
                                .arg(type, 2, 16, QLatin1Char('0'))
                                .arg(pos_ - 1));
            }
            out.push_back(std::move(entry));
        }
        // Only the top level may end with the bytes; a nested block needs its own end byte.
        if (depth > 0)
            return fail(QStringLiteral("a block left open at the end"));
        return true;
    }

    QString error_;

private:
    bool fail(const QString& why)
    {
        error_ = why;
        return false;
    }
    // Reads up to the next zero byte and leaves pos_ just after it; an empty string is valid.
    bool cString(QString& out)
    {
        const qsizetype end = bytes_.indexOf('\0', pos_);
        if (end < 0)
            return fail(QStringLiteral("a string from byte %1 runs past the end").arg(pos_));
        out = QString::fromUtf8(bytes_.constData() + pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }
    // Checks that `n` bytes remain and steps over them; the caller then reads them behind pos_.
    bool fixed(qsizetype n)
    {
        if (bytes_.size() - pos_ < n)
            return fail(QStringLiteral("a number at byte %1 runs past the end").arg(pos_));
        pos_ += n;
        return true;
    }

    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

} // namespace

std::optional<std::vector<VdfEntry>> readBinaryVdf(const QByteArray& bytes, QString* error)
{
    BinaryVdfReader reader(bytes);
    std::vector<VdfEntry> top;
    if (!reader.block(top, 0)) {
        if (error)
            *error = reader.error_;
        return std::nullopt;
    }
    return top;
}

// Target and name are joined with nothing between them, and must be passed exactly as the shortcut
// stores them: a single different byte, even a quote around the target, gives another id.
quint32 shortcutAppId(const QString& exe, const QString& appName)
{
    // CRC-32 (IEEE 802.3, reflected), as zlib.crc32 computes it.
    const QByteArray data = exe.toUtf8() + appName.toUtf8();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The inversion is the CRC's last step. With both texts empty the CRC is 0 and the result
    // 2147483648, the top bit alone.
    return ~crc | 0x80000000u;
}

QHash<QString, QString> readIniValues(const QByteArray& text)
{
    QHash<QString, QString> out;
    // Empty until the first header, so a key above it is stored as ".key".
    QString section;
    for (QString line : QString::fromUtf8(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        qsizetype sep = line.indexOf(u'=');
        const qsizetype colon = line.indexOf(u':');
        // The earlier separator wins: "dir: /a=b" splits at the colon, "dir = C:\x" at the equals
        // sign.
        if (sep < 0 || (colon >= 0 && colon < sep))
            sep = colon;
        if (sep <= 0)
            continue;
        // The section keeps its case and only the key is lowered: "Runner_Dir = /x" under [lutris]
        // is stored as "lutris.runner_dir". A repeated key keeps its last value.
        out.insert(section + u'.' + line.left(sep).trimmed().toLower(), line.mid(sep + 1).trimmed());
    }
    return out;
}

} // namespace platform::launchers
