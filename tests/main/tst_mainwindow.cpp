// The main window as a user meets it: first start, editing, adding and removing
// servers, the context menu's row selection, closing, and a broken value.
#include "tests/common/MainWindowFixture.h"
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "context/Context.h"
#include "context/ServerListStore.h"
#include "table/ServerTable.h"
#include "platform/app/Application.h"
#include "prefs/PreferencesWindow.h"
#include "tests/common/FakeRegistrySession.h"
#include "tests/common/StandInProgram.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>

namespace {
QPoint rowPoint(int row)
{
    // Centre of the server cell of a table row, in the view's viewport.
    const int rh = servertable::kRowHeight + servertable::kGridLine;
    return {40, (row - 1) * rh + rh / 2};
}


// A registry file's text with each section's time stamp left out: a write
// stamps the sections it changes.
QString unstamped(QString text)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\[[^\\n]*\\]) \\d+$"),
                                          QRegularExpression::MultilineOption);
    return text.replace(stamp, QStringLiteral("\\1"));
}

void closeMenus()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            m->close();
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void firstStartOnEmptyPrefix()
    {
        MainWindowFixture fx;
        fx.start();
        QCOMPARE(Form1->ServerCount, 1);
        QCOMPARE(Form1->Grid->RowCount(), 2);
        QCOMPARE(Form1->Grid->ColCount(), 5);
        QCOMPARE(Form1->Grid->Cell(0, 1), serverlist::kDefaultServer);
        QCOMPARE(Form1->Grid->Cell(4, 0), QStringLiteral("Average"));
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Servers not sorted"));
        QCOMPARE(Form1->Width(), 484); // frame 8, panel 104, server 151, four columns of 51, scroll bar 17
        QCOMPARE(Form1->Height(), 205);
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Battle.Net Ferrolan  by Orvun / Tarnwick"));
        QVERIFY(fx.messages.isEmpty());
        Form1->close();
        QCOMPARE(MainWindowFixture::storedList(), serverlist::kDefaultServer);
        QVERIFY2(fx.systemReg().contains("[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] ",
                                         Qt::CaseInsensitive),
                 qPrintable(fx.systemReg()));
    }

    // The start-up through a running wineserver: one read of every key; on a
    // first run one write more, which makes the keys the opens create (ours,
    // and the games' path where it is missing) and stores no value; nothing
    // is read after it.
    void startUpThroughWine_data()
    {
        QTest::addColumn<bool>("listStored");
        QTest::addColumn<bool>("oursStored");
        QTest::addColumn<QStringList>("made");
        const QStringList ours{QStringLiteral("SOFTWARE\\Tarnwick"), QStringLiteral("SOFTWARE\\Tarnwick\\BNetFerrolan")};
        QTest::newRow("first run") << true << false << ours;
        QTest::newRow("empty registry") << false << false
                                        << ours + QStringList{QStringLiteral("SOFTWARE\\Battle.net"),
                                                              QStringLiteral("SOFTWARE\\Battle.net\\Configuration")};
        QTest::newRow("later run") << true << true << QStringList();
    }
    void startUpThroughWine()
    {
        QFETCH(bool, listStored);
        QFETCH(bool, oursStored);
        QFETCH(QStringList, made);
        MainWindowFixture fx;
        fake::RegistrySession wine;
        const QString configuration = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
        if (listStored)
            wine.SetString(configuration, QStringLiteral("Server List"), QStringLiteral("a.example;b.example"));
        if (oursStored)
            wine.Set(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BNetFerrolan"), QStringLiteral("TimeOut"),
                     platform::reg::Value::dword(3000));
        fx.start();
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(Form1->ServerListText, listStored ? QStringLiteral("a.example;b.example") : serverlist::kDefaultServer);
        QCOMPARE(wine.ReadOutside(context::KeysRead(context::Reads::Window)), QStringList());
        QCOMPARE(wine.Reads(), 1);
        QVERIFY(wine.Batches.front().read);
        QCOMPARE(wine.Writes(), made.isEmpty() ? 0 : 1);
        QStringList keys;
        for (const auto& op : wine.Batches.back().ops) {
            QCOMPARE(op.kind, platform::reg::ScriptOp::CreateKey);
            keys << op.key;
        }
        QCOMPARE(keys, made);
        for (const QString& key : made)
            QVERIFY2(wine.HasKey(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key), qPrintable(key));
    }

    // A key that cannot be made at the first show is reported once, after the
    // window has read and shown what is stored.
    void keyThatCannotBeMadeAtStartUp()
    {
        MainWindowFixture fx;
        fake::RegistrySession wine;
        wine.SetString(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration"),
                       QStringLiteral("Server List"), QStringLiteral("a.example;b.example"));
        wine.Refuse = [](const fake::RegistrySession::Batch& b) { return !b.read; };
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("Tarnwick")), qPrintable(fx.messages[0].text));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;b.example"));
        QCOMPARE(Form1->Grid->RowCount(), 3);
    }

    // Nothing of ours is left in the player's prefix once the window has
    // closed with its stores made: no lock, no temporary file.
    void nothingOfOursIsLeftInThePrefix()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        const auto entries = [&] {
            return QDir(fx.prefix().path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries();
        fx.start();
        Form1->btn_options->click();
        frm_options->btn_OK->click();
        Form1->btn_exit->click();
        QVERIFY(fx.systemReg().contains(QStringLiteral("BNetFerrolan")));
        QCOMPARE(entries(), before);
    }

    void editedCellIsStoredAtClose()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        fx.start();
        QCOMPARE(Form1->ServerCount, 2);
        Form1->sg_servers->setFocus();
        Form1->sg_servers->SetCurrentRow(1);
        QTest::keyClick(Form1->sg_servers, 'x'); // typing opens the editor; the key replaces the text
        QVERIFY(Form1->sg_servers->EditorOpen());
        QTest::keyClicks(QApplication::focusWidget(), ".example");
        QCOMPARE(Form1->ServerListText, QStringLiteral("x.example;b.example")); // live, per keystroke
        // Closed once, by the grid: nothing is left to close it again later.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("called with an editor that does not belong")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!Form1->sg_servers->EditorOpen());
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Servers not sorted")); // Optimize not pressed
        Form1->btn_exit->click();
        QVERIFY(!Form1->isVisible());
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("x.example;b.example"));
    }

    void enterOnTableOpensEditor()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        Form1->sg_servers->setFocus();
        QTest::keyClick(Form1->sg_servers, Qt::Key_Return);
        QVERIFY(Form1->sg_servers->EditorOpen());
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Servers not sorted"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!Form1->sg_servers->EditorOpen());
    }

    void addedRowWithoutTypingStoresThePrompt()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        Form1->Addserver1->trigger();
        QCOMPARE(Form1->ServerCount, 2);
        QVERIFY(Form1->sg_servers->EditorOpen());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->selectedText(), QStringLiteral("Enter server address"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;Enter server address"));
        Form1->close();
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;Enter server address"));
    }

    void removeKeepsTheLastRow()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b;c"));
        fx.start();
        Form1->sg_servers->SetCurrentRow(3);
        Form1->Removeserver1->trigger();
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), QStringLiteral("a;b"));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a;b;"));
        Form1->Removeserver1->trigger();
        Form1->Removeserver1->trigger();
        QCOMPARE(Form1->ServerCount, 1);
        QCOMPARE(Form1->Grid->RowCount(), 2);
    }

    void removingOneOfEqualEntriesStoresWhatTheTableShows()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b;a"));
        fx.start();
        Form1->sg_servers->SetCurrentRow(3);
        Form1->Removeserver1->trigger();
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), QStringLiteral("a;b"));
        Form1->close();
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a;b;"));
    }

    void rightClickSelectsTheRowUnderThePointer()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a;b;c"));
        fx.start();
        QWidget* viewport = Form1->sg_servers->viewport();
        QCOMPARE(Form1->sg_servers->CurrentRow(), 1);
        QTest::mousePress(viewport, Qt::RightButton, {}, rowPoint(3));
        QCOMPARE(Form1->sg_servers->CurrentRow(), 3);
        closeMenus();
        // Below the last row: nothing changes.
        QTest::mousePress(viewport, Qt::RightButton, {}, rowPoint(5));
        QCOMPARE(Form1->sg_servers->CurrentRow(), 3);
        // On the header, where a user's press arrives: the menu opens as
        // anywhere on the table, and the current row stays.
        QWidget* header = Form1->sg_servers->horizontalHeader()->viewport();
        QTest::mousePress(header, Qt::RightButton, {}, QPoint(40, 8));
        // The window system follows a right press with a context-menu event.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(40, 8), header->mapToGlobal(QPoint(40, 8)));
        QApplication::sendEvent(header, &menuEvent);
        QTRY_VERIFY(Form1->PopupMenu1->isVisible());
        QCOMPARE(Form1->sg_servers->CurrentRow(), 3);
        closeMenus();
        // A left click in a result column never makes it current.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(151 + 20, rowPoint(2).y()));
        QCOMPARE(Form1->sg_servers->currentIndex().column(), 0);
        QCOMPARE(Form1->sg_servers->CurrentRow(), 3);
    }

    void keysCloseTheWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc on the table") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+X, the access key of Exit") << int(Qt::Key_X) << int(Qt::AltModifier);
    }
    void keysCloseTheWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        Form1->sg_servers->setFocus();
        Form1->sg_servers->setFocus();
        // Through the window, as the system delivers keys, so shortcuts apply.
        QTest::keyClick(Form1->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!Form1->isVisible()); // an access key animates the press first
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a"));
    }

    // A named prefix that is not one: an error box at the start, and closing
    // stores nothing, there or anywhere else.
    void prefixThatIsNotOne()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        QTemporaryDir elsewhere;
        const QByteArray before = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(elsewhere.filePath(QStringLiteral("typo"))));
        platform::RegistryLocation::forget();
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("wineboot")), qPrintable(fx.messages[0].text));
        QVERIFY2(Form1->RegistryPanel->text().endsWith(QStringLiteral("/typo (not found)")), qPrintable(Form1->RegistryPanel->text()));
        Form1->close();
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        qputenv("WINEPREFIX", before);
        platform::RegistryLocation::forget();
    }

    // However the other windows stand, closing the main window ends the
    // message loop: they refuse a close of their own, which must not hold the end.
    void closingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("options");
        QTest::newRow("alone") << false << false;
        QTest::newRow("About open") << true << false;
        QTest::newRow("Preferences open") << false << true;
        QTest::newRow("both open") << true << true;
    }
    void closingEndsTheProgram()
    {
        QFETCH(bool, about);
        QFETCH(bool, options);
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        fx.start();
        if (about)
            Form1->btn_about->click();
        if (options)
            Form1->btn_options->click();
        QTimer::singleShot(0, Form1, [] { Form1->btn_exit->click(); });
        QTimer::singleShot(5000, Form1, [] { platform::Application()->exit(1); }); // still running
        QCOMPARE(platform::Application()->Run(), 0);
        QVERIFY(!Form1->isVisible());
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a"));
    }

    // What could not be read at the start is left as it is by everything
    // that stores on its own (the Preferences window's show, its Cancel and
    // OK, a launch, the close); only the player's own change of a value
    // stores that value.
    void unreadableValueIsWrittenOnlyByThePlayer_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("changedFrom"); // a line the player's change replaces; empty: none
        QTest::addColumn<QString>("changedTo");
        const QList<QPair<const char*, QByteArray>> damaged{
            {"TimeOut REG_SZ", MainWindowFixture::everythingStored("\"abc\"", MainWindowFixture::kGoodProgram, MainWindowFixture::kGoodList)},
            {"StarCraft's Program REG_DWORD", MainWindowFixture::everythingStored(MainWindowFixture::kGoodTimeOut, "dword:00000001", MainWindowFixture::kGoodList)},
            {"Server List REG_BINARY", MainWindowFixture::everythingStored(MainWindowFixture::kGoodTimeOut, MainWindowFixture::kGoodProgram, "hex:61,3b,62,00")},
        };
        for (const auto& [what, sections] : damaged)
            for (const char* action : {"show Preferences", "Cancel", "OK", "launch", "close"})
                QTest::addRow("%s, %s", what, action) << sections << QString::fromLatin1(action) << QString() << QString();
        QTest::newRow("TimeOut REG_SZ, the player sets the timeout")
            << damaged[0].second << "set the timeout, OK" << "\"TimeOut\"=\"abc\"" << "\"TimeOut\"=dword:00000fa0";
        QTest::newRow("StarCraft's Program REG_DWORD, the player types a path")
            << damaged[1].second << "type a path, OK" << "\"SCPath\"=\"C:\\\\Games\\\\StarCraft.exe\""
            << "\"SCPath\"=\"C:\\\\Mine.exe\"";
        QTest::newRow("Server List REG_BINARY, the player types a server")
            << damaged[2].second << "type a server, close" << "\"Server List\"=hex:61,3b,62,00"
            << "\"Server List\"=\"x.example\"";
    }
    void unreadableValueIsWrittenOnlyByThePlayer()
    {
        QFETCH(QByteArray, sections);
        QFETCH(QString, action);
        QFETCH(QString, changedFrom);
        QFETCH(QString, changedTo);
        testutil::StandInProgram game;
        MainWindowFixture fx(sections);
        const QString before = fx.systemReg();
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        if (action != QStringLiteral("close") && !action.startsWith(QStringLiteral("type a server"))) {
            if (action == QStringLiteral("launch")) {
                // The handler itself: its menu item may be enabled or not,
                // depending on where the start-up stopped.
                const QString stored = std::exchange(Form1->SCPath, game.path());
                Form1->sg_servers->SetCurrentRow(1);
                Form1->Usingselectedserver1Click();
                Form1->SCPath = stored;
                QVERIFY(!game.ran());
                QVERIFY2(Form1->StatusPanel0->text().contains(QStringLiteral("could not be read")),
                         qPrintable(Form1->StatusPanel0->text()));
            } else {
                Form1->btn_options->click();
                if (action == QStringLiteral("Cancel")) {
                    const int shown = Form1->PingsToPerform;
                    frm_options->TrackBar2->setValue(7);
                    frm_options->btn_cancel->click();
                    QCOMPARE(Form1->PingsToPerform, shown); // as shown, and no new box
                    QCOMPARE(frm_options->TrackBar2->value(), shown);
                } else {
                    if (action.startsWith(QStringLiteral("set the timeout")))
                        frm_options->TrackBar1->setValue(4000);
                    if (action.startsWith(QStringLiteral("type a path")))
                        frm_options->ed_scpath->setText(QStringLiteral("C:\\Mine.exe"));
                    if (action != QStringLiteral("show Preferences"))
                        frm_options->btn_OK->click();
                }
            }
        }
        if (action.startsWith(QStringLiteral("type a server"))) {
            Form1->sg_servers->setFocus();
            Form1->sg_servers->SetCurrentRow(1);
            QTest::keyClicks(Form1->sg_servers, QStringLiteral("x"));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(".example"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        Form1->close();
        QCOMPARE(fx.messages.size(), 1);
        QString expected = before;
        if (!changedFrom.isEmpty()) {
            QVERIFY(expected.contains(changedFrom));
            expected.replace(changedFrom, changedTo);
        }
        if (unstamped(fx.systemReg()) != unstamped(expected))
            qWarning("%s", qPrintable(fx.systemReg()));
        QCOMPARE(unstamped(fx.systemReg()), unstamped(expected));
        if (changedFrom.isEmpty() && fx.systemReg() != before) {
            qWarning("%s", qPrintable(fx.systemReg()));
            QCOMPARE(fx.systemReg(), before); // byte for byte
        }
    }

    // Each control of the Preferences window stands for its own setting: where
    // nothing could be read, the player's change of one control stores that
    // value, and no other.
    void eachControlStoresItsOwnSetting_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("changedFrom");
        QTest::addColumn<QString>("changedTo");
        QTest::newRow("pings") << "TrackBar2" << "\"PingsToPerform\"=dword:00000005" << "\"PingsToPerform\"=dword:00000007";
        QTest::newRow("pruning") << "chk_deltimeout" << "\"RemoveTimeOuts\"=dword:00000001"
                                 << "\"RemoveTimeOuts\"=dword:00000000";
        QTest::newRow("Diablo's path") << "ed_diablopath" << "\"DiabloPath\"=\"C:\\\\Games\\\\Diablo.exe\""
                                       << "\"DiabloPath\"=\"C:\\\\Mine.exe\"";
        QTest::newRow("Warcraft II's path") << "ed_war2path" << "\"War2Path\"=\"C:\\\\Games\\\\War2.exe\""
                                            << "\"War2Path\"=\"C:\\\\Mine.exe\"";
    }
    void eachControlStoresItsOwnSetting()
    {
        QFETCH(QString, control);
        QFETCH(QString, changedFrom);
        QFETCH(QString, changedTo);
        // TimeOut, read first, stops the load: no value is known.
        MainWindowFixture fx(MainWindowFixture::everythingStored("\"abc\"", MainWindowFixture::kGoodProgram,
                                                                 MainWindowFixture::kGoodList));
        const QString before = fx.systemReg();
        fx.start();
        Form1->btn_options->click();
        if (auto* bar = frm_options->findChild<QSlider*>(control))
            bar->setValue(7);
        if (auto* box = frm_options->findChild<QCheckBox*>(control)) {
            box->setChecked(true); // on, then off: off is stored
            box->setChecked(false);
        }
        if (auto* edit = frm_options->findChild<QLineEdit*>(control))
            edit->setText(QStringLiteral("C:\\Mine.exe"));
        frm_options->btn_OK->click();
        Form1->close();
        QString expected = before;
        QVERIFY(expected.contains(changedFrom));
        expected.replace(changedFrom, changedTo);
        QCOMPARE(unstamped(fx.systemReg()), unstamped(expected));
    }

    // Another program stores a list while the window is open: the close keeps
    // it when the table is as it was read; when the player changed the
    // table, he chooses in a box that shows the two lists' first entries.
    void anotherWriterBeforeTheClose_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("answer"); // the box's button; -1: no box
        QTest::addColumn<QString>("stored");
        QTest::newRow("table untouched: the newer list stays") << false << -1 << "newer.test;c2.test;c1.test";
        QTest::newRow("table edited, the stored list kept") << true << 0 << "newer.test;c2.test;c1.test";
        QTest::newRow("table edited, the window's list kept") << true << 1 << "x.test;c2.test";
    }
    void anotherWriterBeforeTheClose()
    {
        QFETCH(bool, edit);
        QFETCH(int, answer);
        QFETCH(QString, stored);
        MainWindowFixture fx(MainWindowFixture::listSection("c1.test;c2.test"));
        platform::SetQuestionHook([answer](const platform::TMessageRecord&) { return answer; });
        const auto noHook = qScopeGuard([] { platform::SetQuestionHook({}); });
        fx.start();
        if (edit) {
            Form1->Grid->SetCell(0, 1, QStringLiteral("x.test"));
            Form1->sg_serversSetEditText(0, 1);
        }
        serverlist::SetServerList(QStringLiteral("newer.test;c2.test;c1.test")); // as a launcher's --optimize would
        Form1->close();
        QCOMPARE(MainWindowFixture::storedList(), stored);
        QCOMPARE(fx.messages.size(), answer < 0 ? 0 : 1);
        if (answer >= 0) {
            const platform::TMessageRecord& box = fx.messages[0];
            QCOMPARE(box.kind, platform::TMessageKind::Question);
            QVERIFY2(box.text.contains(QStringLiteral(": newer.test\n")) && box.text.contains(QStringLiteral(": x.test\n")),
                     qPrintable(box.text));
            QCOMPARE(box.buttons.size(), 2);
        }
    }

    // A store refused (the file read-only, or Wine refusing) changes nothing
    // in the window: Exit then stores the player's list as it was before.
    void refusedStoreChangesNothing_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<bool>("throughWine");
        for (const char* attempt : {"launch with the selected server", "restore default"}) {
            QTest::addRow("%s, read-only file", attempt) << QString::fromLatin1(attempt) << false;
            QTest::addRow("%s, Wine refusing", attempt) << QString::fromLatin1(attempt) << true;
        }
    }
    void refusedStoreChangesNothing()
    {
        QFETCH(QString, attempt);
        QFETCH(bool, throughWine);
        const QString list = QStringLiteral("a.example;b.example;c.example;d.example");
        testutil::StandInProgram game;
        MainWindowFixture fx(MainWindowFixture::listSection(list.toLatin1()));
        std::unique_ptr<fake::RegistrySession> wine;
        const QString configuration = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
        if (throughWine) {
            wine = std::make_unique<fake::RegistrySession>();
            wine->SetString(configuration, QStringLiteral("Server List"), list);
        }
        const auto storedNow = [&] {
            return wine ? wine->Get(configuration, QStringLiteral("Server List")).value_or(platform::reg::Value()).text()
                        : MainWindowFixture::storedList();
        };
        QTemporaryDir cwd; // no reset script: the built-in list
        const QString before = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        fx.start();
        QCOMPARE(Form1->ServerListText, list);
        const auto refuse = [&](bool on) {
            if (wine)
                wine->Refuse = on ? [](const fake::RegistrySession::Batch& b) { return !b.read; }
                                  : std::function<bool(const fake::RegistrySession::Batch&)>();
            else
                QFile::setPermissions(fx.systemRegPath(), on ? QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                             : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
        if (attempt.startsWith(QStringLiteral("launch"))) {
            refuse(true);
            Form1->SCPath = game.path();
            Form1->sg_servers->SetCurrentRow(2);
            Form1->Usingselectedserver1->trigger();
            QVERIFY(!game.ran());
        } else {
            Form1->btn_options->click();
            refuse(true);
            frm_options->btn_restore->click();
        }
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("Server List")), qPrintable(fx.messages[0].text));
        QCOMPARE(Form1->ServerListText, list);
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), list);
        refuse(false);
        Form1->btn_exit->click();
        QCOMPARE(storedNow(), list);
    }

    // A value that cannot be read at the first show is reported once, the
    // table keeps its design state, and closing leaves what the user had
    // stored exactly as it was.
    void unreadableValueIsReportedAndKeptAtClose_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<QString>("named");
        const QByteArray list = "\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n";
        QTest::newRow("list REG_BINARY") << list + "\"Server List\"=hex:61,3b,62,00\n" << "Server List";
        QTest::newRow("list REG_DWORD") << list + "\"Server List\"=dword:00000007\n" << "Server List";
        QTest::newRow("list REG_MULTI_SZ") << list + "\"Server List\"=str(7):\"a\\0b\\0\"\n" << "Server List";
        QTest::newRow("setting REG_SZ, before the list is read")
            << list + "\"Server List\"=\"a.example;b.example\"\n"
                   "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n"
                   "\"TimeOut\"=\"5000\"\n\"SCPath\"=\"C:\\\\Mine\\\\StarCraft.exe\"\n"
            << "TimeOut";
    }
    void unreadableValueIsReportedAndKeptAtClose()
    {
        QFETCH(QByteArray, sections);
        QFETCH(QString, named);
        MainWindowFixture fx(sections);
        const QString before = fx.systemReg();
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(named), qPrintable(fx.messages[0].text));
        QCOMPARE(Form1->Grid->RowCount(), 2);
        QCOMPARE(Form1->Grid->Cell(0, 1), QString());
        QVERIFY(Form1->isVisible());
        Form1->close();
        const QString after = fx.systemReg();
        QCOMPARE(fx.messages.size(), 1);
        // What the user stored is still there, byte for byte; only sections
        // that the start-up made for our own key may have been added.
        QVERIFY2(after.contains(QString::fromLatin1(sections.mid(sections.indexOf("\n[")))),
                 qPrintable(after));
        if (named != QStringLiteral("Server List"))
            QCOMPARE(after, before);
    }
};

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QString::fromLatin1(kApplicationTitle));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
