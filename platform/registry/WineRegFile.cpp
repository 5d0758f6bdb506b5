/*
 * Reads the text of a Wine registry file and edits it while leaving the rest of its bytes as they
 * were. Parsing keeps the bytes and notes key sections and values as offsets into them; a value's
 * data is decoded only when a lookup asks, by going over the same line again. The edits leave the
 * object as it is and return a new byte array with the change spliced in. Offsets fit only the
 * bytes that were parsed, so a second edit needs a parse of the first one's result, and an edit at
 * several places works from the end of the file backwards.
 */
#include "platform/registry/WineRegFile.h"

#include "platform/core/TextLanguage.h"
#include "platform/registry/RegValueSyntax.h"

#include <cstring>

namespace platform::reg {

namespace {

const char kKeyQuotes[2] = {'[', ']'};
constexpr char kHeader[] = "WINE REGISTRY Version 2";

// One physical line: its content ends before "\r\n" or "\n".
struct Line {
    qsizetype contentEnd;
    qsizetype next;
};

// A last line without a newline gets n as its next, which ends the callers' loops. A carriage
// return at the end is left out of the content: for "ab\r\n" at offset 0, contentEnd is 2 and next
// is 4.
Line lineAt(const char* b, qsizetype n, qsizetype start)
{
    const void* nl = std::memchr(b + start, '\n', size_t(n - start));
    qsizetype ce = nl ? static_cast<const char*>(nl) - b : n;
    const qsizetype next = nl ? ce + 1 : n;
    if (ce > start && b[ce - 1] == '\r')
        --ce;
    return {ce, next};
}

qsizetype skipBlanks(const char* b, qsizetype p, qsizetype end)
{
    while (p < end && isBlank(b[p]))
        ++p;
    return p;
}

bool startsWith(const char* b, qsizetype p, qsizetype end, const char* s)
{
    const auto len = qsizetype(std::strlen(s));
    // The length is compared first, so that memcmp never reads past end.
    return end - p >= len && std::memcmp(b + p, s, size_t(len)) == 0;
}

// The lines after a value's first one, for a byte list that goes on.
class FileLines final : public LineSource<QByteArrayView> {
public:
    // Starts from the line already read, so that end() is right even when no further line is asked
    // for: it is then the offset just after that first line.
    FileLines(const char* b, qsizetype n, Line first) : b_(b), n_(n), line_(first) {}
    bool next(QByteArrayView& line) override
    {
        if (line_.next >= n_)
            return false;
        const qsizetype start = line_.next;
        line_ = lineAt(b_, n_, start);
        line = QByteArrayView(b_ + start, line_.contentEnd - start);
        return true;
    }
    qsizetype end() const { return line_.next; } // after the last line read

private:
    const char* b_;
    qsizetype n_;
    Line line_;
};

// Reads one value line (with its continuation lines) starting at `start`.
// On success `vl` holds its extent and, when asked, `name` and `out` its
// decoded name and data; `lines` counts the physical lines used.
bool parseValue(const char* b, qsizetype n, qsizetype start, ValueLine& vl, QString* name, Value* out, int& lines,
                QString& reason)
{
    lines = 1;
    const Line ln = lineAt(b, n, start);
    qsizetype p = skipBlanks(b, start, ln.contentEnd);
    vl.begin = start;
    // The caller has checked that the first non-blank character is '@' or a quote, so whatever is
    // not '@' is taken as the opening quote.
    if (b[p] == '@') {
        vl.isDefault = true;
        vl.nameBegin = vl.nameEnd = p + 1;
        ++p;
    } else {
        const char* q = unescape(b + p + 1, b + ln.contentEnd, '"', name);
        if (!q) {
            reason = say(QStringLiteral("nom de valeur sans guillemet fermant"),
                         QStringLiteral("a value name without its closing quote"));
            return false;
        }
        vl.nameBegin = p + 1;
        // unescape returns the place just after the closing quote, so nameEnd is the offset of the
        // quote itself: for "ab"= at offset 0, q is at 4, nameBegin is 1 and nameEnd 3. valueName
        // relies on this when it adds one to nameEnd.
        vl.nameEnd = (q - b) - 1;
        p = q - b;
    }
    p = skipBlanks(b, p, ln.contentEnd);
    if (p >= ln.contentEnd || b[p] != '=') {
        reason = say(QStringLiteral("« = » attendu après le nom"), QStringLiteral("\"=\" expected after the name"));
        return false;
    }
    ++p;
    uint32_t type = TypeNone;
    // In the quoted forms p moves past the prefix together with its opening quote: 5 characters
    // for str:" and 8 for str(2):" or str(7):".
    if (startsWith(b, p, ln.contentEnd, "\"")) {
        type = TypeSz;
        p += 1;
    } else if (startsWith(b, p, ln.contentEnd, "str:\"")) {
        type = TypeSz;
        p += 5;
    } else if (startsWith(b, p, ln.contentEnd, "str(2):\"")) {
        type = TypeExpandSz;
        p += 8;
    } else if (startsWith(b, p, ln.contentEnd, "str(7):\"")) {
        type = TypeMultiSz;
        p += 8;
    }
    // TypeNone means here that no quoted form matched. The data may go on over further lines,
    // which readData pulls through `more`, so the value's end is known only after it returns.
    if (type == TypeNone) {
        FileLines more(b, n, ln);
        const DataRead data = readData(QByteArrayView(b + p, ln.contentEnd - p), more, Dialect::WineFile, out);
        if (!data) {
            reason = data.error;
            return false;
        }
        lines = data.lines;
        vl.end = more.end();
        return true;
    }
    QString text;
    // Without `out` the text is only checked for its closing quote; parse needs no more than that.
    const char* q = unescape(b + p, b + ln.contentEnd, '"', out ? &text : nullptr);
    if (!q) {
        reason = say(QStringLiteral("texte sans guillemet fermant"),
                     QStringLiteral("a text without its closing quote"));
        return false;
    }
    if (!endsLine(QByteArrayView(q, b + ln.contentEnd), Dialect::WineFile)) {
        reason = say(QStringLiteral("caractères en trop après le texte"),
                     QStringLiteral("characters left after the text"));
        return false;
    }
    if (out)
        *out = Value::string(text, type);
    // The extent takes in the line end, so cutting begin to end leaves no empty line behind.
    vl.end = ln.next;
    return true;
}

} // namespace

QStringList splitKeyPath(const QString& path) { return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

namespace {

// Wine skips empty components of a key path.
const QString& normalizedKeyPath(QString& path)
{
    if (path.contains(QLatin1String("\\\\")) || path.startsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('\\')))
        path = splitKeyPath(path).join(QLatin1Char('\\'));
    return path;
}

} // namespace

// Compares component by component, so that the separator has no rank of its own: A\B comes before
// A-B because "A" is less than "A-B", while a plain string comparison would put '-' before '\'.
// Case counts, so callers pass folded paths.
int compareKeyPaths(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    for (;;) {
        const qsizetype ea = a.indexOf(QLatin1Char('\\'), i);
        const qsizetype eb = b.indexOf(QLatin1Char('\\'), j);
        const QStringView ca = QStringView(a).mid(i, (ea < 0 ? a.size() : ea) - i);
        const QStringView cb = QStringView(b).mid(j, (eb < 0 ? b.size() : eb) - j);
        const int c = ca.compare(cb);
        if (c)
            return c < 0 ? -1 : 1;
        // All components so far are equal: the path that ends first is the parent and sorts before
        // its subkeys.
        if (ea < 0 || eb < 0)
            return ea < 0 && eb < 0 ? 0 : (ea < 0 ? -1 : 1);
        i = ea + 1;
        j = eb + 1;
    }
}

WineRegFile WineRegFile::parse(const QByteArray& bytes)
{
    WineRegFile f;
    f.bytes = bytes;
    const char* b = bytes.constData();
    const qsizetype n = bytes.size();
    Line first = lineAt(b, n, 0);
    f.crlf = first.contentEnd < n && b[first.contentEnd] == '\r';
    // The lengths are compared before the bytes, so a file shorter than the header is refused
    // without reading past its end. The result then has an error and no sections.
    if (first.contentEnd != qsizetype(sizeof kHeader - 1) || std::memcmp(b, kHeader, sizeof kHeader - 1) != 0) {
        f.error = ParseError{1, QString::fromUtf8(b, first.contentEnd).left(200),
                             say(QStringLiteral("ce n'est pas un fichier de registre de Wine"),
                                 QStringLiteral("not a registry file of Wine"))};
        return f;
    }
    f.headerOk = true;
    Section* cur = nullptr;
    // Only the first error is kept, and parsing goes on after it: readers still get the keys and
    // values that can be read, while a writer can see from `error` that the file must not be
    // rewritten.
    auto fail = [&](int line, qsizetype start, qsizetype end, const QString& reason) {
        if (!f.error)
            f.error = ParseError{line, QString::fromUtf8(b + start, end - start).left(200), reason};
    };
    qsizetype pos = first.next;
    // One section a key: counted first, so that the vector is not grown
    // (and copied) a dozen times over a big hive.
    qsizetype keys = 0;
    for (const char* q = b; (q = static_cast<const char*>(std::memchr(q, '[', size_t(b + n - q)))); ++q)
        keys += q > b && q[-1] == '\n';
    f.sections.reserve(size_t(keys));
    QString path; // reused: only its folded form is kept
    int lineNo = 1;
    while (pos < n) {
        ++lineNo;
        const Line ln = lineAt(b, n, pos);
        const qsizetype p = skipBlanks(b, pos, ln.contentEnd);
        const char c = p < ln.contentEnd ? b[p] : 0;
        if (c == '[') {
            path.resize(0);
            const char* q = unescape(b + p + 1, b + ln.contentEnd, ']', &path);
            if (!q) {
                fail(lineNo, pos, ln.contentEnd,
                     say(QStringLiteral("nom de clé sans « ] » fermant"),
                         QStringLiteral("a key name without its closing \"]\"")));
                // The values below an unreadable key name must not be filed under the key before
                // it; with no current section they are skipped.
                cur = nullptr;
            } else {
                // This has to come before the push_back below, which may move the sections and
                // leave `cur` dangling; `cur` is then set anew.
                if (cur)
                    cur->end = pos;
                Section s;
                s.folded = foldCase(normalizedKeyPath(path));
                s.nameBegin = p + 1;
                s.nameEnd = (q - b) - 1;
                s.begin = pos;
                // contentEnd stops after the last line that is not blank, and is where a new value
                // may go; end also covers the blank lines up to the next header, and is what
                // removing the key cuts.
                s.contentEnd = ln.next;
                s.end = n;
                s.crlf = ln.contentEnd < n && b[ln.contentEnd] == '\r';
                s.line = lineNo;
                f.sections.push_back(std::move(s));
                cur = &f.sections.back();
            }
            pos = ln.next;
        } else if (c == '"' || c == '@') {
            ValueLine vl;
            vl.line = lineNo;
            int lines = 1;
            QString reason;
            if (!cur) {
                fail(lineNo, pos, ln.contentEnd,
                     say(QStringLiteral("valeur hors de toute clé"), QStringLiteral("a value outside any key")));
                pos = ln.next;
            } else if (!parseValue(b, n, pos, vl, nullptr, nullptr, lines, reason)) {
                fail(lineNo, pos, ln.contentEnd, reason);
                pos = ln.next;
            } else {
                cur->values.push_back(vl);
                cur->contentEnd = vl.end;
                pos = vl.end;
                lineNo += lines - 1;
            }
        } else {
            // The architecture line counts only while no section is open; the same text inside a
            // key is one of that key's lines.
            if (c == '#' && !cur && startsWith(b, p, ln.contentEnd, "#arch=win64"))
                f.win64 = true;
            if (c && cur)
                cur->contentEnd = ln.next; // comments, options and unknown lines belong to the key
            pos = ln.next;
        }
    }
    if (cur)
        cur->end = n;
    return f;
}

bool WineRegFile::keyExists(const QString& path) const
{
    const QString folded = foldCase(path);
    if (folded.isEmpty())
        return true;
    // A key without a section of its own still exists when one below it has a section. The
    // separator test keeps SOFTWARE\FOO from being found in SOFTWARE\FOOBAR.
    for (const Section& s : sections) {
        if (s.folded.size() >= folded.size() && s.folded.startsWith(folded)
            && (s.folded.size() == folded.size() || s.folded.at(folded.size()) == QLatin1Char('\\')))
            return true;
    }
    return false;
}

QString WineRegFile::path(const Section& s) const
{
    QString path;
    // The end passed is one past nameEnd, so that unescape meets the closing bracket it looks for.
    unescape(bytes.constData() + s.nameBegin, bytes.constData() + s.nameEnd + 1, ']', &path);
    return normalizedKeyPath(path);
}

QString WineRegFile::valueName(const ValueLine& v) const
{
    if (v.isDefault)
        return QString();
    QString name;
    unescape(bytes.constData() + v.nameBegin, bytes.constData() + v.nameEnd + 1, '"', &name);
    return name;
}

std::optional<Value> WineRegFile::decode(const ValueLine& v) const
{
    ValueLine scratch;
    Value out;
    int lines = 0;
    QString reason;
    // Goes over the value again from its first byte, this time with `out` set. The ValueLine must
    // come from this object, since its offsets mean nothing in other bytes.
    if (!parseValue(bytes.constData(), bytes.size(), v.begin, scratch, nullptr, &out, lines, reason))
        return std::nullopt;
    return out;
}

namespace {

// Both pointers lead into the sections of the file searched, and hold only while that object lives
// unchanged.
struct Match {
    const Section* section;
    const ValueLine* value;
};

// Gives every match in file order, since a key may have several sections and a value several
// lines. An empty name finds the default value.
std::vector<Match> findValues(const WineRegFile& f, const QString& path, const QString& name)
{
    std::vector<Match> found;
    const QString folded = foldCase(path);
    const QString foldedName = foldCase(name);
    for (const Section& s : f.sections) {
        if (s.folded != folded)
            continue;
        for (const ValueLine& v : s.values) {
            if (v.isDefault ? foldedName.isEmpty() : foldCase(f.valueName(v)) == foldedName)
                found.push_back({&s, &v});
        }
    }
    return found;
}

const Section* lastSection(const WineRegFile& f, const QString& folded)
{
    const Section* found = nullptr;
    for (const Section& s : f.sections)
        if (s.folded == folded)
            found = &s;
    return found;
}

QByteArray withEol(QByteArray line, bool crlf)
{
    // The line may hold newlines of its own when its data is continued. They are converted before
    // the final line end is added; the other way round, that one would become "\r\r\n".
    if (crlf)
        line.replace("\n", "\r\n");
    line += crlf ? "\r\n" : "\n";
    return line;
}

// The line end that closes the line ending at `end` (after its newline).
QByteArray lineEndBefore(const QByteArray& bytes, qsizetype end)
{
    if (end >= 2 && bytes.at(end - 1) == '\n' && bytes.at(end - 2) == '\r')
        return "\r\n";
    if (end >= 1 && bytes.at(end - 1) == '\n')
        return "\n";
    // The file's last line has no newline: a replacement of it then gets none either.
    return QByteArray();
}

} // namespace

std::optional<Value> WineRegFile::value(const QString& path, const QString& name) const
{
    const auto found = findValues(*this, path, name);
    if (found.empty())
        return std::nullopt;
    return decode(*found.back().value); // duplicates merge on load: the last one wins
}

QByteArray WineRegFile::headerLine(const QString& path, qint64 now, const char* eol)
{
    // The time stands twice, in decimal seconds after the key and as a hexadecimal file time on
    // the line below.
    return "[" + escape(path, kKeyQuotes) + "] " + QByteArray::number(now) + eol
        + "#time=" + QByteArray::number(fileTimeOf(now), 16) + eol;
}

QByteArray WineRegFile::newFileHeader(bool machine, bool win64)
{
    // The architecture line stands before any section, where parse looks for it. The plain "\n"
    // ends make parse report crlf as false, so later additions to the new file use "\n" too.
    return QByteArray(kHeader) + "\n"
        + (machine ? ";; All keys relative to REGISTRY\\\\Machine\n"
                   : ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n")
        + (win64 ? "\n#arch=win64\n" : "\n#arch=win32\n");
}

// Puts a new section where Wine would write it: before the first section
// that sorts after it, else at the end.
static QByteArray insertSection(const WineRegFile& f, const QString& path, const QByteArray& extraLines, qint64 now)
{
    const char* eol = f.crlf ? "\r\n" : "\n";
    const QString folded = foldCase(path);
    // `extraLines` must bring its own line ends, because the text that follows is joined straight
    // on.
    QByteArray body = WineRegFile::headerLine(f.existingSpelling(path), now, eol) + extraLines;
    QByteArray out = f.bytes;
    for (const Section& s : f.sections) {
        if (compareKeyPaths(folded, s.folded) < 0) {
            // The added line end is the blank line that separates the new section from the next
            // one.
            out.insert(s.begin, body + eol);
            return out;
        }
    }
    // At the end of the file, first close an unfinished last line, then make sure that one blank
    // line stands before the new section: "a\n" gets one more line end, "a\n\n" none.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    const QByteArray blank = QByteArray(eol) + eol;
    if (!out.endsWith(blank))
        out += eol;
    out += body;
    return out;
}

QByteArray WineRegFile::withValue(const QString& path, const QString& name, const Value& value, qint64 now) const
{
    const QByteArray line = valueLine(name, value);
    const auto found = findValues(*this, path, name);
    if (!found.empty()) {
        QByteArray out = bytes;
        // Every duplicate gets the new data, so none keeps the old. Going backwards keeps the
        // offsets of the earlier matches true while the length of `out` changes.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            const ValueLine& v = *it->value;
            const QByteArray eol = lineEndBefore(bytes, v.end);
            // The name keeps the spelling it has, as Wine keeps it.
            QByteArray repl = valueLine(valueName(v), value);
            if (eol == "\r\n")
                repl.replace("\n", "\r\n");
            out.replace(v.begin, v.end - v.begin, repl + eol);
        }
        return out;
    }
    // A key known only through its subkeys has no section either, and gets its own here.
    const Section* s = lastSection(*this, foldCase(path));
    if (!s)
        return insertSection(*this, path, withEol(line, crlf), now);
    const QString foldedName = foldCase(name);
    // Values are taken to be in order of folded name, the default first. With A and C present, B
    // goes before C; D finds no greater name and goes to contentEnd, before the blank lines that
    // close the section.
    qsizetype at = s->contentEnd;
    for (const ValueLine& v : s->values) {
        if ((v.isDefault ? QString() : foldCase(valueName(v))).compare(foldedName) > 0) {
            at = v.begin;
            break;
        }
    }
    QByteArray out = bytes;
    QByteArray ins = withEol(line, s->crlf);
    // Without this the new value would be glued to a last line that has no newline.
    if (at == out.size() && !out.endsWith('\n'))
        ins.prepend(s->crlf ? "\r\n" : "\n");
    out.insert(at, ins);
    return out;
}

QString WineRegFile::existingSpelling(const QString& path) const
{
    QStringList comps = splitKeyPath(path);
    QStringList folded = splitKeyPath(foldCase(path));
    // The two lists are matched index by index below, so they need the same number of components.
    if (comps.size() != folded.size())
        return path;
    qsizetype best = 0;
    QStringList spelling;
    for (const Section& s : sections) {
        // A cheap filter before the split: it also lets SOFTWARE2 through for SOFTWARE, which the
        // comparison by component then drops.
        if (!s.folded.startsWith(folded.first()))
            continue;
        const QStringList sf = splitKeyPath(s.folded);
        qsizetype common = 0;
        while (common < sf.size() && common < folded.size() && sf[common] == folded[common])
            ++common;
        // The longest run of shared leading components wins, the first such section on a tie. With
        // Software\Foo\Bar in the file, software\foo\New becomes Software\Foo\New.
        if (common > best) {
            best = common;
            spelling = splitKeyPath(this->path(s)).mid(0, common);
            if (best == folded.size())
                break;
        }
    }
    for (qsizetype i = 0; i < best && i < spelling.size(); ++i)
        comps[i] = spelling[i];
    return comps.join(QLatin1Char('\\'));
}

QByteArray WineRegFile::withKey(const QString& path, qint64 now) const
{
    // A key that exists only through its subkeys counts as there, so the bytes come back
    // unchanged.
    if (keyExists(path))
        return bytes;
    return insertSection(*this, path, QByteArray(), now);
}

QByteArray WineRegFile::withoutValue(const QString& path, const QString& name) const
{
    QByteArray out = bytes;
    const auto found = findValues(*this, path, name);
    // All duplicates go, as one left behind would still give the value at the next load. A name
    // that is not found leaves the bytes as they are.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        out.remove(it->value->begin, it->value->end - it->value->begin);
    return out;
}

QByteArray WineRegFile::withoutKey(const QString& path) const
{
    const QString folded = foldCase(path);
    QByteArray out = bytes;
    // Takes the key and everything below it, from the last section to the first so that the
    // offsets still to be used stay true.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        const Section& s = *it;
        if (!(s.folded == folded
              || (s.folded.startsWith(folded) && s.folded.size() > folded.size()
                  && s.folded.at(folded.size()) == QLatin1Char('\\'))))
            continue;
        qsizetype begin = s.begin;
        // Elsewhere the blank line after a section lies within its extent; the last one has none
        // to take, so the one before it goes instead. With "\n\n" just before offset 50, the cut
        // starts at 49.
        if (s.end == bytes.size()) {
            // The last section takes the blank line before it along.
            if (begin >= 3 && bytes.mid(begin - 3, 3) == "\n\r\n")
                begin -= 2;
            else if (begin >= 2 && bytes.at(begin - 1) == '\n' && bytes.at(begin - 2) == '\n')
                begin -= 1;
        }
        out.remove(begin, s.end - begin);
    }
    return out;
}

} // namespace platform::reg
