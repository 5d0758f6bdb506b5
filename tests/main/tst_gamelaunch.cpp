// Starting a game from the table's menu, with stand-in games: what the games'
// value holds while the game runs and afterwards, and how the path is started.
#include "main/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/StandInProgram.h"

#include <QAction>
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
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].title, QStringLiteral("Information"));
        QCOMPARE(fx.messages[0].text, QStringLiteral("Click OK when finished playing..."));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;b.example;c.example"));
        QVERIFY(!Form1->isMinimized());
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

    void missingGameGoesOnAtOnce()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        fx.start();
        QCOMPARE(Form1->WinExecAndWait32(QStringLiteral("/nonexistent/game"), 1, 0xFFFFFFFF), 2);
        Form1->SCPath = QStringLiteral("/nonexistent/game");
        Form1->sg_servers->SetCurrentRow(1);
        Form1->Usingselectedserver1->trigger();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example"));
    }

    void windowsProgramRunsThroughWineAsOneArgument()
    {
        testutil::StandInProgram wine(QStringLiteral("wine"));
        qputenv("WINE", wine.path().toUtf8());
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        const QString game = QStringLiteral("C:\\Games; touch x\\Star Craft\\StarCraft.exe");
        QCOMPARE(Form1->WinExecAndWait32(game, 1, 0xFFFFFFFF), 0);
        QCOMPARE(wine.args(), game.toUtf8() + "\n");
        QCOMPARE(wine.seen(), QStringLiteral("\"Server List\"=\"a.example\"")); // Wine runs in our prefix
        qunsetenv("WINE");
    }
};

FERROLAN_GUI_TEST_MAIN(TestGameLaunch)
#include "tst_gamelaunch.moc"
