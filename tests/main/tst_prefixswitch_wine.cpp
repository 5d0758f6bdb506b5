// Under real Wine: two prefixes made by wineboot, the window switched from
// one to the other by the Prefix tab. Each keeps its own list, as Wine's `reg`
// reads it, and a game started from the window reads the chosen prefix's.
// Skips (77) where Wine or the Windows stand-in game is not available.
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "platform/app/FileDialog.h"
#include "prefs/PreferencesWindow.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "tests/common/Requirement.h"
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>


class TestPrefixSwitchWine : public QObject {
    Q_OBJECT
    QString wine;

private slots:
    void initTestCase()
    {
        FERROLAN_REQUIRE_WINE_AND_GAME(wine);
    }

    void eachPrefixKeepsItsOwnList()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path())); // the search sees no launcher of the user's
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example;c.example"));
        testutil::TestPrefix other(testutil::win64Header() + testutil::serverListSection("x.example;y.example"));
        const QString first = fx.prefix().path();
        const testutil::WinePrefixEnd endFirst(first);
        const testutil::WinePrefixEnd endOther(other.path());
        for (const QString& prefix : {first, other.path()})
            FERROLAN_REQUIRE_WHY(testutil::bootPrefix(wine, prefix),
                             "prefixes made by wineboot");
        FERROLAN_REQUIRE_WHY(testutil::lacks32Bit(other.path()), "Wine for the 32-bit game");
        const QString folder = other.path() + QStringLiteral("/drive_c/Program Files/Stand In");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(STANDIN_GAME), folder + QStringLiteral("/game.exe")));
        qputenv("WINEDEBUG", "-all");

        fx.start();
        Form1->sg_servers->SetCurrentRow(2);
        Form1->Removeserver1Click(); // this prefix's list, changed and not yet stored

        // The other prefix, picked by its folder, with the system's Wine.
        Form1->btn_options->click();
        platform::SetFolderDialogHook([&](const QString&) { return std::optional<QString>(other.path()); });
        frm_options->btn_brwse4->click();
        platform::SetFolderDialogHook({});
        QCOMPARE(frm_options->lst_prefixes->currentItem()->toolTip(), other.path());
        frm_options->btn_OK->click();
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).text));
        QCOMPARE(Form1->ServerListText, QStringLiteral("x.example;y.example"));

        QCOMPARE(testutil::listInWine(wine, first), QByteArray("a.example;c.example"));
        QCOMPARE(testutil::listInWine(wine, other.path()), QByteArray("x.example;y.example"));

        // A game started from the window reads the chosen prefix's list.
        Form1->SCPath = QStringLiteral("C:\\Program Files\\Stand In\\game.exe");
        Form1->Usingentireserverlist1->trigger();
        QCOMPARE(QString::fromUtf8(testutil::readFile(folder + QStringLiteral("/seen.txt"))),
                 QStringLiteral("x.example;y.example"));

        // Back to the first, listed as WINEPREFIX's: its own list again.
        Form1->btn_options->click();
        QListWidget* list = frm_options->lst_prefixes;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->toolTip() == first)
                list->setCurrentRow(i);
        QCOMPARE(list->currentItem()->toolTip(), first);
        frm_options->btn_OK->click();
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).text));
        QCOMPARE(Form1->ServerListText, QStringLiteral("a.example;c.example"));
        QCOMPARE(testutil::listInWine(wine, other.path()), QByteArray("x.example;y.example"));
        qputenv("HOME", oldHome);
    }
};

FERROLAN_GUI_TEST_MAIN(TestPrefixSwitchWine)
#include "tst_prefixswitch_wine.moc"
