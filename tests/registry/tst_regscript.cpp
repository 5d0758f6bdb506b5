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
