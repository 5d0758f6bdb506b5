#include "platform/registry/RegScript.h"

#include "platform/registry/RegValueSyntax.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform::reg {

namespace {

QString decodeText(const QByteArray& bytes, bool* ok)
{
    *ok = true;
    if (bytes.startsWith("\xff\xfe")) {
        if (bytes.size() % 2) {
            *ok = false;
            return {};
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xfe\xff")) {
        *ok = false; // big-endian UTF-16 is not a form regedit writes
        return {};
    }
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body); // an ANSI script from an older editor
}

// The script's lines after a value's first one, for a byte list that goes on.
class ScriptLines final : public LineSource<QStringView> {
public:
    ScriptLines(const QStringList& lines, qsizetype& index) : lines_(lines), index_(index) {}
    bool next(QStringView& line) override
    {
        if (index_ + 1 >= lines_.size())
            return false;
        line = lines_[++index_];
        return true;
    }

private:
    const QStringList& lines_;
    qsizetype& index_;
};

// regedit's string escapes: \\ \" \n \r \0; any other backslash stays.
bool readQuoted(QStringView line, qsizetype& i, QString& out)
{
    out.clear();
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            ++i;
            return true;
        }
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar n = line[i + 1];
            if (n == QLatin1Char('\\') || n == QLatin1Char('"')) { out += n; ++i; continue; }
            if (n == QLatin1Char('n')) { out += QChar(u'\n'); ++i; continue; }
            if (n == QLatin1Char('r')) { out += QChar(u'\r'); ++i; continue; }
            if (n == QLatin1Char('0')) { out += QChar(u'\0'); ++i; continue; }
        }
        out += c;
    }
    return false;
}

} // namespace

RegScript parseRegScript(const QByteArray& bytes)
{
    RegScript r;
    bool decoded = false;
    const QString text = decodeText(bytes, &decoded);
    auto fail = [&](int line, const QString& why) {
        r.ok = false;
        r.errorLine = line;
        r.error = why;
        r.ops.clear();
        return r;
    };
    if (!decoded)
        return fail(1, QStringLiteral("encodage illisible"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return fail(1, QStringLiteral("fichier vide"));
    const QString header = QStringView(lines.first()).trimmed().toString();
    if (header != QLatin1String("REGEDIT4") && header != QLatin1String("Windows Registry Editor Version 5.00"))
        return fail(1, QStringLiteral("en-tête de script inconnu"));
    const bool ansi = header == QLatin1String("REGEDIT4");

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
            if (!t.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("ligne de clé sans « ] »"));
            QStringView inner = t.mid(1, t.size() - 2);
            const bool del = inner.startsWith(QLatin1Char('-'));
            if (del)
                inner = inner.mid(1);
            const qsizetype slash = inner.indexOf(QLatin1Char('\\'));
            const QString root = (slash < 0 ? inner : inner.left(slash)).toString();
            QString rest = slash < 0 ? QString() : inner.mid(slash + 1).toString();
            while (rest.endsWith(QLatin1Char('\\')))
                rest.chop(1);
            if (root.isEmpty() || rest.contains(QLatin1String("\\\\")))
                return fail(lineNo, QStringLiteral("nom de clé illisible"));
            ScriptOp op;
            op.kind = del ? ScriptOp::DeleteKey : ScriptOp::CreateKey;
            op.rootName = root;
            op.key = rest;
            if (del && rest.isEmpty())
                return fail(lineNo, QStringLiteral("une racine ne se supprime pas"));
            r.ops.push_back(op);
            haveKey = !del;
            rootName = root;
            key = rest;
            continue;
        }
        if (!t.startsWith(QLatin1Char('"')) && !t.startsWith(QLatin1Char('@')))
            return fail(lineNo, QStringLiteral("ligne illisible"));
        if (!haveKey)
            return fail(lineNo, QStringLiteral("valeur hors de toute clé"));
        ScriptOp op;
        op.rootName = rootName;
        op.key = key;
        qsizetype i = 0;
        if (t.startsWith(QLatin1Char('@'))) {
            i = 1;
        } else {
            i = 1;
            if (!readQuoted(t, i, op.name))
                return fail(lineNo, QStringLiteral("nom de valeur sans guillemet fermant"));
        }
        while (i < t.size() && t[i].isSpace())
            ++i;
        if (i >= t.size() || t[i] != QLatin1Char('='))
            return fail(lineNo, QStringLiteral("« = » attendu après le nom"));
        ++i;
        while (i < t.size() && t[i].isSpace())
            ++i;
        QStringView data = t.mid(i);
        if (data.startsWith(QLatin1Char('-')) && endsLine(data.mid(1), Dialect::RegScript)) {
            op.kind = ScriptOp::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype j = 1;
            QString s;
            if (!readQuoted(data, j, s) || !endsLine(data.mid(j), Dialect::RegScript))
                return fail(lineNo, QStringLiteral("texte illisible"));
            op.kind = ScriptOp::SetValue;
            op.value = Value::string(s);
        } else {
            ScriptLines more(lines, li);
            const DataRead read = readData(data, more, Dialect::RegScript, &op.value);
            if (!read)
                return fail(lineNo, read.error);
            // REGEDIT4 keeps expandable and multiple strings in the ANSI code
            // page, as regedit of that version exported them.
            if (ansi && (op.value.type == TypeExpandSz || op.value.type == TypeMultiSz)) {
                QByteArray wide;
                for (const char b : std::as_const(op.value.data)) {
                    wide.append(b);
                    wide.append('\0');
                }
                op.value.data = wide;
            }
            op.kind = ScriptOp::SetValue;
        }
        r.ops.push_back(op);
    }
    r.ok = true;
    return r;
}

QByteArray writeRegScript(const std::vector<ScriptOp>& ops)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n");
    auto quoted = [](QString name) {
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + name + QLatin1Char('"');
    };
    for (const ScriptOp& op : ops) {
        const QString key = op.key.isEmpty() ? op.rootName : op.rootName + QLatin1Char('\\') + op.key;
        text += QStringLiteral("\r\n[%1%2]\r\n").arg(op.kind == ScriptOp::DeleteKey ? QStringLiteral("-") : QString(), key);
        if (op.kind != ScriptOp::SetValue && op.kind != ScriptOp::DeleteValue)
            continue;
        text += op.name.isEmpty() ? QStringLiteral("@") : quoted(op.name);
        if (op.kind == ScriptOp::DeleteValue)
            text += QStringLiteral("=-\r\n");
        else
            text += QLatin1Char('=') + QString::fromLatin1(dataText(op.value)) + QStringLiteral("\r\n");
    }
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace platform::reg
