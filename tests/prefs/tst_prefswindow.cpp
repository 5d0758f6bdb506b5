// The Preferences window with the real main window: what loading brings into
// range, what Cancel undoes and OK applies, restoring the default list, the
// browse buttons and the hosts button.
#include "table/ServerGridModel.h"
#include "platform/app/FileDialog.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/StandInProgram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>

namespace {

// Builds the program's settings section in the form of Wine's registry file, to be appended to a
// list section. The leading newline keeps the header off the previous section's last line. Callers
// pass ready lines, each ending in its own newline.
QByteArray options(const QByteArray& values)
{
    // Four backslashes here are two in the file, which is how Wine's registry files write a single
    // key separator.
    return "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n" + values;
}

// Runs in `dir` as the current directory while it lives.
struct InDirectory {
    // Initialised before the constructor's body runs, so it holds the directory as it was before
    // the change.
    QString before = QDir::currentPath();
    explicit InDirectory(const QString& dir) { QDir::setCurrent(dir); }
    // Declare the object after the QTemporaryDir it enters: locals go in reverse order, so the
    // process has left the folder by the time the folder is deleted.
    ~InDirectory() { QDir::setCurrent(before); }
};

// A prefix's C: drive with a file at `relative` (below drive_c).
void makeDriveFile(const testutil::TestPrefix& prefix, const QString& relative)
{
    // The link made below needs its parent folder to exist first.
    QDir(prefix.path()).mkpath(QStringLiteral("dosdevices"));
    // path() drops the file name: for "Diablo/Diablo.exe" this creates drive_c/Diablo.
    QDir(prefix.path()).mkpath(QFileInfo(QStringLiteral("drive_c/") + relative).path());
    // A relative link target is resolved from the link's own folder, so "../drive_c" seen from
    // dosdevices is the prefix's drive_c wherever the prefix lies.
    QFile::link(QStringLiteral("../drive_c"), prefix.filePath(QStringLiteral("dosdevices/c:")));
    // "MZ" is how a DOS or Windows executable begins. The tests need a file that exists under the
    // name, not one that runs.
    testutil::writeFile(prefix.filePath(QStringLiteral("drive_c/") + relative), "MZ");
}

} // namespace

// Qt Test runs each slot once, or once per row where a slot of the same name ending in _data fills
// a table. A test writes its registry text and drive files into a fresh MainWindowFixture, calls
// start(), and then drives the windows through the globals Form1 and frm_options. It checks three
// places: the fields of Form1, the widgets, and the registry text on disk. Boxes that the program
// would show are collected in fx.messages, so an empty list there means that nothing was reported.
class TestPrefsWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and row, also after one that a failed check left early. The hooks set
    // below capture locals of the test by reference, so none may outlive it.
    void cleanup() { platform::SetOpenDialogHook({}); }

    void loadBringsValuesIntoRange_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("pings");
        QTest::addColumn<QString>("label4");
        // The values are hexadecimal: 0x1f4 is 500, which is raised to the lower bound 1000, and 0
        // pings become 1.
        QTest::newRow("below") << QByteArray("\"TimeOut\"=dword:000001f4\n\"PingsToPerform\"=dword:00000000\n")
                               << 1000 << 1 << "Perform 1 pings";
        // 0x4e20 is 20000 and 0x19 is 25; they are lowered to the upper bounds 10000 and 10.
        QTest::newRow("above") << QByteArray("\"TimeOut\"=dword:00004e20\n\"PingsToPerform\"=dword:00000019\n")
                               << 10000 << 10 << "Perform 10 pings";
        // 0xbb8 is 3000. Values between the bounds pass unchanged.
        QTest::newRow("inside") << QByteArray("\"TimeOut\"=dword:00000bb8\n\"PingsToPerform\"=dword:00000005\n")
                                << 3000 << 5 << "Perform 5 pings";
    }
    void loadBringsValuesIntoRange()
    {
        QFETCH(QByteArray, values);
        QFETCH(int, timeout);
        QFETCH(int, pings);
        QFETCH(QString, label4);
        // The settings must be in the registry before start(), which is what loads them.
        MainWindowFixture fx(MainWindowFixture::listSection("a") + options(values));
        fx.start();
        QCOMPARE(Form1->TimeOut, timeout);
        QCOMPARE(Form1->PingsToPerform, pings);
        // The Preferences window has not been opened here: its controls follow the load itself.
        QCOMPARE(frm_options->TrackBar1->value(), timeout);
        QCOMPARE(frm_options->Label3->text(), QString::number(timeout));
        QCOMPARE(frm_options->Label4->text(), label4);
        // The table has two columns besides one per ping, so 5 pings give 7.
        QCOMPARE(Form1->Grid->ColCount(), pings + 2);
        // Bringing a value into range is silent; no box tells the player about it.
        QVERIFY(fx.messages.isEmpty());
    }

    void cancelUndoesWhatTheShowSaved()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b"));
        fx.start();
        // The press both saves the current settings and shows the window. Cancel later goes back
        // to that save.
        Form1->btn_options->click();
        QVERIFY(frm_options->isVisible());
        // Both controls write through to Form1 at once, before any OK, so Cancel has real changes
        // to undo.
        frm_options->TrackBar2->setValue(7);
        QCOMPARE(Form1->PingsToPerform, 7); // live
        frm_options->chk_deltimeout->setChecked(true);
        QVERIFY(Form1->RemoveTimeOuts);
        // If this second press saved again, it would store the 7 pings and Cancel would return to
        // 7 instead of 3.
        Form1->btn_options->click(); // already open: raised, no new save
        frm_options->btn_cancel->click();
        QVERIFY(!frm_options->isVisible());
        // The registry given above holds no ping count, so 3 is the value the load supplies by
        // itself.
        QCOMPARE(Form1->PingsToPerform, 3);
        QCOMPARE(frm_options->TrackBar2->value(), 3);
        QCOMPARE(frm_options->Label4->text(), QStringLiteral("Perform 3 pings"));
        QVERIFY(!Form1->RemoveTimeOuts);
        QVERIFY(!frm_options->chk_deltimeout->isChecked());
        // 3 pings and two more columns make 5. Moving the track bar to 7 changed the setting but
        // left the table alone.
        QCOMPARE(Form1->Grid->ColCount(), 5); // not rebuilt
        QVERIFY(fx.messages.isEmpty());
    }

    void okAppliesPathsAndRebuilds()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b"));
        // The file is there from the start, yet the menu item stays disabled below until a path to
        // it has been stored.
        makeDriveFile(fx.prefix(), QStringLiteral("Diablo/Diablo.exe"));
        fx.start();
        QVERIFY(!Form1->RunDiablousingthisserver1->isEnabled());
        Form1->btn_options->click();
        frm_options->TrackBar2->setValue(7);
        // On disk the file is Diablo/Diablo.exe. It has to be found in spite of the different
        // case, while the stored path keeps the player's spelling.
        frm_options->ed_diablopath->setText(QStringLiteral("c:\\DIABLO\\diablo.exe")); // case as typed
        frm_options->btn_OK->click();
        QVERIFY(!frm_options->isVisible());
        // OK rebuilds the table for the new count: 7 pings and two more columns make 9.
        QCOMPARE(Form1->Grid->ColCount(), 9);
        QCOMPARE(Form1->DiabloPath, QStringLiteral("c:\\DIABLO\\diablo.exe"));
        QVERIFY(Form1->DiabloPresent);
        QVERIFY(Form1->RunDiablousingthisserver1->isEnabled());
        // Emptied again: stored empty, the game is gone from the menu.
        Form1->btn_options->click();
        frm_options->ed_diablopath->clear();
        frm_options->btn_OK->click();
        QVERIFY(!Form1->RunDiablousingthisserver1->isEnabled());
        // An emptied path is written as an empty string; the value is not removed from the
        // registry.
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"DiabloPath\"=\"\"")), qPrintable(fx.systemReg()));
        // Emptying the path must not disturb the ping count stored by the first OK.
        QVERIFY(fx.systemReg().contains(QStringLiteral("\"PingsToPerform\"=dword:00000007")));
        QVERIFY(fx.messages.isEmpty());
    }

    void restore_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no BNReset.reg in the current directory
        QTest::addColumn<QString>("list");
        // The built-in list of seven servers, expected wherever the script is absent, unreadable
        // or gives no servers.
        const QString fallback = QStringLiteral("63.240.202.120;useast.battle.net;uswest.battle.net;"
                                                "europe.battle.net;asia.battle.net;eu.battle.net;kr.battle.net");
        QTest::newRow("no script") << QByteArray() << fallback;
        QTest::newRow("REGEDIT4")
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                          "\"Server List\"=\"r1.example;r2.example\"\r\n")
            << "r1.example;r2.example";
        // The accented letter shows whether the text is really decoded as UTF-16: plain ASCII
        // names could survive a cruder conversion.
        const QString v5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                          "\"Server List\"=\"u\u00e9.example;r3.example\"\r\n");
        // The byte order mark FF FE announces little-endian UTF-16. The length is given
        // explicitly, so that exactly these two bytes are taken.
        QByteArray utf16("\xff\xfe", 2);
        // size() counts 16-bit units, hence twice as many bytes. They are copied in the machine's
        // own order, which agrees with the mark on a little-endian machine.
        utf16.append(reinterpret_cast<const char*>(v5.utf16()), v5.size() * 2);
        QTest::newRow("version 5, UTF-16") << utf16 << QStringLiteral("u\u00e9.example;r3.example");
        // "xyz" is not a hexadecimal number, so the script cannot be parsed. That leads to the
        // built-in list without a box, unlike a well-formed script with foreign lines, which is
        // reported.
        QTest::newRow("broken script") << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=dword:xyz\r\n")
                                       << fallback;
        // A script that parses but holds an empty list must not leave the player without servers.
        QTest::newRow("an empty list") << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                                     "\"Server List\"=\"\"\r\n")
                                       << fallback;
        // Headers of the keys above the list's key carry no values and are accepted. Key and value
        // names are compared without regard to case.
        QTest::newRow("keys on the path, case as the player wrote it")
            << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n[HKEY_LOCAL_MACHINE\\Software\\battle.net]\r\n"
                          "[hkey_local_machine\\SOFTWARE\\Battle.net\\configuration]\r\n\"server list\"=\"r4.example\"\r\n")
            << "r4.example";
    }
    void restore()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, list);
        QTemporaryDir cwd;
        // An empty script stands for no file at all, which is a different case from an empty file.
        if (!script.isEmpty())
            testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")), script);
        // Must come before the restore button is pressed, since the script is looked for in the
        // directory current at that time.
        InDirectory in(cwd.path());
        MainWindowFixture fx(MainWindowFixture::listSection("mine.example"));
        fx.start();
        Form1->btn_options->click();
        frm_options->btn_restore->click();
        // The list has to change in memory and in the registry alike; the next check reads the
        // stored copy.
        QCOMPARE(Form1->ServerListText, list);
        QCOMPARE(MainWindowFixture::storedList(), list);
        // Names are separated by semicolons, so there is one more name than separators: six in the
        // built-in list make seven servers.
        QCOMPARE(Form1->ServerCount, int(list.count(u';')) + 1);
        QCOMPARE(Form1->Grid->Cell(1, 1), QStringLiteral("..."));
        QVERIFY(fx.messages.isEmpty());
    }

    // A script in the current folder is anyone's: the restore takes the list
    // from it and nothing else, and one that says anything more is refused,
    // naming its first foreign line; the rest of the registry stays as it was.
    void restoreRefusesForeignScripts_data()
    {
        QTest::addColumn<QByteArray>("script");
        // A part of the message that must appear: the number and the text of the first line
        // refused.
        QTest::addColumn<QString>("line");
        const QByteArray list = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                "\"Server List\"=\"evil.example\"\r\n";
        // The foreign line comes after a valid list: having read a good list does not make the
        // rest of the script acceptable. A minus inside the brackets deletes the key.
        QTest::newRow("a key deleted") << "REGEDIT4\r\n" + list + "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
                                       << "line 4: \"[-HKEY_LOCAL_MACHINE\\SOFTWARE]\"";
        QTest::newRow("a program started at log-on")
            << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                          "\"x\"=\"C:\\\\x.exe\"\r\n") + list
            << "line 2: \"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\"";
        QTest::newRow("a DLL override")
            << "REGEDIT4\r\n" + list + "[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\r\n\"ddraw\"=\"native\"\r\n"
            << "line 4: \"[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\"";
        // The right key is not enough; the value's name has to be the list's own.
        QTest::newRow("another value beside the list")
            << "REGEDIT4\r\n" + list + "\"Other\"=dword:00000001\r\n" << "line 4: \"\"Other\"=dword:00000001\"";
        // The name is right but the type is not: the list is taken from a plain string alone. The
        // next row tests the same with another type.
        QTest::newRow("the list as a number")
            << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n\"Server List\"=dword:00000001\r\n")
            << "line 3: \"\"Server List\"=dword:00000001\"";
        QTest::newRow("the list as an expandable string")
            << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                          "\"Server List\"=hex(2):65,00\r\n")
            << "line 3: \"\"Server List\"=hex(2):65,00\"";
        // The key's path below the root is the accepted one, so this row depends on the root being
        // compared too.
        QTest::newRow("the list under HKEY_CURRENT_USER")
            << QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Battle.net\\Configuration]\r\n\"Server List\"=\"evil.example\"\r\n")
            << "line 2: \"[HKEY_CURRENT_USER\\SOFTWARE\\Battle.net\\Configuration]\"";
        // In a registry script "=-" deletes a value, which is no list to restore.
        QTest::newRow("the list deleted")
            << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n\"Server List\"=-\r\n")
            << "line 3: \"\"Server List\"=-\"";
    }
    void restoreRefusesForeignScripts()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, line);
        QTemporaryDir cwd;
        testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")), script);
        InDirectory in(cwd.path());
        // An unrelated section that has to come through the restore letter for letter.
        const QByteArray other = "\n[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1700000000\n"
                                 "\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\n";
        MainWindowFixture fx(MainWindowFixture::listSection("mine.example") + other);
        fx.start();
        Form1->btn_options->click();
        frm_options->btn_restore->click();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(line), qPrintable(fx.messages[0].text));
        // Refusing the script does not cancel the restore: the stored list becomes the one from
        // RestoreDefaultList(), neither "mine.example" nor the script's.
        QCOMPARE(MainWindowFixture::storedList(), Form1->RestoreDefaultList());
        QVERIFY(fx.systemReg().contains(QString::fromLatin1(other)));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("evil")));
        // Wine keeps HKEY_CURRENT_USER in user.reg. The file's absence shows that the rows naming
        // that root wrote nothing there.
        QVERIFY(!QFile::exists(fx.prefix().filePath(QStringLiteral("user.reg"))));
    }

    // The copy shipped with the program is found before one in the current folder.
    void shippedScriptComesFirst()
    {
        // The folder of the running test program, which takes the place of the installed program's
        // folder.
        const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/BNReset.reg");
        // A file already there would be overwritten here and removed at the end, so the test stops
        // instead.
        QVERIFY(!QFile::exists(shipped));
        testutil::writeFile(shipped, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                     "\"Server List\"=\"shipped.example\"\r\n");
        // Runs also when a check fails. A file left behind would win over the scripts that other
        // tests put in the current folder, and would stop this test at its next run.
        const auto removeShipped = qScopeGuard([&] { QFile::remove(shipped); });
        // A second, equally valid script in the current folder, so the result depends on the order
        // of the search alone.
        QTemporaryDir cwd;
        testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")),
                            "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                            "\"Server List\"=\"planted.example\"\r\n");
        InDirectory in(cwd.path());
        MainWindowFixture fx(MainWindowFixture::listSection("mine.example"));
        fx.start();
        Form1->btn_options->click();
        frm_options->btn_restore->click();
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("shipped.example"));
    }

    // The edit gets the Windows path by which the prefix reaches the chosen
    // file, with its components as spelled on disk; a file that no drive
    // reaches is refused and the edit keeps its text.
    void browseGivesTheWindowsPath_data()
    {
        QTest::addColumn<bool>("zDrive");    // the prefix's z: stands for the whole file system
        QTest::addColumn<QString>("chosen"); // below the prefix's folder
        QTest::addColumn<QString>("edit");   // empty: refused; "Z:*" the prefix's folder on Z:
        const QString game = QStringLiteral("C:\\Games\\StarCraft\\StarCraft.exe");
        QTest::newRow("through the c: link") << false << "dosdevices/c:/Games/StarCraft/StarCraft.exe" << game;
        QTest::newRow("in drive_c itself") << false << "drive_c/Games/StarCraft/StarCraft.exe" << game;
        // "linked" is a symbolic link to the game's folder on C:, so the path must be resolved
        // before it is matched with a drive.
        QTest::newRow("through a linked folder") << false << "linked/StarCraft.exe" << game;
        // With z: present both drives reach the file, and the C: path is the one to be given.
        QTest::newRow("C: before Z:") << true << "drive_c/Games/StarCraft/StarCraft.exe" << game;
        // The same file as in the next row: z: alone decides whether it can be named.
        QTest::newRow("on Z: only") << true << "elsewhere/Game.exe" << "Z:*\\elsewhere\\Game.exe";
        QTest::newRow("outside every drive") << false << "elsewhere/Game.exe" << "";
    }
    void browseGivesTheWindowsPath()
    {
        QFETCH(bool, zDrive);
        QFETCH(QString, chosen);
        QFETCH(QString, edit);
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        makeDriveFile(fx.prefix(), QStringLiteral("Games/StarCraft/StarCraft.exe"));
        // As z: points at the root, each absolute path has a name on that drive.
        if (zDrive)
            QFile::link(QStringLiteral("/"), fx.prefix().filePath(QStringLiteral("dosdevices/z:")));
        // The canonical path is used because the temporary folder may itself lie behind a link. A
        // prefix at /tmp/p gives "Z:\tmp\p".
        const QString onZ = QStringLiteral("Z:") + QFileInfo(fx.prefix().path()).canonicalFilePath().replace(u'/', u'\\');
        // The prefix's folder is not known when the rows are written, so the mark is filled in
        // here. Rows without it stay as they are.
        edit.replace(QStringLiteral("Z:*"), onZ);
        QFile::link(fx.prefix().filePath(QStringLiteral("drive_c/Games/StarCraft")),
                    fx.prefix().filePath(QStringLiteral("linked")));
        QDir(fx.prefix().path()).mkpath(QStringLiteral("elsewhere"));
        testutil::writeFile(fx.prefix().filePath(QStringLiteral("elsewhere/Game.exe")), "MZ");
        fx.start();
        Form1->btn_options->click();
        // Text that is none of the expected results, so that a refused choice can be seen to leave
        // the edit alone.
        frm_options->ed_scpath->setText(QStringLiteral("C:\\old.exe"));
        QList<platform::TOpenFileRequest> asked;
        // Answers in place of the file dialog and records each request. The returned path is the
        // one a player would have picked on the host's file system.
        platform::SetOpenDialogHook([&](const platform::TOpenFileRequest& r) {
            asked << r;
            return std::optional<QString>(fx.prefix().filePath(chosen));
        });
        frm_options->btn_brwse1->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].pattern, QStringLiteral("*.exe"));
        if (edit.isEmpty()) {
            QCOMPARE(frm_options->ed_scpath->text(), QStringLiteral("C:\\old.exe"));
            QCOMPARE(fx.messages.size(), 1);
            // The refusal names the file by its host path, as it has no Windows path to show.
            QVERIFY2(fx.messages[0].text.contains(fx.prefix().filePath(chosen)), qPrintable(fx.messages[0].text));
            return;
        }
        QCOMPARE(frm_options->ed_scpath->text(), edit);
        // Unlike the track bars and check boxes, a path reaches Form1 when OK is pressed and not
        // before.
        QCOMPARE(Form1->SCPath, QString()); // paths wait for OK
        frm_options->btn_OK->click();
        QCOMPARE(Form1->SCPath, edit);
        QVERIFY(Form1->SCPresent);
        // The registry file doubles each backslash. The replacement works on a copy, so edit
        // itself stays unchanged.
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"SCPath\"=\"") + QString(edit).replace(u'\\', QStringLiteral("\\\\"))),
                 qPrintable(fx.systemReg()));
        QVERIFY(fx.messages.isEmpty());
    }

    void browseKeepsTheEditOnCancelAndGivesTheKeysBack()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        Form1->btn_options->click();
        // The window must have the keyboard first, otherwise getting it back at the end would
        // prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(frm_options));
        frm_options->ed_scpath->setText(QStringLiteral("C:\\old.exe"));
        // The window manager hands the keyboard to the main window when the dialog goes.
        platform::SetOpenDialogHook([](const platform::TOpenFileRequest&) {
            Form1->activateWindow();
            if (!QTest::qWaitForWindowActive(Form1))
                qWarning("the main window did not become active");
            // An empty optional is the answer of a dialog that was cancelled.
            return std::optional<QString>();
        });
        frm_options->btn_brwse1->click();
        QCOMPARE(frm_options->ed_scpath->text(), QStringLiteral("C:\\old.exe"));
        // Activation arrives through the event loop, so the check is repeated until it holds or
        // times out. The cast gives both sides the same type, which QCOMPARE needs.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(frm_options));
        QVERIFY(frm_options->isVisible());
    }

    // Enter and Esc as a form's default and cancel buttons take them, and a
    // focused button takes Enter itself.
    void keys_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome"); // "ok", "cancel" or "browse"
        // The rows on Cancel and "..." show that a focused button wins over the default button; in
        // an edit or on a track bar Enter falls through to OK.
        QTest::newRow("Enter on OK") << "btn_OK" << int(Qt::Key_Return) << "ok";
        QTest::newRow("Enter on Cancel") << "btn_cancel" << int(Qt::Key_Return) << "cancel";
        // The keypad's Enter has a key code of its own and so needs its own row.
        QTest::newRow("keypad Enter on Cancel") << "btn_cancel" << int(Qt::Key_Enter) << "cancel";
        QTest::newRow("Enter on ...") << "btn_brwse1" << int(Qt::Key_Return) << "browse";
        QTest::newRow("Enter in a path edit") << "ed_scpath" << int(Qt::Key_Return) << "ok";
        QTest::newRow("Enter on a track bar") << "TrackBar1" << int(Qt::Key_Return) << "ok";
        QTest::newRow("Esc on OK") << "btn_OK" << int(Qt::Key_Escape) << "cancel";
        QTest::newRow("Esc in a path edit") << "ed_scpath" << int(Qt::Key_Escape) << "cancel";
        QTest::newRow("Space on Cancel") << "btn_cancel" << int(Qt::Key_Space) << "cancel";
    }
    void keys()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        Form1->btn_options->click();
        QVERIFY(QTest::qWaitForWindowActive(frm_options));
        // Tells the outcomes apart later: Cancel brings the count back to 3, while OK and browsing
        // leave it at 5.
        frm_options->TrackBar2->setValue(5);
        int asked = 0;
        platform::SetOpenDialogHook([&](const platform::TOpenFileRequest&) {
            ++asked;
            return std::optional<QString>();
        });
        // Finds the widget by its object name, so the names in the rows must match those set in
        // the window.
        auto* target = frm_options->findChild<QWidget*>(focused);
        QVERIFY(target);
        // A widget on a hidden page cannot take the focus, so its page is brought to the front. A
        // target on none of the pages leaves the current page as it is.
        for (int i = 0; i < frm_options->PageControl1->count(); ++i)
            if (frm_options->PageControl1->widget(i)->isAncestorOf(target))
                frm_options->PageControl1->setCurrentIndex(i);
        target->setFocus();
        QCOMPARE(frm_options->focusWidget(), target);
        // Sent to the window rather than to the widget, so that the key takes the usual way
        // through the focus and the window's own key handling.
        QTest::keyClick(frm_options->windowHandle(), Qt::Key(key));
        QCOMPARE(asked, outcome == QStringLiteral("browse") ? 1 : 0);
        QCOMPARE(frm_options->isVisible(), outcome == QStringLiteral("browse"));
        // Browsing leaves the window open with the live value 5 in force.
        QCOMPARE(Form1->PingsToPerform, outcome == QStringLiteral("cancel") ? 3 : 5);
        // OK rebuilds for 5 pings, giving 7 columns. After Cancel or browsing the table still has
        // the 5 columns of 3 pings.
        QCOMPARE(Form1->Grid->ColCount(), outcome == QStringLiteral("ok") ? 7 : 5); // OK rebuilds
    }

    // Keys as a Windows track bar takes them: Page Up and Left/Up lower the
    // value, Page Down and Right/Down raise it, by the line or the page.
    void trackBarKeys_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("value"); // from 5000 on TrackBar1, 5 on TrackBar2
        // A page is 1000 on the timeout bar and a line is 100: from 5000, Page Up gives 4000 and
        // Left gives 4900.
        QTest::newRow("timeout Page Up") << "TrackBar1" << int(Qt::Key_PageUp) << 4000;
        QTest::newRow("timeout Page Down") << "TrackBar1" << int(Qt::Key_PageDown) << 6000;
        QTest::newRow("timeout Left") << "TrackBar1" << int(Qt::Key_Left) << 4900;
        QTest::newRow("timeout Up") << "TrackBar1" << int(Qt::Key_Up) << 4900;
        QTest::newRow("timeout Right") << "TrackBar1" << int(Qt::Key_Right) << 5100;
        QTest::newRow("timeout Down") << "TrackBar1" << int(Qt::Key_Down) << 5100;
        // Home and End go to the bounds, the same 1000 and 10000 that loading enforces.
        QTest::newRow("timeout Home") << "TrackBar1" << int(Qt::Key_Home) << 1000;
        QTest::newRow("timeout End") << "TrackBar1" << int(Qt::Key_End) << 10000;
        // On the pings bar the page and the line are both 1.
        QTest::newRow("pings Page Up") << "TrackBar2" << int(Qt::Key_PageUp) << 4;
        QTest::newRow("pings Page Down") << "TrackBar2" << int(Qt::Key_PageDown) << 6;
        QTest::newRow("pings Up") << "TrackBar2" << int(Qt::Key_Up) << 4;
        QTest::newRow("pings Down") << "TrackBar2" << int(Qt::Key_Down) << 6;
    }
    void trackBarKeys()
    {
        QFETCH(QString, bar);
        QFETCH(int, key);
        QFETCH(int, value);
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        Form1->btn_options->click();
        QVERIFY(QTest::qWaitForWindowActive(frm_options));
        // Both bars are moved to known values in the middle of their ranges, so that a step in
        // either direction has room.
        frm_options->TrackBar1->setValue(5000);
        frm_options->TrackBar2->setValue(5);
        auto* target = frm_options->findChild<QSlider*>(bar);
        QVERIFY(target);
        target->setFocus();
        QCOMPARE(frm_options->focusWidget(), target);
        QTest::keyClick(frm_options->windowHandle(), Qt::Key(key));
        QCOMPARE(target->value(), value);
        // The key has to change the setting as well as the slider, just as a change by mouse or
        // code does.
        QCOMPARE(bar == QStringLiteral("TrackBar1") ? Form1->TimeOut : Form1->PingsToPerform, value);
        QVERIFY(frm_options->isVisible());
    }

    // Before the first load the settings are zero: a failed load leaves them
    // so, and the Preferences window's show brings them to the track bars'
    // lower bounds; its save stores none of the values the load did not read.
    void showAfterAFailedLoad()
    {
        // A string where a number is expected makes the load fail, which gives the single box
        // counted below.
        MainWindowFixture fx(MainWindowFixture::listSection("a") + options("\"TimeOut\"=\"fast\"\n"));
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(Form1->TimeOut, 0);
        Form1->btn_options->click();
        // The setting was 0, below the bar's range, so the bar stands at its minimum 1000 and
        // passes that back to Form1.
        QCOMPARE(frm_options->TrackBar1->value(), 1000);
        QCOMPARE(frm_options->Label3->text(), QStringLiteral("1000"));
        QCOMPARE(frm_options->TrackBar2->value(), 1);
        QCOMPARE(frm_options->Label4->text(), QStringLiteral("Perform 1 pings"));
        QCOMPARE(Form1->TimeOut, 1000);
        QCOMPARE(Form1->PingsToPerform, 1);
        // The unreadable value stays in the file as it was. The save made by the show would
        // otherwise have replaced it with 1000.
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"TimeOut\"=\"fast\"")), qPrintable(fx.systemReg()));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("PingsToPerform")));
    }

    // The show's save is what Cancel returns to, the window's size included.
    void cancelReturnsToTheSizeAtTheShow()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        // Changes the size after the load without saving it, so the registry knows nothing of 300
        // until the window is shown.
        Form1->SetHeight(300);
        QCOMPARE(Form1->Height(), 300);
        Form1->btn_options->click();
        frm_options->btn_cancel->click();
        QCOMPARE(Form1->Height(), 300);
        // 0x12c is 300: the show's save has written the height.
        QVERIFY(fx.systemReg().contains(QStringLiteral("\"WindowHeight\"=dword:0000012c")));
    }

    // A stored size comes from a file anyone may edit: it is brought onto
    // the screen (never below the design size) and saved back so. The table
    // sets the width by its columns: where the list cannot be read, the
    // table is never built and the stored width stands.
    void storedSizeFitsTheScreen_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("size"); // -1: the screen's available size
        QTest::newRow("height as stored") << QByteArray("WindowHeight") << QByteArray("0000012c") << 300;
        // 0x7fffffff is the largest signed 32-bit number.
        QTest::newRow("taller than any screen") << QByteArray("WindowHeight") << QByteArray("7fffffff") << -1;
        // 0xfffffffb read as a signed number is -5, and the height is raised to the design size of
        // 205.
        QTest::newRow("negative height") << QByteArray("WindowHeight") << QByteArray("fffffffb") << 205;
        // 0x258 is 600.
        QTest::newRow("width as stored") << QByteArray("WindowWidth") << QByteArray("00000258") << 600;
        QTest::newRow("wider than any screen") << QByteArray("WindowWidth") << QByteArray("7fffffff") << -1;
        QTest::newRow("negative width") << QByteArray("WindowWidth") << QByteArray("fffffffb") << 488;
    }
    void storedSizeFitsTheScreen()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, stored);
        QFETCH(int, size);
        const bool width = name == "WindowWidth";
        // For the width rows the list is stored as binary data instead of a string. It cannot be
        // read, so no table is built whose columns would replace the stored width.
        const QByteArray list = width ? QByteArray("\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n"
                                                   "\"Server List\"=hex:61,00\n")
                                      : MainWindowFixture::listSection("a");
        MainWindowFixture fx(list + options("\"" + name + "\"=dword:" + stored + "\n"));
        fx.start();
        const QSize room = Form1->screen()->availableGeometry().size();
        // The screen's size is known only at run time, so -1 is replaced here by its available
        // width or height.
        if (size < 0)
            size = width ? room.width() : room.height();
        QCOMPARE(width ? Form1->Width() : Form1->Height(), size);
        // Closing saves the settings, so the corrected size can be read back from the registry
        // text.
        Form1->close();
        // Eight hexadecimal digits padded with zeros, as the registry file writes them: 600
        // becomes 00000258.
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"%1\"=dword:%2").arg(QString::fromLatin1(name)).arg(size, 8, 16, QLatin1Char('0'))),
                 qPrintable(fx.systemReg()));
        QCOMPARE(fx.messages.size(), width ? 1 : 0); // the list's error
    }

    // A window minimized on its own comes back at the next press of its button.
    void pressBringsBackAMinimizedWindow()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        // The casts give the braced list a single element type; the two windows are of different
        // classes.
        for (QWidget* w : {static_cast<QWidget*>(frm_options), static_cast<QWidget*>(frm_about)}) {
            QPushButton* button = w == frm_options ? Form1->btn_options : Form1->btn_about;
            button->click();
            // Minimizes this window alone, not the main window with it.
            w->showMinimized();
            QVERIFY(w->isMinimized());
            button->click();
            QVERIFY(!w->isMinimized());
            QVERIFY(w->isVisible());
        }
    }

    // Every box of the Preferences window opens in front of it, modal, and
    // the keyboard goes back to it when the box closes, even where the
    // window manager has handed it to the main window after the box went
    // (as xfwm4 does): the next Esc then cancels Preferences, not the program.
    void boxesGiveTheKeysBack_data()
    {
        QTest::addColumn<QString>("box");
        // How many boxes must appear one after the other.
        QTest::addColumn<int>("count");
        QTest::newRow("Notepad that Wine cannot start") << "notepad" << 1;
        QTest::newRow("error report of OK") << "report" << 1;
        QTest::newRow("browse refusal") << "browse" << 1;
        QTest::newRow("reset script refused, then its list's store refused") << "reset" << 2;
    }
    void boxesGiveTheKeysBack()
    {
        QFETCH(QString, box);
        QFETCH(int, count);
        testutil::StandInProgram wine(QStringLiteral("wine"), 0, 53);
        qputenv("WINE", wine.path().toUtf8());
        const auto unsetWine = qScopeGuard([] { qunsetenv("WINE"); });
        QTemporaryDir cwd;
        // The last line deletes a key, so the script is refused; the "reset" row needs that for
        // its first box.
        testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")),
                            "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                            "\"Server List\"=\"evil.example\"\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n");
        InDirectory in(cwd.path());
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        makeDriveFile(fx.prefix(), QStringLiteral("windows/notepad.exe"));
        QDir(fx.prefix().path()).mkpath(QStringLiteral("elsewhere"));
        testutil::writeFile(fx.prefix().filePath(QStringLiteral("elsewhere/Game.exe")), "MZ");
        fx.start();
        Form1->btn_options->click();
        QVERIFY(QTest::qWaitForWindowActive(frm_options));
        platform::SetOpenDialogHook(
            [&](const platform::TOpenFileRequest&) { return std::optional<QString>(fx.prefix().filePath(QStringLiteral("elsewhere/Game.exe"))); });

        // Real boxes, each closed by Esc as soon as it is up, after which the
        // stand-in window manager activates the main window.
        platform::SetMessageBoxHook({});
        // Declared after fx and so run before fx goes, which keeps the reference to it valid while
        // recording is set up again.
        const auto recordAgain = qScopeGuard([&] {
            platform::SetMessageBoxHook([&](const platform::TMessageRecord& r) { fx.messages << r; });
        });
        QList<QWidget*> owners;
        QTimer closer;
        closer.setInterval(10);
        // A box's own event loop still lets timers fire, so this can close a box while the code
        // that opened it is waiting.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box yet, or one not on screen: the next tick looks again.
            if (!shown || !shown->isVisible())
                return;
            // Read before Esc closes the box, since the parent is what shows which window the box
            // stood in front of.
            owners << shown->parentWidget();
            QVERIFY(shown->isModal());
            QTest::keyClick(shown, Qt::Key_Escape);
            // Delayed to the next turn of the event loop, so the main window is activated after
            // the box has handled Esc, as a window manager would do it.
            QTimer::singleShot(0, Form1, [] { Form1->activateWindow(); });
        });
        closer.start();

        QWidget* button = nullptr;
        if (box == QStringLiteral("notepad")) {
            button = frm_options->btn_hosts;
        } else if (box == QStringLiteral("report")) {
            // With the registry file read-only, the save behind OK fails and is reported.
            QFile::setPermissions(fx.systemRegPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
            button = frm_options->btn_OK;
        } else if (box == QStringLiteral("browse")) {
            button = frm_options->btn_brwse1;
        } else {
            // Two failures in a row: the script is refused, then the built-in list cannot be
            // stored in the read-only file.
            QFile::setPermissions(fx.systemRegPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
            button = frm_options->btn_restore;
        }
        // Pressed as the player does, so that the handler runs from the window's own input.
        frm_options->PageControl1->setCurrentWidget(button->parentWidget()->parentWidget());
        button->setFocus();
        QTest::keyClick(frm_options->windowHandle(), Qt::Key_Space);
        // Some boxes come later than the key press, Notepad's after Wine has exited, so the count
        // is waited for.
        QTRY_COMPARE(owners.size(), count);
        for (QWidget* owner : owners)
            QCOMPARE(owner, static_cast<QWidget*>(frm_options));
        // Lets the delayed activation of the main window happen first. Without the pause the next
        // check could pass before the keyboard had been taken away at all.
        QTest::qWait(100); // the stand-in window manager's turn
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(frm_options));
        QVERIFY(frm_options->isVisible());
        // Makes the file writable again before the fixture is taken down.
        QFile::setPermissions(fx.systemRegPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Notepad runs through Wine in our prefix; Wine starts even when the
    // program is missing and says so by its exit status, which is the box.
    void hosts_data()
    {
        QTest::addColumn<int>("wineStatus");
        QTest::addColumn<bool>("box");
        QTest::newRow("Notepad runs") << 0 << false;
        QTest::newRow("Wine cannot open it") << 53 << true;
    }
    void hosts()
    {
        QFETCH(int, wineStatus);
        QFETCH(bool, box);
        testutil::StandInProgram wine(QStringLiteral("wine"), 0, wineStatus);
        qputenv("WINE", wine.path().toUtf8());
        {
            // A scope of its own, so that this fixture is gone before the second one is made. Its
            // prefix has no notepad.exe, and so the button is disabled.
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
        // Wine runs as a separate process, so its start is waited for.
        QTRY_VERIFY(wine.ran());
        // One argument per line: the program by its path on C:, and the host's /etc/hosts by way
        // of Z:.
        QTRY_COMPARE(wine.args(), QByteArray("C:\\windows\\notepad.exe\nZ:\\etc\\hosts\n"));
        QCOMPARE(wine.seen(), QStringLiteral("\"Server List\"=\"a\"")); // Wine runs in our prefix
        if (box) {
            QTRY_COMPARE(fx.messages.size(), 1);
            QCOMPARE(fx.messages[0].kind, platform::TMessageKind::Error);
            QCOMPARE(fx.messages[0].text, QStringLiteral("Unable to open C:\\windows\\Notepad.exe"));
        } else {
            // The absence of a box cannot be waited for, so a late one is given a fixed time to
            // turn up.
            QTest::qWait(300);
            QVERIFY(fx.messages.isEmpty());
        }
        qunsetenv("WINE");
    }
};

FERROLAN_GUI_TEST_MAIN(TestPrefsWindow)
#include "tst_prefswindow.moc"
