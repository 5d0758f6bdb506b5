#include "platform/registry/RegScript.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform::reg {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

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

bool restIsBlankOrComment(QStringView s)
{
    s = s.trimmed();
    return s.isEmpty() || s.startsWith(QLatin1Char(';'));
}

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
        if (data.startsWith(QLatin1Char('-')) && restIsBlankOrComment(data.mid(1))) {
            op.kind = ScriptOp::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype j = 1;
            QString s;
            if (!readQuoted(data, j, s) || !restIsBlankOrComment(data.mid(j)))
                return fail(lineNo, QStringLiteral("texte illisible"));
            op.kind = ScriptOp::SetValue;
            op.value = Value::string(s);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            QStringView digits = data.mid(6);
            qsizetype j = 0;
            uint32_t v = 0;
            while (j < digits.size() && hexDigit(digits[j]) >= 0)
                v = v * 16 + uint32_t(hexDigit(digits[j++]));
            if (j == 0 || j > 8 || !restIsBlankOrComment(digits.mid(j)))
                return fail(lineNo, QStringLiteral("nombre « dword: » illisible"));
            op.kind = ScriptOp::SetValue;
            op.value = Value::dword(int32_t(v));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            qsizetype j = 3;
            uint32_t type = TypeBinary;
            if (j < data.size() && data[j] == QLatin1Char('(')) {
                ++j;
                int n = 0;
                uint32_t v = 0;
                while (j < data.size() && hexDigit(data[j]) >= 0 && n < 9) {
                    v = v * 16 + uint32_t(hexDigit(data[j++]));
                    ++n;
                }
                if (!n || n > 8 || j >= data.size() || data[j] != QLatin1Char(')'))
                    return fail(lineNo, QStringLiteral("type « hex(…) » illisible"));
                ++j;
                type = v;
            }
            if (j >= data.size() || data[j] != QLatin1Char(':'))
                return fail(lineNo, QStringLiteral("« : » attendu après « hex »"));
            ++j;
            // Bytes, with lines continued after a trailing backslash.
            QString joined = data.mid(j).toString();
            for (;;) {
                const QString trimmed = joined.trimmed();
                if (!trimmed.endsWith(QLatin1Char('\\')))
                    break;
                if (li + 1 >= lines.size())
                    return fail(lineNo, QStringLiteral("suite de ligne manquante"));
                joined = trimmed.chopped(1) + QStringView(lines[++li]).trimmed().toString();
            }
            QByteArray bytesOut;
            const QString body = joined.trimmed();
            qsizetype k = 0;
            while (k < body.size()) {
                while (k < body.size() && body[k].isSpace())
                    ++k;
                if (k >= body.size() || body[k] == QLatin1Char(';'))
                    break;
                const int hi = hexDigit(body[k]);
                if (hi < 0)
                    return fail(lineNo, QStringLiteral("octet hexadécimal illisible"));
                int b = hi;
                ++k;
                if (k < body.size() && hexDigit(body[k]) >= 0)
                    b = b * 16 + hexDigit(body[k++]);
                bytesOut.append(char(b));
                while (k < body.size() && body[k].isSpace())
                    ++k;
                if (k < body.size() && body[k] == QLatin1Char(','))
                    ++k;
                else if (k < body.size() && body[k] != QLatin1Char(';'))
                    return fail(lineNo, QStringLiteral("« , » attendue entre les octets"));
            }
            // REGEDIT4 keeps expandable and multiple strings in the ANSI code
            // page, as regedit of that version exported them.
            if (ansi && (type == TypeExpandSz || type == TypeMultiSz)) {
                QByteArray wide;
                for (const char b : std::as_const(bytesOut)) {
                    wide.append(b);
                    wide.append('\0');
                }
                bytesOut = wide;
            }
            op.kind = ScriptOp::SetValue;
            op.value.type = type;
            op.value.data = bytesOut;
        } else {
            return fail(lineNo, QStringLiteral("type de données inconnu"));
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
        if (op.kind == ScriptOp::DeleteValue) {
            text += QStringLiteral("=-\r\n");
        } else if (op.value.type == TypeDword && op.value.data.size() == 4) {
            text += QStringLiteral("=dword:%1\r\n").arg(uint32_t(op.value.dwordValue()), 8, 16, QLatin1Char('0'));
        } else {
            text += op.value.type == TypeBinary ? QStringLiteral("=hex:") : QStringLiteral("=hex(%1):").arg(op.value.type, 0, 16);
            QStringList bytes;
            for (const char b : op.value.data)
                bytes << QStringLiteral("%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
            text += bytes.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
    }
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace platform::reg
