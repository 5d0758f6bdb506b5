// Starting a game from the table's menu, with stand-in games: what the games'
// value holds while the game runs and afterwards, and how the path is started.
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "platform/app/Application.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/StandInProgram.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QProcess>
#include <QTest>


class TestGameLaunch : public QObject {
    Q_OBJECT
private slots:
    void selectedServerWhileTheGameRuns()
    {
        testutil::StandInProgram game;
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        fx.start();
        Form1->SCPath = game.path();
        Form1->sg_servers->SetCurrentRow(2);
        Form1->Usingselectedserver1->trigger();
        QCOMPARE(game.seen(), QStringLiteral("\"Server List\"=\"b.example\""));
        // The whole list waited under our key while the game ran, and is gone after.
        QVERIFY(game.systemReg().contains("\"Server List Backup\"=\"a.example;b.example;c.example\""));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List Backup")));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].title, QStringLiteral("Information"));
        QCOMPARE(fx.messages[0].text, QStringLiteral("Click OK when finished playing..."));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;b.example;c.example"));
        QVERIFY(!Form1->isMinimized());
    }

    // A put-back the registry refuses is reported; once it can be written
    // again, the close puts the whole list where the games read it, and the
    // game's backup and its marker go in that same store.
    void refusedPutBackLeavesNoMarkers()
    {
        testutil::StandInProgram game(QStringLiteral("game"), 0, 0, {},
                                      QStringLiteral("chmod a-w \"$WINEPREFIX/system.reg\""));
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        fx.start();
        Form1->SCPath = game.path();
        Form1->sg_servers->SetCurrentRow(2);
        Form1->Usingselectedserver1->trigger();
        QVERIFY(game.ran());
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("b.example"));
        QCOMPARE(fx.messages.size(), 2);
        QVERIFY2(fx.messages[1].text.contains(QStringLiteral("lecture seule")), qPrintable(fx.messages[1].text));
        QVERIFY(QFile::setPermissions(fx.systemRegPath(), QFile::ReadOwner | QFile::WriteOwner));
        Form1->btn_exit->click();
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List Backup")));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List In Game")));
        QCOMPARE(fx.messages.size(), 2);
    }

    void entireListWhileTheGameRuns()
    {
        testutil::StandInProgram game;
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        fx.start();
        Form1->War2Path = game.path();
        Form1->Usingentireserverlist3->trigger();
        QCOMPARE(game.seen(), QStringLiteral("\"Server List\"=\"a.example;b.example\""));
        QVERIFY(fx.messages.isEmpty()); // no box in this variant
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example"));
    }

    void newRowIsWhatTheGameGets()
    {
        testutil::StandInProgram game;
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        Form1->DiabloPath = game.path();
        Form1->Addserver1->trigger();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // the prompt stays unreported
        Form1->Usingselectedserver2->trigger();
        QCOMPARE(game.seen(), QStringLiteral("\"Server List\"=\"Enter server address\""));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;Enter server address"));
    }

    // A game that does not start (Wine gives up at once, or there is no
    // program) is said to have failed, with Wine's status and its last line,
    // in place of "Click OK when finished playing..."; the whole list goes
    // back as after a game. A game that ends at once without a failure (its
    // launcher went on in another process) is a game that ran.
    void gameThatDoesNotStart_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("status");     // -1: no program at that path
        QTest::addColumn<QString>("box");    // the error's expected text; empty: no error
        QTest::addColumn<QString>("says");   // on stderr, as printf's format
        const QString said = QStringLiteral("Unable to start %1: it ended at once with status 53\n"
                                            "wine: failed to open the game");
        const QString wine = QStringLiteral("fixme:noise\\nwine: failed to open the game\\n");
        QTest::newRow("selected server, Wine fails") << true << 53 << said << wine;
        QTest::newRow("entire list, Wine fails") << false << 53 << said << wine;
        QTest::newRow("Wine's last line without a line end")
            << true << 53 << said << QStringLiteral("fixme:noise\\nwine: failed to open the game");
        QTest::newRow("selected server, no program") << true << -1 << "Unable to start /nonexistent/game" << QString();
        QTest::newRow("entire list, ends at once without failure") << false << 0 << "" << QString();
    }
    void gameThatDoesNotStart()
    {
        QFETCH(bool, selected);
        QFETCH(int, status);
        QFETCH(QString, box);
        QFETCH(QString, says);
        testutil::StandInProgram game(QStringLiteral("game"), 0, std::max(status, 0), says);
        const QString path = status < 0 ? QStringLiteral("/nonexistent/game") : game.path();
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        fx.start();
        Form1->SCPath = path;
        Form1->sg_servers->SetCurrentRow(1);
        (selected ? Form1->Usingselectedserver1 : Form1->Usingentireserverlist1)->trigger();
        if (box.isEmpty()) {
            QVERIFY(fx.messages.isEmpty());
        } else {
            QCOMPARE(fx.messages.size(), 1);
            QCOMPARE(fx.messages[0].kind, platform::TMessageKind::Error);
            QVERIFY2(fx.messages[0].text.startsWith(box.arg(path)), qPrintable(fx.messages[0].text));
        }
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example"));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;b.example"));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List Backup")));
        QVERIFY(!Form1->isMinimized());
    }

    void listComesBackAfterAKillDuringAGame()
    {
        testutil::StandInProgram game(QStringLiteral("game"), 30);
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play-selected"), game.path()});
        QTRY_VERIFY_WITH_TIMEOUT(game.ran(), 20000);
        child.kill(); // as a crash or a power cut would end it
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("b.example"));
        fx.start();
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));
        QCOMPARE(Form1->ServerCount, 3);
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Server list restored after a game"));
        QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List Backup")));
    }

    // Whatever Windows runs as a program (its batch files too) runs through
    // Wine, the path as one argument.
    // What a start finds after a game that did not come back: the kept list
    // goes back only over the one server that game got; a list another
    // program wrote since wins; a kept value that cannot be read is said
    // once and dropped.
    void keptListAtTheNextStart_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("kept"); // value lines under our own key
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("messages");
        const QByteArray whole = "\"Server List Backup\"=\"a.example;b.example;c.example\"\n";
        QTest::newRow("still the game's server") << QByteArray("b.example") << whole + "\"Server List In Game\"=\"b.example\"\n"
                                                 << "a.example;b.example;c.example" << "Server list restored after a game" << 0;
        QTest::newRow("written by another program since")
            << QByteArray("x.test;y.test;newgateway.test") << whole + "\"Server List In Game\"=\"b.example\"\n"
            << "x.test;y.test;newgateway.test" << "Server list changed during a game: kept as it is" << 0;
        QTest::newRow("another single server since")
            << QByteArray("c.example") << whole + "\"Server List In Game\"=\"b.example\"\n"
            << "c.example" << "Server list changed during a game: kept as it is" << 0;
        QTest::newRow("kept before the server beside it was") << QByteArray("b.example") << whole
                                                                << "a.example;b.example;c.example"
                                                                << "Server list restored after a game" << 0;
        QTest::newRow("several servers written since a backup kept before the server beside it was")
            << QByteArray("x.test;b.example") << whole << "x.test;b.example"
            << "Server list changed during a game: kept as it is" << 0;
        QTest::newRow("kept as a number") << QByteArray("b.example") << QByteArray("\"Server List Backup\"=dword:00000001\n")
                                          << "b.example" << "Servers not sorted" << 1;
    }
    void keptListAtTheNextStart()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, kept);
        QFETCH(QString, list);
        QFETCH(QString, status);
        QFETCH(int, messages);
        const QByteArray own = "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n" + kept;
        {
            MainWindowFixture fx(MainWindowFixture::listSection(value) + own);
            fx.start();
            QCOMPARE(Form1->ServerListText, list);
            QCOMPARE(MainWindowFixture::storedList(), list);
            QCOMPARE(Form1->StatusPanel0->text(), status);
            QCOMPARE(fx.messages.size(), messages);
            QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List Backup")));
            QVERIFY(!fx.systemReg().contains(QStringLiteral("Server List In Game")));
            // Said once: the next start has nothing to say.
            Form1->close();
            TStartUp windows;
            windows.Form1->show();
            QCOMPARE(windows.Form1->StatusPanel0->text(), QStringLiteral("Servers not sorted"));
            QCOMPARE(fx.messages.size(), messages);
        }
    }

    void windowsProgramRunsThroughWineAsOneArgument_data()
    {
        QTest::addColumn<QString>("game");
        QTest::newRow("program") << "C:\\Games; touch x\\Star Craft\\StarCraft.exe";
        QTest::newRow("batch file") << "C:\\Games\\Star Craft\\Start.bat";
        QTest::newRow("command script, upper case") << "C:\\Games\\Diablo\\RUN.CMD";
    }
    void windowsProgramRunsThroughWineAsOneArgument()
    {
        QFETCH(QString, game);
        testutil::StandInProgram wine(QStringLiteral("wine"));
        qputenv("WINE", wine.path().toUtf8());
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        QCOMPARE(Form1->WinExecAndWait32(game, 1, 0xFFFFFFFF), 0);
        QCOMPARE(wine.args(), game.toUtf8() + "\n");
        QCOMPARE(wine.seen(), QStringLiteral("\"Server List\"=\"a.example\"")); // Wine runs in our prefix
        qunsetenv("WINE");
    }
};

// The child of listComesBackAfterAKillDuringAGame: starts as the program does,
// in the prefix its parent made, and plays the game given with the second row.
static int playSelected(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    app.Initialize();
    platform::SetMessageBoxHook([](const platform::TMessageRecord&) {});
    TStartUp windows;
    windows.Form1->show();
    windows.Form1->SCPath = QString::fromLocal8Bit(argv[2]);
    windows.Form1->sg_servers->SetCurrentRow(2);
    windows.Form1->Usingselectedserver1->trigger();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--play-selected") == 0)
        return playSelected(argc, argv);
    platform::TApplication app(argc, argv);
    app.Initialize();
    TestGameLaunch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gamelaunch.moc"
