// The Preferences window with the real main window: what loading brings into
// range, what Cancel undoes and OK applies, restoring the default list, the
// browse buttons and the hosts button.
#include "main/ServerGridModel.h"
#include "platform/app/FileDialog.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/StandInProgram.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray options(const QByteArray& values)
{
    return "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n" + values;
}

// Runs in `dir` as the current directory while it lives.
struct InDirectory {
    QString before = QDir::currentPath();
    explicit InDirectory(const QString& dir) { QDir::setCurrent(dir); }
    ~InDirectory() { QDir::setCurrent(before); }
};

// A prefix's C: drive with a file at `relative` (below drive_c).
void makeDriveFile(const testutil::TestPrefix& prefix, const QString& relative)
{
    QDir(prefix.path()).mkpath(QStringLiteral("dosdevices"));
    QDir(prefix.path()).mkpath(QFileInfo(QStringLiteral("drive_c/") + relative).path());
    QFile::link(QStringLiteral("../drive_c"), prefix.filePath(QStringLiteral("dosdevices/c:")));
    testutil::writeFile(prefix.filePath(QStringLiteral("drive_c/") + relative), "MZ");
}

} // namespace

class TestPrefsWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { platform::SetOpenDialogHook({}); }

    void loadBringsValuesIntoRange_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("pings");
        QTest::addColumn<QString>("label4");
        QTest::newRow("below") << QByteArray("\"TimeOut\"=dword:000001f4\n\"PingsToPerform\"=dword:00000000\n")
                               << 1000 << 1 << "Perform 1 pings";
        QTest::newRow("above") << QByteArray("\"TimeOut\"=dword:00004e20\n\"PingsToPerform\"=dword:00000019\n")
                               << 10000 << 10 << "Perform 10 pings";
        QTest::newRow("inside") << QByteArray("\"TimeOut\"=dword:00000bb8\n\"PingsToPerform\"=dword:00000005\n")
                                << 3000 << 5 << "Perform 5 pings";
    }
    void loadBringsValuesIntoRange()
    {
        QFETCH(QByteArray, values);
        QFETCH(int, timeout);
        QFETCH(int, pings);
        QFETCH(QString, label4);
        MainWindowFixture fx(MainWindowFixture::listSection("a") + options(values));
        fx.start();
        QCOMPARE(Form1->TimeOut, timeout);
        QCOMPARE(Form1->PingsToPerform, pings);
        QCOMPARE(frm_options->TrackBar1->value(), timeout);
        QCOMPARE(frm_options->Label3->text(), QString::number(timeout));
        QCOMPARE(frm_options->Label4->text(), label4);
        QCOMPARE(Form1->Grid->ColCount(), pings + 2);
        QVERIFY(fx.messages.isEmpty());
    }

    void cancelUndoesWhatTheShowSaved()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b"));
        fx.start();
        Form1->btn_options->click();
        QVERIFY(frm_options->isVisible());
        frm_options->TrackBar2->setValue(7);
        QCOMPARE(Form1->PingsToPerform, 7); // live
        frm_options->chk_deltimeout->setChecked(true);
        QVERIFY(Form1->RemoveTimeOuts);
        Form1->btn_options->click(); // already open: raised, no new save
        frm_options->btn_cancel->click();
        QVERIFY(!frm_options->isVisible());
        QCOMPARE(Form1->PingsToPerform, 3);
        QCOMPARE(frm_options->TrackBar2->value(), 3);
        QCOMPARE(frm_options->Label4->text(), QStringLiteral("Perform 3 pings"));
        QVERIFY(!Form1->RemoveTimeOuts);
        QVERIFY(!frm_options->chk_deltimeout->isChecked());
        QCOMPARE(Form1->Grid->ColCount(), 5); // not rebuilt
        QVERIFY(fx.messages.isEmpty());
    }

    void okAppliesPathsAndRebuilds()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b"));
        makeDriveFile(fx.prefix(), QStringLiteral("Diablo/Diablo.exe"));
        fx.start();
        QVERIFY(!Form1->RunDiablousingthisserver1->isEnabled());
        Form1->btn_options->click();
        frm_options->TrackBar2->setValue(7);
        frm_options->ed_diablopath->setText(QStringLiteral("c:\\DIABLO\\diablo.exe")); // case as typed
        frm_options->btn_OK->click();
        QVERIFY(!frm_options->isVisible());
        QCOMPARE(Form1->Grid->ColCount(), 9);
        QCOMPARE(Form1->DiabloPath, QStringLiteral("c:\\DIABLO\\diablo.exe"));
        QVERIFY(Form1->DiabloPresent);
        QVERIFY(Form1->RunDiablousingthisserver1->isEnabled());
        // Emptied again: stored empty, the game is gone from the menu.
        Form1->btn_options->click();
        frm_options->ed_diablopath->clear();
        frm_options->btn_OK->click();
        QVERIFY(!Form1->RunDiablousingthisserver1->isEnabled());
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"DiabloPath\"=\"\"")), qPrintable(fx.systemReg()));
        QVERIFY(fx.systemReg().contains(QStringLiteral("\"PingsToPerform\"=dword:00000007")));
        QVERIFY(fx.messages.isEmpty());
    }

    void restore_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no BNReset.reg in the current directory
        QTest::addColumn<QString>("list");
        const QString fallback = QStringLiteral("63.240.202.120;useast.battle.net;uswest.battle.net;"
                                                "europe.battle.net;asia.battle.net;eu.battle.net;kr.battle.net");
        QTest::newRow("no script") << QByteArray() << fallback;
        QTest::newRow("REGEDIT4")
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                          "\"Server List\"=\"r1.example;r2.example\"\r\n")
            << "r1.example;r2.example";
        const QString v5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                          "\"Server List\"=\"u\u00e9.example;r3.example\"\r\n");
        QByteArray utf16("\xff\xfe", 2);
        utf16.append(reinterpret_cast<const char*>(v5.utf16()), v5.size() * 2);
        QTest::newRow("version 5, UTF-16") << utf16 << QStringLiteral("u\u00e9.example;r3.example");
        QTest::newRow("broken script") << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=dword:xyz\r\n")
                                       << fallback;
    }
    void restore()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, list);
        QTemporaryDir cwd;
        if (!script.isEmpty())
            testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")), script);
        InDirectory in(cwd.path());
        MainWindowFixture fx(MainWindowFixture::listSection("mine.example"));
        fx.start();
        Form1->btn_options->click();
        frm_options->btn_restore->click();
        QCOMPARE(Form1->ServerListText, list);
        QCOMPARE(MainWindowFixture::storedList(), list);
        QCOMPARE(Form1->ServerCount, int(list.count(u';')) + 1);
        QCOMPARE(Form1->Grid->Cell(1, 1), QStringLiteral("..."));
        QVERIFY(fx.messages.isEmpty());
    }

    void browseKeepsTheEditOnCancel()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        Form1->btn_options->click();
        frm_options->ed_scpath->setText(QStringLiteral("C:\\old.exe"));
        QList<platform::TOpenFileRequest> asked;
        std::optional<QString> answer = QStringLiteral("/games/StarCraft.exe");
        platform::SetOpenDialogHook([&](const platform::TOpenFileRequest& r) {
            asked << r;
            return answer;
        });
        frm_options->btn_brwse1->click();
        QCOMPARE(frm_options->ed_scpath->text(), QStringLiteral("/games/StarCraft.exe"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].pattern, QStringLiteral("*.exe"));
        QCOMPARE(asked[0].filterName, QStringLiteral("Executable files"));
        answer.reset();
        frm_options->btn_brwse1->click();
        QCOMPARE(frm_options->ed_scpath->text(), QStringLiteral("/games/StarCraft.exe"));
        QCOMPARE(Form1->SCPath, QString()); // paths wait for OK
    }

    void hostsNeedsThePrefixNotepad()
    {
        testutil::StandInProgram wine(QStringLiteral("wine"));
        qputenv("WINE", wine.path().toUtf8());
        {
            MainWindowFixture fx(MainWindowFixture::listSection("a"));
            fx.start();
            Form1->btn_options->click();
            QVERIFY(!frm_options->btn_hosts->isEnabled());
            frm_options->btn_cancel->click();
        }
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        makeDriveFile(fx.prefix(), QStringLiteral("windows/notepad.exe"));
        fx.start();
        Form1->btn_options->click();
        QVERIFY(frm_options->btn_hosts->isEnabled());
        frm_options->btn_hosts->click();
        QTRY_VERIFY(wine.ran());
        QTRY_COMPARE(wine.args(), QByteArray("C:\\windows\\notepad.exe\nZ:\\etc\\hosts\n"));
        QCOMPARE(wine.seen(), QStringLiteral("\"Server List\"=\"a\"")); // Wine runs in our prefix
        QVERIFY(fx.messages.isEmpty());
        qunsetenv("WINE");
    }
};

FERROLAN_GUI_TEST_MAIN(TestPrefsWindow)
#include "tst_prefswindow.moc"
