// The claim that matters for a player: a game started from the menu under
// real Wine reads, through the Windows registry API, the list Ferrolan wrote.
// Skips (77) where Wine or the Windows stand-in game is not available.
#include "main/ServerGridView.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/WinePrefixEnd.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

bool run(const QString& program, const QStringList& args, const QString& prefix, int ms = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestGameLaunchWine : public QObject {
    Q_OBJECT
    QString wine;

private slots:
    void initTestCase()
    {
        wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (wine.isEmpty() || !QFile::exists(QStringLiteral(STANDIN_GAME)))
            QSKIP("needs Wine and the Windows stand-in game");
    }

    void theGameReadsTheListWeWrote()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        const QString prefix = fx.prefix().path();
        const testutil::WinePrefixEnd end(prefix); // the game's Wine ends with the test, passed or not
        // The prefix is made by Wine itself around the registry we gave it.
        if (!run(wine, {QStringLiteral("wineboot"), QStringLiteral("--init")}, prefix)
            || !run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, prefix))
            QSKIP("Wine cannot make a prefix here");
        const QString folder = prefix + QStringLiteral("/drive_c/Program Files/Stand In");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(STANDIN_GAME), folder + QStringLiteral("/game.exe")));
        qputenv("WINEDEBUG", "-all");
        fx.start();
        Form1->SCPath = QStringLiteral("C:\\Program Files\\Stand In\\game.exe");
        Form1->sg_servers->SetCurrentRow(2);
        Form1->Usingselectedserver1->trigger();
        QCOMPARE(QString::fromUtf8(testutil::readFile(folder + QStringLiteral("/seen.txt"))),
                 QStringLiteral("b.example"));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));
        QFile::remove(folder + QStringLiteral("/seen.txt"));
        Form1->Usingentireserverlist1->trigger();
        QCOMPARE(QString::fromUtf8(testutil::readFile(folder + QStringLiteral("/seen.txt"))),
                 QStringLiteral("a.example;b.example;c.example"));
    }
};

FERROLAN_GUI_TEST_MAIN(TestGameLaunchWine)
#include "tst_gamelaunch_wine.moc"
