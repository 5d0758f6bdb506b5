// The main window as a user meets it: first start, editing, adding and removing
// servers, the context menu's row selection, closing, and a broken value.
#include "tests/common/MainWindowFixture.h"
#include "main/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "main/ServerListStore.h"
#include "main/ServerTable.h"
#include "platform/app/Application.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QPoint rowPoint(int row)
{
    // Centre of the server cell of a table row, in the view's viewport.
    const int rh = servertable::kRowHeight + servertable::kGridLine;
    return {40, (row - 1) * rh + rh / 2};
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
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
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
        QVERIFY(!Form1->RegistryPanel->isVisibleTo(Form1));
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
