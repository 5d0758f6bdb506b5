// Importing registry scripts (.reg) into the prefix's files, all or nothing.
#include "RegTestUtil.h"
#include "platform/registry/WineRegFile.h"

#include <QtTest>

using namespace platform;
using namespace regtest;
using namespace testutil;

namespace {

QByteArray utf16(const QString& text)
{
    QByteArray out("\xff\xfe", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

const char kScript[] =
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
    "\"Server List\"=\"uswest.example;useast.example\"\r\n"
    "; a comment\r\n"
    "\"Gateways\"=hex(7):%MULTI%\r\n"
    "\"N\"=dword:0000002a\r\n"
    "\"Path\"=\"C:\\\\Games\\\\\\\"x\\\"\"\r\n"
    "\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Clients]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarnwick]\r\n"
    "@=\"def\"\r\n";

} // namespace

class TestRegScript : public QObject {
    Q_OBJECT

private slots:
    void importsEveryForm_data();
    void importsEveryForm();
    void deletesValues();
    void readsAsRegeditDoes_data();
    void readsAsRegeditDoes();
    void failsWithoutChange_data();
    void failsWithoutChange();
};

void TestRegScript::importsEveryForm_data()
{
    QTest::addColumn<QByteArray>("script");
    // Multiple strings in hex: ANSI bytes in REGEDIT4, UTF-16 in version 5.
    const QByteArray ansi = QByteArray(kScript).replace("%MULTI%", "61,00,\\\r\n  00");
    const QByteArray wide = QByteArray(kScript).replace("%MULTI%", "61,00,00,00,\\\r\n  00,00");
    QTest::newRow("REGEDIT4") << QByteArray("REGEDIT4\r\n") + ansi;
    QTest::newRow("5.00 UTF-16LE") << utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n") + QString::fromLatin1(wide));
    QTest::newRow("5.00 UTF-8") << QByteArray("\xef\xbb\xbfWindows Registry Editor Version 5.00\n")
                                       + QByteArray(wide).replace("\r\n", "\n");
}

void TestRegScript::importsEveryForm()
{
    QFETCH(QByteArray, script);
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before, fixture(QStringLiteral("user-small.reg")));
    const QString file = p.filePath(QStringLiteral("BNReset.reg"));
    QVERIFY(writeFile(file, script));
    QCOMPARE(ImportRegistryScript(file, p.location()), 42);

    const QByteArray after = p.machine();
    QVERIFY(!reg::WineRegFile::parse(after).error);
    QVERIFY(after.contains("#class=\"Battle.net\"\n\"Gateways\"=str(7):\"a\\0\"\n\"N\"=dword:0000002a\n"
                           "\"Path\"=\"C:\\\\Games\\\\\\\"x\\\"\"\n\"Server List\"=\"uswest.example;useast.example\"\n"));
    QVERIFY(!after.contains("Microsoft\\\\Clients"));
    QVERIFY(after.startsWith(before.left(before.indexOf("[Software\\\\Wow6432Node\\\\Battle.net"))));

    TRegistry reg(p.location());
    reg.SetRootKey(RootKey::CurrentUser);
    QVERIFY(reg.OpenKey(QStringLiteral("Software\\Tarnwick"), false));
    QCOMPARE(reg.ReadString(QString()), QStringLiteral("def"));
    QVERIFY(p.user().startsWith(fixture(QStringLiteral("user-small.reg")).left(200)));
}

void TestRegScript::deletesValues()
{
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    const QString file = p.filePath(QStringLiteral("del.reg"));
    QVERIFY(writeFile(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\n\"Server List\"=-\n"));
    QCOMPARE(ImportRegistryScript(file, p.location()), 42);
    QCOMPARE(p.machine(), replacedOnce(fixture(QStringLiteral("system-small.reg")),
                                       "\"Server List\"=\"a.example;b.example\"\n", ""));
}

// Script lines where regedit's reading is followed (checked against Wine 8's
// regedit): the value stored, as its line in system.reg.
void TestRegScript::readsAsRegeditDoes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray r4 = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick]\r\n";
    const QByteArray v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick]\r\n";
    QTest::newRow("unknown escape drops the backslash") << r4 + "\"v\"=\"a\\qb\\\\c\"\r\n" << QByteArray("\"v\"=\"aqb\\\\c\"");
    QTest::newRow("REGEDIT4 in cp1252") << r4 + "\"v\"=\"\xe9\x80\"\r\n" << QByteArray("\"v\"=\"\\xe9\\x20ac\"");
    QTest::newRow("UTF-8 without BOM is cp1252") << r4 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xc3\\xa9\"");
    QTest::newRow("version 5 without BOM is cp1252") << v5 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xc3\\xa9\"");
    QTest::newRow("version 5 with UTF-8 BOM") << "\xef\xbb\xbf" + v5 + "\"v\"=\"\xc3\xa9\"\r\n" << QByteArray("\"v\"=\"\\xe9\"");
    QTest::newRow("blank after dword:") << r4 + "\"v\"=dword: 1\r\n" << QByteArray("\"v\"=dword:00000001");
    QTest::newRow("comment after a key line") << QByteArray(r4).replace("Tarnwick]", "Tarnwick] ; note") + "\"v\"=\"x\"\r\n"
                                              << QByteArray("\"v\"=\"x\"");
    QTest::newRow("comment line in a continued list") << r4 + "\"v\"=hex:01,\\\r\n; note\r\n\r\n  02\r\n" << QByteArray("\"v\"=hex:01,02");
    QTest::newRow("REGEDIT4 hex(2) gets its zero") << r4 + "\"v\"=hex(2):41,42\r\n" << QByteArray("\"v\"=str(2):\"AB\"");
    QTest::newRow("REGEDIT4 hex(2) in cp1252") << r4 + "\"v\"=hex(2):80,00\r\n" << QByteArray("\"v\"=str(2):\"\\x20ac\"");
    QTest::newRow("version 5 hex(2) gets its zero") << v5 + "\"v\"=hex(2):41,00,42,00\r\n" << QByteArray("\"v\"=str(2):\"AB\"");
    QTest::newRow("hex(1) gets its zero") << v5 + "\"v\"=hex(1):41,00\r\n" << QByteArray("\"v\"=\"A\"");
}

void TestRegScript::readsAsRegeditDoes()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, stored);
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    const QString file = p.filePath(QStringLiteral("s.reg"));
    QVERIFY(writeFile(file, script));
    QCOMPARE(ImportRegistryScript(file, p.location()), 42);
    const QByteArray after = p.machine();
    const qsizetype at = after.indexOf("[Software\\\\Wow6432Node\\\\Tarnwick]");
    QVERIFY(at > 0);
    const qsizetype line = after.indexOf("\n\"v\"=", at) + 1;
    QCOMPARE(after.mid(line, after.indexOf('\n', line) - line), stored);
}

void TestRegScript::failsWithoutChange_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("expected");
    const QByteArray ok = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\n\"Server List\"=\"x\"\n";
    QTest::newRow("missing file") << QByteArray() << 2;
    QTest::newRow("no header") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n") << 31;
    QTest::newRow("malformed line after good ones") << "REGEDIT4\n" + ok + "\"N\"=dword:xyz\n" << 31;
    QTest::newRow("unknown type") << "REGEDIT4\n" + ok + "\"N\"=qword:1\n" << 31;
    QTest::newRow("unterminated string") << "REGEDIT4\n" + ok + "\"N\"=\"abc\n" << 31;
    QTest::newRow("value before any key") << QByteArray("REGEDIT4\n\"N\"=\"abc\"\n") << 31;
    QTest::newRow("HKEY_USERS") << "REGEDIT4\n" + ok + "[HKEY_USERS\\.DEFAULT\\Software]\n" << 31;
    QTest::newRow("HKEY_CLASSES_ROOT") << "REGEDIT4\n" + ok + "[HKEY_CLASSES_ROOT\\.reg]\n" << 31;
    QTest::newRow("dword too long") << "REGEDIT4\n" + ok + "\"N\"=dword:123456789\n" << 31;
    QTest::newRow("odd UTF-16") << QByteArray("\xff\xfeR\0E\0", 7) << 31;
    // What regedit refuses, or would drop unseen with the line after it.
    QTest::newRow("\\0 in a string") << "REGEDIT4\n" + ok + "\"N\"=\"a\\0b\"\n" << 31;
    QTest::newRow("DWORD in capitals") << "REGEDIT4\n" + ok + "\"N\"=DWORD:1\n" << 31;
    QTest::newRow("text after a key line") << "REGEDIT4\n" + ok + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A] \"x\"=\"y\"\n" << 31;
    QTest::newRow("continued onto a value") << "REGEDIT4\n" + ok + "\"N\"=hex:01,\\\n\n\"M\"=\"y\"\n" << 31;
    QTest::newRow("key component of 257") << "REGEDIT4\n" + ok + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + QByteArray(257, 'k') + "]\n" << 31;
}

void TestRegScript::failsWithoutChange()
{
    QFETCH(QByteArray, script);
    QFETCH(int, expected);
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before, fixture(QStringLiteral("user-small.reg")));
    const QString file = p.filePath(QStringLiteral("BNReset.reg"));
    if (!script.isNull())
        QVERIFY(writeFile(file, script));
    QCOMPARE(ImportRegistryScript(file, p.location()), expected);
    QCOMPARE(p.machine(), before);
    QCOMPARE(p.user(), fixture(QStringLiteral("user-small.reg")));
}

QTEST_GUILESS_MAIN(TestRegScript)
#include "tst_regscript.moc"
