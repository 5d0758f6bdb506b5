// The claim that matters for a player: a game started from the menu under
// real Wine reads, through the Windows registry API, the list Ferrolan wrote.
// Skips (77) where Wine or the Windows stand-in game is not available.
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "context/ServerListStore.h"
#include "prefs/PreferencesWindow.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/Requirement.h"
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"
#include "tests/ping/FakeNetwork.h"
#include "platform/net/Address.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs in `dir` as the current directory while it lives.
struct InDirectory {
    QString before = QDir::currentPath();
    explicit InDirectory(const QString& dir) { QDir::setCurrent(dir); }
    ~InDirectory() { QDir::setCurrent(before); }
};

} // namespace

class TestGameLaunchWine : public QObject {
    Q_OBJECT
    QString wine;

private slots:
    void initTestCase()
    {
        FERROLAN_REQUIRE_WINE_AND_GAME(wine);
    }

    void theGameReadsTheListWeWrote()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        const QString prefix = fx.prefix().path();
        const testutil::WinePrefixEnd end(prefix); // the game's Wine ends with the test, passed or not
        // The prefix is made by Wine itself around the registry we gave it.
        FERROLAN_REQUIRE_WHY(testutil::bootPrefix(wine, prefix),
                         "a prefix made by wineboot");
        FERROLAN_REQUIRE_WHY(testutil::lacks32Bit(prefix), "Wine for the 32-bit game");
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

        // A text file named like a game: Wine cannot start it, and the
        // player is told so instead of being asked to click when finished.
        testutil::writeFile(folder + QStringLiteral("/bad.exe"), "not a program\n");
        const qsizetype before = fx.messages.size();
        Form1->SCPath = QStringLiteral("C:\\Program Files\\Stand In\\bad.exe");
        Form1->Usingselectedserver1->trigger();
        QCOMPARE(fx.messages.size(), before + 1);
        QCOMPARE(fx.messages.constLast().kind, platform::TMessageKind::Error);
        QVERIFY2(fx.messages.constLast().text.startsWith(QStringLiteral("Unable to start C:\\Program Files\\Stand In\\bad.exe: it ended at once with status ")),
                 qPrintable(fx.messages.constLast().text));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("a.example;b.example;c.example"));

        // A reset script planted in the current folder that would delete the
        // 32-bit software key: refused, and Wine still has all it had.
        QTemporaryDir cwd;
        testutil::writeFile(cwd.filePath(QStringLiteral("BNReset.reg")),
                            "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                            "\"Server List\"=\"evil.example\"\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n");
        {
            InDirectory in(cwd.path());
            Form1->btn_options->click();
            frm_options->btn_restore->click();
            frm_options->btn_cancel->click();
        }
        QVERIFY2(fx.messages.constLast().text.contains(QStringLiteral("[-HKEY_LOCAL_MACHINE\\SOFTWARE]")),
                 qPrintable(fx.messages.constLast().text));
        QByteArray shown;
        QVERIFY(testutil::runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                           QStringLiteral("/v"), QStringLiteral("Server List"), QStringLiteral("/reg:32")},
                    prefix, 120000, &shown));
        QVERIFY2(shown.contains(Form1->RestoreDefaultList().toUtf8()) && !shown.contains("evil"), shown.constData());
        QVERIFY(testutil::runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("query"),
                           QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Setup"),
                           QStringLiteral("/reg:32")},
                    prefix));

        // A game that never came back, then another program's list: the next
        // start keeps that list, in what Wine reads, and drops the backup.
        serverlist::SwapInForGame(QStringLiteral("a.example;b.example;c.example"), QStringLiteral("b.example"));
        QVERIFY(testutil::storeListInWine(wine, prefix, QStringLiteral("x.test;y.test;newgateway.test")));
        {
            TStartUp next;
            next.Form1->show();
            QCOMPARE(next.Form1->ServerListText, QStringLiteral("x.test;y.test;newgateway.test"));
        }
        QVERIFY(testutil::runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                           QStringLiteral("/v"), QStringLiteral("Server List"), QStringLiteral("/reg:32")},
                    prefix, 120000, &shown));
        QVERIFY2(shown.contains("x.test;y.test;newgateway.test"), shown.constData());
        QVERIFY(!testutil::runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Tarnwick\\BNetFerrolan"),
                            QStringLiteral("/v"), QStringLiteral("Server List Backup"), QStringLiteral("/reg:32")},
                     prefix));

        // Another program stores a list through Wine while a window is open:
        // closing with the table untouched keeps that list; with the table
        // changed, the player is asked, and the list he keeps is what Wine reads.
        const auto storeElsewhere = [&](const QString& list) { return testutil::storeListInWine(wine, prefix, list); };
        const auto storedInWine = [&] { return testutil::listInWine(wine, prefix); };
        {
            TStartUp open;
            open.Form1->show();
            QVERIFY(storeElsewhere(QStringLiteral("newer.test;c2.test;c1.test")));
            open.Form1->close();
        }
        QVERIFY2(storedInWine().contains("newer.test;c2.test;c1.test"), storedInWine().constData());
        const qsizetype boxes = fx.messages.size();
        platform::SetQuestionHook([](const platform::TMessageRecord&) { return 1; }); // keep this window's list
        {
            TStartUp open;
            open.Form1->show();
            open.Form1->Grid->SetCell(0, 1, QStringLiteral("mine.test"));
            open.Form1->sg_serversSetEditText(0, 1);
            QVERIFY(storeElsewhere(QStringLiteral("other.test;c2.test")));
            open.Form1->close();
        }
        platform::SetQuestionHook({});
        QCOMPARE(fx.messages.size(), boxes + 1);
        QCOMPARE(fx.messages.constLast().kind, platform::TMessageKind::Question);
        QVERIFY2(fx.messages.constLast().text.contains(QStringLiteral(": other.test\n")), qPrintable(fx.messages.constLast().text));
        QVERIFY2(storedInWine().contains("mine.test;c2.test;c1.test"), storedInWine().constData());
    }

    // Another program stores a list through Wine while a run measures the one
    // the window read: the end of the run stores nothing over it, and Wine
    // keeps it after the close. The echo service is a stand-in: no packet
    // leaves this process.
    void anotherWriterDuringARunThroughWine()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("198.18.7.3;198.18.7.2"));
        const QString prefix = fx.prefix().path();
        const testutil::WinePrefixEnd end(prefix);
        FERROLAN_REQUIRE_WHY(testutil::bootPrefix(wine, prefix),
                         "a prefix made by wineboot");
        // A server that stays up for the whole test: every access goes through Wine.
        QVERIFY(testutil::runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-p")}, prefix));
        qputenv("WINEDEBUG", "-all");
        fake::EchoService echo;
        echo.Answer(platform::net::ParseAddress("198.18.7.3"), {40});
        echo.Answer(platform::net::ParseAddress("198.18.7.2"), {10});
        const auto storedInWine = [&] { return testutil::listInWine(wine, prefix); };
        fx.start();
        QCOMPARE(Form1->ServerListText, QStringLiteral("198.18.7.3;198.18.7.2"));
        Form1->btn_optimize->click();
        // Before the window handles any report: waiting for Wine serves no event.
        QVERIFY(testutil::storeListInWine(wine, prefix, QStringLiteral("newer.test;198.18.7.2")));
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->Running(), 60000);
        QVERIFY2(Form1->StatusPanel0->text().contains(QStringLiteral("changed by another program")),
                 qPrintable(Form1->StatusPanel0->text()));
        QCOMPARE(Form1->ServerListText, QStringLiteral("newer.test;198.18.7.2"));
        QVERIFY2(storedInWine().contains("newer.test;198.18.7.2"), storedInWine().constData());
        QTRY_COMPARE_WITH_TIMEOUT(Form1->LiveWorkers(), 0, 30000);
        Form1->close();
        QVERIFY2(storedInWine().contains("newer.test;198.18.7.2"), storedInWine().constData());
        QVERIFY(fx.messages.isEmpty());
    }
};

FERROLAN_GUI_TEST_MAIN(TestGameLaunchWine)
#include "tst_gamelaunch_wine.moc"
