// Starting a game from the table's menu, with stand-in games: what the games'
// value holds while the game runs and afterwards, and how the path is started.
#include "main/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "platform/app/Application.h"
#include "tests/common/MainWindowFixture.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stand-in game: a shell script that notes the games' value as the file
// holds it while it runs, and its own arguments.
struct StandIn {
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("game")) const { return dir.filePath(name); }
    QString seen() const { return QString::fromUtf8(testutil::readFile(dir.filePath(QStringLiteral("seen")))).trimmed(); }

    explicit StandIn(const QString& name = QStringLiteral("game"))
    {
        const QString script = QStringLiteral(
            "#!/bin/sh\n"
            "grep -o '\"Server List\"=\"[^\"]*\"' \"$WINEPREFIX/system.reg\" > '%1/seen'\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\n").arg(dir.path());
        testutil::writeFile(path(name), script.toUtf8());
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

class TestGameLaunch : public QObject {
    Q_OBJECT
private slots:
    void selectedServerWhileTheGameRuns()
    {
        StandIn game;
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
        StandIn game;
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
        StandIn game;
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
        StandIn wine(QStringLiteral("wine"));
        qputenv("WINE", wine.path(QStringLiteral("wine")).toUtf8());
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        fx.start();
        const QString game = QStringLiteral("C:\\Games; touch x\\Star Craft\\StarCraft.exe");
        QCOMPARE(Form1->WinExecAndWait32(game, 1, 0xFFFFFFFF), 0);
        QCOMPARE(testutil::readFile(wine.dir.filePath(QStringLiteral("args"))), game.toUtf8() + "\n");
        qunsetenv("WINE");
    }
};

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    app.Initialize();
    TestGameLaunch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gamelaunch.moc"
