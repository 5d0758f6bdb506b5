/*
 * Turns the bytes of launcher settings into lookup tables and trees, with three independent
 * readers. The YAML reader goes line by line and keeps a stack of the keys above the current line,
 * plus at most one scalar that may still continue. The VDF reader splits the text into tokens and
 * descends one call per nested block. Both give up on the first error with a line number, while
 * the KEY=VALUE reader passes over what it doesn't understand.
 */
#include "platform/launchers/ConfigFormats.h"

#include <QStringList>

namespace platform::launchers {

namespace {

// A mapping key on the path to the line being read, or a list item, below
// which nothing is kept.
struct Frame {
    int indent = 0;
    QString key;
    // Inherited by the frames pushed above this one, so a key at any depth below a list item is
    // read without being kept.
    bool opaque = false;
};

// A scalar that may go on over the next lines.
struct Pending {
    enum Kind { None, Plain, Double, Single } kind = None;
    // The indentation of the key. A plain scalar continues only on lines indented deeper than
    // this.
    int indent = 0;
    QString path; // empty below a list item: read, never kept
    QString text;
};

// Where the quoted scalar that starts `text` ends (the index of its closing
// quote), or -1 while it is open.
qsizetype closingQuote(const QString& text)
{
    // The text must not be empty, and its first character decides the rules: a backslash escapes
    // only inside double quotes, and a doubled quote stands for one only inside single quotes. For
    // 'it''s' the pair at 3 and 4 is stepped over and the result is 6.
    const QChar quote = text.at(0);
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (quote == u'"' && text.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (text.at(i) == quote) {
            if (quote == u'\'' && i + 1 < text.size() && text.at(i + 1) == u'\'') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return -1;
}

// Needs the index that closingQuote found for the same text. Single-quoted text only has its
// doubled quotes halved; double-quoted text has its backslash escapes replaced.
QString unquote(const QString& text, qsizetype close)
{
    const QString body = text.mid(1, close - 1);
    if (text.at(0) == u'\'')
        return QString(body).replace(QStringLiteral("''"), QStringLiteral("'"));
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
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
            // The letter fixes how many hex digits belong to the escape, so "\x41B" gives "AB" and
            // not one character made from 41B.
            const int digits = e == u'x' ? 2 : e == u'u' ? 4 : 8;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            if (ok) {
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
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
    // The space is required: "a#b" is kept whole, while "a #b" gives "a".
    const qsizetype hash = value.indexOf(QStringLiteral(" #"));
    return (hash < 0 ? value : value.left(hash)).trimmed();
}

// Counts brackets outside quotes on one line. "[a, {b: 1}" ends at depth 1 and is open; "['[']"
// ends at 0 and is not.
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

std::optional<QHash<QString, QString>> readYamlScalars(const QByteArray& bytes, QString* error)
{
    QHash<QString, QString> out;
    // The chain of keys leading to the current line, outermost first. Indentation never decreases
    // along it, and only a list item may share the indentation of the key before it.
    std::vector<Frame> stack;
    Pending pending;
    // The indentation of a key whose deeper lines are passed over. Zero is a real value, for a
    // top-level key, so -1 means that nothing is being skipped.
    int skipDeeperThan = -1;
    const auto fail = [&](int line, const QString& why) -> std::optional<QHash<QString, QString>> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return std::nullopt;
    };
    // Stores a plain scalar once a later line, or the end of the text, shows that it is complete.
    // Quoted scalars are stored by takeQuoted instead. A path seen twice keeps the last value.
    const auto finish = [&] {
        if (pending.kind == Pending::Plain && !pending.path.isEmpty())
            out.insert(pending.path, pending.text);
        pending = {};
    };
    // Returns false and leaves `pending` alone while the quote is open, so the next line can be
    // added to it.
    const auto takeQuoted = [&](const QString& text) {
        const qsizetype close = closingQuote(text);
        if (close < 0)
            return false;
        if (!pending.path.isEmpty())
            out.insert(pending.path, unquote(text, close));
        // Cleared last, because `text` may be a reference to pending.text.
        pending = {};
        return true;
    };

    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const int number = n + 1;
        // This comes before the tests for comments, dashes and keys, since inside quotes such
        // characters are plain text.
        if (pending.kind == Pending::Double || pending.kind == Pending::Single) {
            // A line break inside quotes folds to a space, unless escaped.
            if (pending.kind == Pending::Double && pending.text.endsWith(u'\\'))
                pending.text.chop(1);
            else
                pending.text += u' ';
            pending.text += line.trimmed();
            // The whole text is scanned again from its opening quote after each added line. If it
            // is now complete, `pending` is emptied and the next line is read normally.
            takeQuoted(pending.text);
            continue;
        }
        int indent = 0;
        while (indent < line.size() && line.at(indent) == u' ')
            ++indent;
        const QString rest = line.mid(indent);
        if (rest.isEmpty() || rest.startsWith(u'#'))
            continue;
        if (rest.startsWith(u'\t'))
            return fail(number, QStringLiteral("a tab in the indentation"));
        if (skipDeeperThan >= 0) {
            // The first line that is not deeper ends the skip and is then read as an ordinary
            // line.
            if (indent > skipDeeperThan)
                continue;
            skipDeeperThan = -1;
        }
        if (pending.kind == Pending::Plain) {
            // "name: Some" followed by a deeper line "Game" gives "Some Game". A line at the key's
            // indentation or less completes the scalar and goes on to be parsed.
            if (indent > pending.indent) {
                pending.text += u' ' + plainValue(rest);
                continue;
            }
            finish();
        }
        if (indent == 0
            && (rest == QLatin1String("---") || rest.startsWith(QLatin1String("--- "))
                || rest == QLatin1String("..."))) {
            // A document marker ends all open mappings, but the values stored so far stay in the
            // result.
            stack.clear();
            continue;
        }
        if (rest == QLatin1String("-") || rest.startsWith(QLatin1String("- "))) {
            // A sequence may stand at its key's own indentation (PyYAML writes
            // it so): only deeper frames and earlier items end here.
            while (!stack.empty()
                   && (stack.back().indent > indent || (stack.back().indent == indent && stack.back().opaque)))
                stack.pop_back();
            // The item's own text is not examined. The opaque frame covers the deeper lines that
            // follow, up to the next item or a key at this indentation or less.
            stack.push_back({indent, QString(), true});
            continue;
        }
        // Siblings and their descendants leave the stack, so that what remains are the parents of
        // this key.
        while (!stack.empty() && stack.back().indent >= indent)
            stack.pop_back();

        QString key;
        QString value;
        if (rest.startsWith(u'"') || rest.startsWith(u'\'')) {
            const qsizetype close = closingQuote(rest);
            const QString after = close < 0 ? QString() : rest.mid(close + 1).trimmed();
            if (close < 0 || !after.startsWith(u':') || (after.size() > 1 && after.at(1) != u' '))
                return fail(number, QStringLiteral("neither a key nor a list item"));
            key = unquote(rest, close);
            value = after.mid(1).trimmed();
        } else {
            qsizetype colon = -1;
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest.at(i) == u':' && (i + 1 == rest.size() || rest.at(i + 1) == u' ')) {
                    colon = i;
                    break;
                }
            if (colon <= 0 || rest.startsWith(u'{') || rest.startsWith(u'['))
                return fail(number, QStringLiteral("neither a key nor a list item"));
            key = rest.left(colon).trimmed();
            value = rest.mid(colon + 1).trimmed();
        }
        // With "game" on the stack, the key "prefix" gets the path "game.prefix". Below a list
        // item the path stays empty, which keeps the value out of the result.
        const bool opaque = !stack.empty() && stack.back().opaque;
        QString path;
        if (!opaque) {
            QStringList keys;
            for (const Frame& f : stack)
                keys << f.key;
            keys << key;
            path = keys.join(u'.');
        }
        // Pushed even when the key has a scalar value; the next key at the same indentation
        // removes it.
        stack.push_back({indent, key, opaque});
        // Nothing is stored for a key without a value, so callers find it absent, whereas a value
        // of "" is stored as an empty string.
        if (value.isEmpty() || value.startsWith(u'#'))
            continue;
        if (value.startsWith(u'|') || value.startsWith(u'>')) {
            skipDeeperThan = indent;
            continue;
        }
        if (value.startsWith(u'{') || value.startsWith(u'[')) {
            if (flowIsOpen(value))
                skipDeeperThan = indent;
            continue;
        }
        pending.indent = indent;
        // Set before takeQuoted runs, because that is where it takes the path from.
        pending.path = path;
        if (value.startsWith(u'"') || value.startsWith(u'\'')) {
            pending.kind = value.startsWith(u'"') ? Pending::Double : Pending::Single;
            pending.text = value;
            // The result can be ignored: a closed quote has emptied `pending`, and an open one
            // leaves it for the following lines.
            takeQuoted(value);
        } else {
            pending.kind = Pending::Plain;
            pending.text = plainValue(value);
        }
    }
    if (pending.kind == Pending::Double || pending.kind == Pending::Single)
        return fail(lines.size(), QStringLiteral("a quote still open at the end of the file"));
    // The last plain scalar has no later line to complete it.
    finish();
    return out;
}

// The pointer leads into `children` and holds only as long as that vector is unchanged. An entry
// with a plain value has no children and gives null.
const VdfEntry* VdfEntry::child(const QString& name) const
{
    for (const VdfEntry& c : children)
        if (c.key.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace {

struct VdfToken {
    enum Kind { End, Open, Close, Text } kind = End;
    QString text;
    int line = 0;
};

class VdfReader {
public:
    explicit VdfReader(const QByteArray& bytes) : text_(QString::fromUtf8(bytes)) {}

    // Reads key and value pairs until its own block ends: at the closing brace when nested, at the
    // end of the text when `depth` is 0. Repeated keys are all kept, in file order.
    bool block(std::vector<VdfEntry>& into, int depth)
    {
        for (;;) {
            VdfToken key = next();
            // Tested before the kind, because a string left open still comes back as a Text token.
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
                // Reached when a closing brace or the end of the text follows a key.
                return fail(value.line, QStringLiteral("key \"%1\" without a value").arg(key.text));
            }
            into.push_back(std::move(entry));
        }
    }

    // Empty as long as reading goes well. It is what block checks after each token and what
    // readVdf hands on.
    QString error_;

private:
    bool fail(int line, const QString& why)
    {
        error_ = QStringLiteral("line %1: %2").arg(line).arg(why);
        return false;
    }

    // Skips blanks and // comments, then takes one token. At the end of the text it returns the
    // default kind, End, and does so again on each further call.
    VdfToken next()
    {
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
        // Taken before the token is read, so an unclosed string is reported at the line where it
        // opens.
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
        if (c != u'"') {
            // A bare word ends at a blank, a brace or a quote. Two slashes inside it do not start
            // a comment.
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
            if (d == u'\n')
                ++line_;
            if (d == u'\\' && pos_ + 1 < text_.size()) {
                const QChar e = text_.at(++pos_);
                // "\n" and "\t" become control characters and any other escaped character stands
                // for itself, so "D:\\Games" gives D:\Games.
                t.text += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
                continue;
            }
            t.text += d;
        }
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
        // The first '=' divides the line, so "A=b=c" gives A the value "b=c". A line with no '='
        // or nothing before it is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || line.startsWith(u'#'))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        out.insert(line.left(eq).trimmed(), value);
    }
    return out;
}

} // namespace platform::launchers
