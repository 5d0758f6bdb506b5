// Registry scripts (.reg) read from their bytes as regedit reads them, and
// the script written for Wine's `reg import`.
#include "platform/registry/RegScript.h"
#include "platform/registry/WineRegFile.h"

#include <QtTest>

using namespace platform;
using namespace platform::reg;

namespace {

// Puts the little-endian byte order mark before the string's code units, so "A" becomes ff fe 41
// 00. The units are copied as they lie in memory, which fits the mark only on a little-endian
// machine.
QByteArray utf16(const QString& text)
{
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// Drops the first two bytes without looking at them, so the caller must have checked for the byte
// order mark. An odd last byte is lost in the division.
QString fromUtf16(const QByteArray& bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

// The body shared by all the forms, without a header. %MULTI% is replaced for each form because
// the bytes of a hex(7) list depend on the script's version. The Path line is escaped twice, for
// C++ and for the script, and stands for C:\Games\"x".
const char kScript[] =
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
    "\"Server List\"=\"uswest.example;useast.example\"\r\n"
    "; a comment\r\n"
    "\"Gateways\"=hex(7):%MULTI%\r\n"
    "\"N\"=dword:0000002a\r\n"
    "\"Path\"=\"C:\\\\Games\\\\\\\"x\\\"\"\r\n"
    "\"Old\"=-\r\n"
    "\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Clients]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarnwick]\r\n"
    "@=\"def\"\r\n";

// One operation as a line: kind, root, key, name, type and data in hex.
QString opLine(const ScriptOp& op)
{
    // Indexed by op.kind, so the order here must follow the values of ScriptOp's kinds.
    static const char* const kinds[] = {"create", "delete-key", "set", "delete-value"};
    QString line = QStringLiteral("%1 %2\\%3").arg(QLatin1String(kinds[op.kind]), op.rootName, op.key);
    // Only value operations have a name to show. The brackets keep the default value visible, as
    // [].
    if (op.kind == ScriptOp::SetValue || op.kind == ScriptOp::DeleteValue)
        line += QStringLiteral(" [%1]").arg(op.name);
    if (op.kind == ScriptOp::SetValue)
        line += QStringLiteral(" %1:%2").arg(op.value.type).arg(QString::fromLatin1(op.value.data.toHex()));
    return line;
}

} // namespace

// Each _data function fills the rows for the test of the same name, which runs once per row.
// Parsing is tested from three sides, and the last test sends parsed operations through the
// writer.
class TestRegScript : public QObject {
    Q_OBJECT

private slots:
    void readsEveryForm_data();
    void readsEveryForm();
    void readsAsRegeditDoes_data();
    void readsAsRegeditDoes();
    void refusesWhatRegeditWouldNotRead_data();
    void refusesWhatRegeditWouldNotRead();
    void writesWhatRegImportReadsExactly();
};

void TestRegScript::readsEveryForm_data()
{
    QTest::addColumn<QByteArray>("script");
    // Multiple strings in hex: ANSI bytes in REGEDIT4, UTF-16 in version 5.
    const QByteArray ansi = QByteArray(kScript).replace("%MULTI%", "61,00,\\\r\n  00");
    // The same list in both widths: "a", its end and the end of the list take 3 bytes in ANSI and
    // 6 in UTF-16. Both are broken after a backslash, so the continued line is tested as well.
    const QByteArray wide = QByteArray(kScript).replace("%MULTI%", "61,00,00,00,\\\r\n  00,00");
    QTest::newRow("REGEDIT4") << QByteArray("REGEDIT4\r\n") + ansi;
    QTest::newRow("5.00 UTF-16LE") << utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n") + QString::fromLatin1(wide));
    // This form also has bare line feeds throughout, even inside the continued hex list.
    QTest::newRow("5.00 UTF-8") << QByteArray("\xef\xbb\xbfWindows Registry Editor Version 5.00\n")
                                       + QByteArray(wide).replace("\r\n", "\n");
}

// Every form gives the same operations, in the script's order.
void TestRegScript::readsEveryForm()
{
    QFETCH(QByteArray, script);
    const RegScript parsed = parseRegScript(script);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    // The whole list is compared, so an operation that is missing, added or out of order fails the
    // test.
    QStringList got;
    for (const ScriptOp& op : parsed.ops)
        got << opLine(op);
    const QString config = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
    // A key line is an operation of its own, and the comment line gives none. The ANSI list must
    // arrive widened to 610000000000 like the UTF-16 one, and dword 0000002a is stored low byte
    // first as 2a000000.
    const QStringList expected{
        QStringLiteral("create ") + config,
        QStringLiteral("set %1 [Server List] 1:%2").arg(config, QString::fromLatin1(Value::string(QStringLiteral("uswest.example;useast.example")).data.toHex())),
        QStringLiteral("set %1 [Gateways] 7:610000000000").arg(config),
        QStringLiteral("set %1 [N] 4:2a000000").arg(config),
        QStringLiteral("set %1 [Path] 1:%2").arg(config, QString::fromLatin1(Value::string(QStringLiteral("C:\\Games\\\"x\"")).data.toHex())),
        QStringLiteral("delete-value %1 [Old]").arg(config),
        QStringLiteral("delete-key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Clients"),
        QStringLiteral("create HKEY_CURRENT_USER\\Software\\Tarnwick"),
        QStringLiteral("set HKEY_CURRENT_USER\\Software\\Tarnwick [] 1:%1").arg(QString::fromLatin1(Value::string(QStringLiteral("def")).data.toHex())),
    };
    QCOMPARE(got, expected);
}

// Script lines where regedit's reading is followed (checked against Wine 8's
// regedit): the value stored, as its line in system.reg.
void TestRegScript::readsAsRegeditDoes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray r4 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick]\r\n";
    const QByteArray v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick]\r\n";
    // The script holds a\qb\\c, which reads as aqb\c; the registry file doubles the backslash
    // again.
    QTest::newRow("unknown escape drops the backslash") << r4 + "\"v\"=\"a\\qb\\\\c\"\r\n" << QByteArray("\"v\"=\"aqb\\\\c\"");
    QTest::newRow("REGEDIT4 in cp1252") << r4 + "\"v\"=\"\xe9\x80\"\r\n" << QByteArray("\"v\"=\"\\xe9\\x20ac\"");
    // The bytes c3 a9 are one letter in UTF-8 but two characters in cp1252. The next two rows show
    // that the byte order mark decides this, not the version in the header.
    QTest::newRow("UTF-8 without BOM is cp1252") << r4 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xc3\\xa9\"");
    QTest::newRow("version 5 without BOM is cp1252") << v5 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xc3\\xa9\"");
    QTest::newRow("version 5 with UTF-8 BOM") << "\xef\xbb\xbf" + v5 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xe9\"");
    QTest::newRow("blank after dword:") << r4 + "\"v\"=dword: 1\r\n" << QByteArray("\"v\"=dword:00000001");
    QTest::newRow("comment after a key line") << QByteArray(r4).replace("Tarnwick]", "Tarnwick] ; note") + "\"v\"=\"x\"\r\n"
                                              << QByteArray("\"v\"=\"x\"");
    // The list goes on past a comment and a blank line until it finds 02.
    QTest::newRow("comment line in a continued list") << r4 + "\"v\"=hex:01,\\\r\n; note\r\n\r\n  02\r\n" << QByteArray("\"v\"=hex:01,02");
    // The data has no end of string, so one is added: 41,42 is stored as "AB". The rows below do
    // the same with two-byte characters, and for type 1.
    QTest::newRow("REGEDIT4 hex(2) gets its zero") << r4 + "\"v\"=hex(2):41,42\r\n" << QByteArray("\"v\"=str(2):\"AB\"");
    QTest::newRow("REGEDIT4 hex(2) in cp1252") << r4 + "\"v\"=hex(2):80,00\r\n" << QByteArray("\"v\"=str(2):\"\\x20ac\"");
    QTest::newRow("version 5 hex(2) gets its zero") << v5 + "\"v\"=hex(2):41,00,42,00\r\n" << QByteArray("\"v\"=str(2):\"AB\"");
    QTest::newRow("hex(1) gets its zero") << v5 + "\"v\"=hex(1):41,00\r\n" << QByteArray("\"v\"=\"A\"");
}

void TestRegScript::readsAsRegeditDoes()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, stored);
    const RegScript parsed = parseRegScript(script);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    // Takes the first value set, since the key line before it gives an operation too. The iterator
    // is checked before it is used below.
    const auto set = std::find_if(parsed.ops.begin(), parsed.ops.end(),
                                  [](const ScriptOp& op) { return op.kind == ScriptOp::SetValue; });
    QVERIFY(set != parsed.ops.end());
    // As the value's line in a registry file.
    const QString key = QStringLiteral("Software\\Tarnwick");
    // The value goes into a file with one empty key, so its line can only come from this script.
    // The key is given here and not taken from the parsed operation.
    const QByteArray file = WineRegFile::parse("WINE REGISTRY Version 2\n\n[Software\\\\Tarnwick] 0\n")
                                .withValue(key, set->name, set->value, 0);
    // The search finds the line feed before the value, and adding 1 steps past it. When nothing is
    // found, -1 becomes 0, which the next check rejects.
    const qsizetype line = file.indexOf("\n\"v\"=") + 1;
    QVERIFY(line > 0);
    QCOMPARE(file.mid(line, file.indexOf('\n', line) - line), stored);
}

void TestRegScript::refusesWhatRegeditWouldNotRead_data()
{
    QTest::addColumn<QByteArray>("script");
    // Good lines placed before the bad one, to show that they do not save the script.
    const QByteArray ok = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\n\"Server List\"=\"x\"\n";
    QTest::newRow("no header") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n");
    QTest::newRow("malformed line after good ones") << "REGEDIT4\n" + ok + "\"N\"=dword:xyz\n";
    QTest::newRow("unknown type") << "REGEDIT4\n" + ok + "\"N\"=qword:1\n";
    QTest::newRow("unterminated string") << "REGEDIT4\n" + ok + "\"N\"=\"abc\n";
    QTest::newRow("value before any key") << QByteArray("REGEDIT4\n\"N\"=\"abc\"\n");
    // Nine digits, one more than a dword can hold.
    QTest::newRow("dword too long") << "REGEDIT4\n" + ok + "\"N\"=dword:123456789\n";
    // The length is given because the text contains zero bytes. The seventh byte is the literal's
    // own terminator, which leaves half a code unit at the end.
    QTest::newRow("odd UTF-16") << QByteArray("\xff\xfeR\0E\0", 7);
    // What regedit refuses, or would drop unseen with the line after it.
    QTest::newRow("\\0 in a string") << "REGEDIT4\n" + ok + "\"N\"=\"a\\0b\"\n";
    QTest::newRow("DWORD in capitals") << "REGEDIT4\n" + ok + "\"N\"=DWORD:1\n";
    QTest::newRow("text after a key line") << "REGEDIT4\n" + ok + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A] \"x\"=\"y\"\n";
    // The list still expects bytes after its backslash. Blank lines may be skipped there, so the
    // next thing it meets is the line for "M".
    QTest::newRow("continued onto a value") << "REGEDIT4\n" + ok + "\"N\"=hex:01,\\\n\n\"M\"=\"y\"\n";
}

// A script with one line regedit would not read is refused whole.
void TestRegScript::refusesWhatRegeditWouldNotRead()
{
    QFETCH(QByteArray, script);
    const RegScript parsed = parseRegScript(script);
    // A refusal must also give a reason, as the tests that expect success print the error when
    // they fail.
    QVERIFY(!parsed.ok);
    QVERIFY(!parsed.error.isEmpty());
}

// Wine's `reg import` gets UTF-16 with every value in its exact hex or dword
// form, a line feed in a name escaped, deletions in their place.
void TestRegScript::writesWhatRegImportReadsExactly()
{
    // The name "a\nb\rc" reaches the parser as escapes, so the writer has to escape it again. A
    // raw line break would split the value's line in two.
    const RegScript parsed = parseRegScript(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\n\"Server List\"=\"x\\\"\"\n"
        "\"E\"=hex(2):41,00\n\"N\"=dword:2a\n\"D\"=-\n\"a\\nb\\rc\"=\"x\"\n[-HKEY_CURRENT_USER\\Software\\Old]\n");
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    const QByteArray written = writeRegScript(parsed.ops);
    // Checked first because fromUtf16 cuts off two bytes whatever they are.
    QVERIFY(written.startsWith("\xff\xfe"));
    const QString key = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n");
    // Each value is written under its own key line, after the one for the key's creation, so the
    // key appears six times for five value operations. Strings leave as UTF-16 with their end: x"
    // becomes 78,00,22,00,00,00. A blank line separates the blocks, and none follows the last.
    QCOMPARE(fromUtf16(written),
             QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + key + QStringLiteral("\r\n") + key
                 + QStringLiteral("\"Server List\"=hex(1):78,00,22,00,00,00\r\n\r\n") + key
                 + QStringLiteral("\"E\"=hex(2):41,00,00,00\r\n\r\n") + key + QStringLiteral("\"N\"=dword:0000002a\r\n\r\n")
                 + key + QStringLiteral("\"D\"=-\r\n\r\n") + key + QStringLiteral("\"a\\nb\\rc\"=hex(1):78,00,00,00\r\n\r\n")
                 + QStringLiteral("[-HKEY_CURRENT_USER\\Software\\Old]\r\n"));
}

QTEST_GUILESS_MAIN(TestRegScript)
#include "tst_regscript.moc"
