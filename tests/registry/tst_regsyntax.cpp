// Value data (`dword:`, `hex:`, `hex(N):`, continued byte lists) read the same
// from a Wine registry file and from a .reg script, errors included.
#include "platform/registry/RegScript.h"
#include "platform/registry/WineRegFile.h"

#include <QtTest>

using namespace platform::reg;

namespace {

// What one route made of `"v"=<data>`, followed by a line `"after"="x"`
// unless `last`.
struct Outcome {
    // Empty when the data was read; otherwise the parser's own message, which check() compares in
    // full.
    QString error;
    int errorLine = 0;
    Value value;
    bool afterRead = false; // the line after the data was read as its own value
};

Outcome viaFile(const QByteArray& data, bool last)
{
    const QByteArray text = "WINE REGISTRY Version 2\n\n[Key] 0\n\"v\"=" + data + (last ? "" : "\n\"after\"=\"x\"\n");
    const WineRegFile f = WineRegFile::parse(text);
    Outcome o;
    if (f.error) {
        o.error = f.error->reason;
        o.errorLine = f.error->line;
        return o;
    }
    // A value missing without an error becomes a default Value here, so it shows up in check()'s
    // comparisons of type and bytes and not as a parse error.
    o.value = f.value(QStringLiteral("Key"), QStringLiteral("v")).value_or(Value());
    o.afterRead = f.value(QStringLiteral("Key"), QStringLiteral("after")).has_value();
    return o;
}

Outcome viaScript(const QByteArray& data, bool last)
{
    const QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Key]\n\"v\"=" + data
                            + (last ? "" : "\n\"after\"=\"x\"\n");
    const RegScript s = parseRegScript(text);
    Outcome o;
    if (!s.ok) {
        o.error = s.error;
        o.errorLine = s.errorLine;
        return o;
    }
    // A script parses into a list of operations, not a tree of keys, so the values are picked out
    // by name. Matching the name alone is enough because the text has a single key.
    for (const ScriptOp& op : s.ops) {
        if (op.kind == ScriptOp::SetValue && op.name == QLatin1String("v"))
            o.value = op.value;
        // Accumulated with `|=`, so an operation after the match cannot clear the flag.
        o.afterRead |= op.kind == ScriptOp::SetValue && op.name == QLatin1String("after");
    }
    return o;
}

// Either the value, or the error on the value's first line.
void check(const char* route, const Outcome& o, const QString& error, uint type, const QByteArray& bytes, bool last)
{
    QVERIFY2(o.error == error, qPrintable(QStringLiteral("%1 says « %2 »").arg(QLatin1String(route), o.error)));
    // An expected error ends the check here: the type and bytes of such a row are placeholders and
    // are not compared.
    if (!error.isEmpty()) {
        QCOMPARE(o.errorLine, 4); // wherever the data breaks off
        return;
    }
    QCOMPARE(o.value.type, type);
    // Compared as hex so that a failure prints zero and control bytes legibly.
    QCOMPARE(o.value.data.toHex(), bytes.toHex());
    // Catches a byte list that swallowed the following line: the bytes could look right while
    // `"after"` was lost.
    QCOMPARE(o.afterRead, !last);
}

} // namespace

class TestRegSyntax : public QObject {
    Q_OBJECT

private slots:
    // Above 127 Wine writes `\x` with four digits only before a hex digit,
    // which a reader would otherwise take into the number (U+0E9A for "éA").
    void escapesBeforeHexDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("escaped");
        // é is U+00E9. Written short as `\xe9`, the A behind it would be read as a third digit,
        // hence the padding to `\x00e9`.
        QTest::newRow("before an upper-case hex digit") << QStringLiteral("éA") << QByteArray("\\x00e9A");
        QTest::newRow("before a lower-case hex digit") << QStringLiteral("é0") << QByteArray("\\x00e90");
        QTest::newRow("before another letter") << QStringLiteral("éG") << QByteArray("\\xe9G");
        QTest::newRow("at the end") << QStringLiteral("é") << QByteArray("\\xe9");
    }
    void escapesBeforeHexDigits()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, escaped);
        QCOMPARE(platform::reg::escape(text, "\"\""), escaped);
        QString back;
        // The escaped text carries no closing quote, and unescape() is given `"` as the
        // terminator, so one is appended for it to find.
        const QByteArray quoted = escaped + '"';
        QVERIFY(platform::reg::unescape(quoted.constData(), quoted.constData() + quoted.size(), '"', &back));
        QCOMPARE(back, text);
    }
    void bothTexts_data();
    void bothTexts();
    void fileLinesCountContinuations();
};

void TestRegSyntax::bothTexts_data()
{
    // Each row must stream its fields in this order and with exactly these types, or QtTest
    // aborts; the helpers below keep the rows uniform.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("last"); // nothing follows the data, not even a line end
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileError");
    QTest::addColumn<QString>("scriptError");
    auto read = [](const char* name, const QByteArray& data, uint type, const QByteArray& bytes, bool last = false) {
        QTest::newRow(name) << data << last << type << bytes << QString() << QString();
    };
    // Both routes must refuse the data with the same words. `0u` and the empty bytes only fill
    // their columns.
    auto fails = [](const char* name, const QByteArray& data, const char* error, bool last = false) {
        const QString e = QString::fromUtf8(error);
        QTest::newRow(name) << data << last << 0u << QByteArray() << e << e;
    };
    // What regedit reads and wineserver's own format does not.
    auto scriptOnly = [](const char* name, const QByteArray& data, uint type, const QByteArray& bytes,
                         const char* fileError, bool last = false) {
        QTest::newRow(name) << data << last << type << bytes << QString::fromUtf8(fileError) << QString();
    };
    // What wineserver's format reads and regedit refuses (it would drop the
    // value and the line after it).
    auto fileOnly = [](const char* name, const QByteArray& data, uint type, const QByteArray& bytes,
                       const char* scriptError) {
        QTest::newRow(name) << data << false << type << bytes << QString() << QString::fromUtf8(scriptError);
    };
    // A dword is stored little-endian, so 0x2a becomes 2a 00 00 00. The explicit length is needed
    // because QByteArray would otherwise stop at the first zero byte.
    read("dword", "dword:0000002a", TypeDword, QByteArray("\x2a\0\0\0", 4));
    // Seven digits are padded on the left: 0x0ffffffe gives fe ff ff 0f. Mixed case is accepted.
    read("dword of few digits", "dword:fffffFe", TypeDword, QByteArray("\xfe\xff\xff\x0f", 4));
    read("dword, blanks after", "dword:1 \t", TypeDword, QByteArray("\1\0\0\0", 4));
    // Refused for its length, not its size: the number is just 1, but more than eight digits are
    // an error.
    fails("dword of nine digits", "dword:000000001", "nombre « dword: » illisible");
    fails("dword without digits", "dword:", "nombre « dword: » illisible");
    fails("dword with more", "dword:2a,", "nombre « dword: » illisible");

    read("binary", "hex:00,7f,80,Ff", TypeBinary, QByteArray("\0\x7f\x80\xff", 4));
    read("empty binary", "hex:", TypeBinary, QByteArray());
    read("typed", "hex(7):61,00,00,00", TypeMultiSz, QByteArray("a\0\0\0", 4));
    // The type uses all 32 bits, so it must be held unsigned from parser to comparison.
    read("type of eight digits", "hex(FfffFfff):01", 0xffffffffu, "\1");
    // A single digit is a whole byte, so `a` is 0x0a, the `\n` expected here. Blanks around bytes
    // and one trailing comma are allowed.
    read("one-digit bytes, blanks, last comma", "hex: 1 ,a ,", TypeBinary, "\1\n");
    fails("type of nine digits", "hex(100000000):01", "type « hex(…) » illisible");
    fails("type without digits", "hex():01", "type « hex(…) » illisible");
    fails("type not closed", "hex(2:01", "type « hex(…) » illisible");
    fails("no colon after the type", "hex(2)01", "« : » attendu après « hex »");
    fails("no colon after hex", "hexa:01", "« : » attendu après « hex »");
    fails("missing comma", "hex:01 02", "« , » attendue entre les octets");
    // A byte takes two digits at most: after `01` the `2` stands where a comma is due. In `0g`
    // below, `0` is already a byte and `g` gets the same message.
    fails("three digits", "hex:012", "« , » attendue entre les octets");
    fails("two commas", "hex:01,,02", "octet hexadécimal illisible");
    fails("not a digit", "hex:01,0g", "« , » attendue entre les octets");
    fails("unknown type", "qword:1", "type de données inconnu");

    // A trailing backslash goes on after the next line's leading blanks.
    read("continued", "hex:01,02,\\\n  03", TypeBinary, "\1\2\3");
    read("continued, CRLF", "hex:01,\\\r\n\t02", TypeBinary, "\1\2");
    read("continued, blanks after the backslash", "hex:01,\\ \t\n02", TypeBinary, "\1\2");
    read("continued over a line of its own", "hex:01,\\\n  \\\n  02", TypeBinary, "\1\2");
    // The line break separates the bytes just as a comma would: 41 and 00 stay two bytes.
    read("continued in place of a comma", "hex:41\\\n00", TypeBinary, QByteArray("A\0", 2));
    // The file route ends the list at the empty line. The script route skips empty lines within a
    // list, so it goes on to `"after"="x"` and fails on its quote as a byte.
    fileOnly("continued onto an empty line", "hex:01,\\\n", TypeBinary, "\1", "octet hexadécimal illisible");
    // The same data with nothing behind it: the script has no further line to take for bytes, so
    // both routes give the single byte 01.
    read("continued at the very end", "hex:01,\\\n\n", TypeBinary, "\1", true);
    scriptOnly("continued onto nothing", "hex:01,\\", TypeBinary, "\1", "suite de ligne manquante", true);
    fails("more after the backslash", "hex:01,\\ 02", "suite de ligne illisible");
    fails("bad byte on a continuation line", "hex:01,\\\n  0x", "« , » attendue entre les octets");

    // regedit compares the keywords exactly.
    fails("DWORD in capitals", "DWORD:2a", "type de données inconnu");
    fails("Hex(2) in capitals", "Hex(2):41,00", "type de données inconnu");
    scriptOnly("blank after dword:", "dword: 2a", TypeDword, QByteArray("\x2a\0\0\0", 4), "nombre « dword: » illisible");
    // The script route passes over both the comment line and the empty line before it finds 02;
    // the file route takes `;` for a bad byte.
    scriptOnly("comment line inside a continued list", "hex:01,\\\n ; note\n\n  02", TypeBinary, "\1\2",
               "octet hexadécimal illisible");
    scriptOnly("comment after a dword", "dword:2a ; answer", TypeDword, QByteArray("\x2a\0\0\0", 4),
               "nombre « dword: » illisible");
    // The file route's message depends on where the `;` falls: after a byte it expects a comma,
    // after a comma it expects a byte, and after a backslash it expects the line to end.
    scriptOnly("comment after bytes", "hex:01;x", TypeBinary, "\1", "« , » attendue entre les octets");
    scriptOnly("comment after a comma", "hex:01, ;x", TypeBinary, "\1", "octet hexadécimal illisible");
    scriptOnly("comment after the backslash", "hex:01,\\ ;x\n02", TypeBinary, "\1\2", "suite de ligne illisible");
}

void TestRegSyntax::bothTexts()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, last);
    QFETCH(uint, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileError);
    QFETCH(QString, scriptError);
    check("the file", viaFile(data, last), fileError, type, bytes, last);
    // A failed QVERIFY2 or QCOMPARE inside check() returns from check() alone, so the failure has
    // to be looked up here to stop before the script route.
    if (QTest::currentTestFailed())
        return;
    check("the script", viaScript(data, last), scriptError, type, bytes, last);
}

// Values after a continued one keep their own line numbers, which errors and
// rewrites name.
void TestRegSyntax::fileLinesCountContinuations()
{
    const WineRegFile f = WineRegFile::parse("WINE REGISTRY Version 2\n\n[Key] 0\n\"a\"=hex:01,\\\n  02,\\\n  03\n"
                                             "\"b\"=dword:00000001\n");
    QVERIFY(!f.error);
    QCOMPARE(f.sections.size(), size_t(1));
    const auto& values = f.sections.front().values;
    QCOMPARE(values.size(), size_t(2));
    QCOMPARE(values[0].line, 4);
    QCOMPARE(values[1].line, 7);
    // The range [begin, end) runs from the opening quote of the name through the line end of the
    // last continuation, so replacing it leaves no stray byte lines behind.
    QCOMPARE(f.bytes.mid(values[0].begin, values[0].end - values[0].begin), QByteArray("\"a\"=hex:01,\\\n  02,\\\n  03\n"));
}

QTEST_GUILESS_MAIN(TestRegSyntax)
#include "tst_regsyntax.moc"
