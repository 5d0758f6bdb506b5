// The Preferences window's Prefix tab: the prefixes found, a folder of the
// player's, OK with another prefix, and a remembered prefix that has gone.
#include "tests/common/GuiTestMain.h"
#include "tests/common/MainWindowFixture.h"
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "platform/app/FileDialog.h"
#include "platform/prefix/RegistryLocation.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A home folder of its own for the search, restored at the end.
class TestHome {
public:
    TestHome()
    {
        path = QFileInfo(dir_.path()).canonicalFilePath();
        old_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(path));
        qunsetenv("WINE");
    }
    ~TestHome()
    {
        qputenv("HOME", old_);
        platform::SetFolderDialogHook({});
    }
    // A prefix at `relative` whose system.reg holds `sections`.
    QString prefix(const QString& relative, const QByteArray& sections) const
    {
        const QString dir = path + u'/' + relative;
        if (!QDir().mkpath(dir) || !testutil::writeFile(dir + QStringLiteral("/system.reg"), testutil::win64Header() + sections))
            qFatal("cannot write %s", qPrintable(dir));
        return dir;
    }
    void file(const QString& relative, const QByteArray& bytes) const
    {
        const QString to = path + u'/' + relative;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !testutil::writeFile(to, bytes))
            qFatal("cannot write %s", qPrintable(to));
    }
    QString path;

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

int rowOf(const QListWidget* list, const QString& folder)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->toolTip() == folder)
            return i;
    return -1;
}

} // namespace

class TestPrefixTab : public QObject {
    Q_OBJECT
private slots:
    // The list as found, games first; a folder without system.reg refused;
    // OK with the game's prefix stores the edited list where it was read,
    // then shows the other prefix's list, names it, and remembers it with
    // its launcher's Wine.
    void okSwitchesToAnotherPrefix()
    {
        TestHome home;
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        const QString game = home.prefix(QStringLiteral("Games/starcraft"), MainWindowFixture::listSection("c.example"));
        home.prefix(QStringLiteral("Games/other"), {});
        home.file(QStringLiteral(".config/lutris/games/starcraft-1700000000.yml"),
                  "game:\n  prefix: " + game.toUtf8() + "\nwine:\n  version: lutris-7.2\n");
        home.file(QStringLiteral(".config/lutris/games/other-1700000001.yml"),
                  "game:\n  prefix: " + home.path.toUtf8() + "/Games/other\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path + QStringLiteral("/.local/share")));
        const QString lutrisWine = home.path + QStringLiteral("/.local/share/lutris/runners/wine/lutris-7.2/bin/wine");
        // The build the game names, on this machine: a Wine not found is shown as missing.
        home.file(QStringLiteral(".local/share/lutris/runners/wine/lutris-7.2/bin/wine"), "#!/bin/sh\n");
        platform::RegistryLocation::forget();
        fx.start();
        QCOMPARE(Form1->RegistryPanel->text(), QStringLiteral("Prefix: ") + fx.prefix().path());
        Form1->sg_servers->SetCurrentRow(2);
        Form1->Removeserver1Click(); // the player's own list, not yet stored

        Form1->btn_options->click();
        QListWidget* list = frm_options->lst_prefixes;
        QCOMPARE(list->item(0)->text(), QStringLiteral("Lutris: starcraft (games)"));
        QCOMPARE(list->item(0)->toolTip(), game);
        QCOMPARE(list->item(list->count() - 1)->text(), QStringLiteral("Lutris: other"));
        QCOMPARE(list->currentItem()->toolTip(), fx.prefix().path()); // the one in use

        QString asked;
        platform::SetFolderDialogHook([&](const QString& start) {
            asked = start;
            return std::optional<QString>(home.path + QStringLiteral("/Games"));
        });
        frm_options->btn_brwse4->click();
        QCOMPARE(asked, fx.prefix().path());
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("system.reg")), qPrintable(fx.messages[0].text));
        QCOMPARE(list->currentItem()->toolTip(), fx.prefix().path());

        list->setCurrentRow(rowOf(list, game));
        QCOMPARE(frm_options->ed_wine->text(), lutrisWine);
        frm_options->btn_OK->click();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(!frm_options->isVisible());

        platform::RegistryLocation::forget(); // read back from the remembered choice, WINEPREFIX aside
        qunsetenv("WINEPREFIX");
        QCOMPARE(platform::RegistryLocation::current().prefix, game);
        QCOMPARE(platform::wineProgram(), lutrisWine);
        QCOMPARE(Form1->ServerListText, QStringLiteral("c.example"));
        QCOMPARE(Form1->Grid->Cell(0, 1), QStringLiteral("c.example"));
        QCOMPARE(Form1->RegistryPanel->text(), QStringLiteral("Prefix: ~/Games/starcraft"));
        QCOMPARE(Form1->RegistryPanel->toolTip(), game);
        QVERIFY2(fx.systemReg().contains(QStringLiteral("\"Server List\"=\"a.example;\"")), qPrintable(fx.systemReg()));
    }

    // OK with the prefix in use and another Wine program: that program runs
    // Wine from now on, and is remembered with the prefix.
    void okKeepsAnotherWineForThePrefixInUse()
    {
        TestHome home;
        MainWindowFixture fx(MainWindowFixture::listSection("a.example"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path + QStringLiteral("/.local/share")));
        const QString wine = home.path + QStringLiteral("/wine-9/bin/wine");
        home.file(QStringLiteral("wine-9/bin/wine"), "#!/bin/sh\n");
        platform::RegistryLocation::forget();
        fx.start();
        Form1->btn_options->click();
        QCOMPARE(frm_options->lst_prefixes->currentItem()->toolTip(), fx.prefix().path());
        frm_options->ed_wine->clear();
        QTest::keyClicks(frm_options->ed_wine, wine);
        frm_options->btn_OK->click();
        QVERIFY(!frm_options->isVisible());
        QCOMPARE(platform::wineProgram(), wine);
        platform::RegistryLocation::forget(); // read back from the remembered choice, WINEPREFIX aside
        qunsetenv("WINEPREFIX");
        QCOMPARE(platform::RegistryLocation::current().prefix, fx.prefix().path());
        QCOMPARE(platform::wineProgram(), wine);
    }

    // The prefix chosen last time has gone: no other is read or written in
    // its place; the Preferences window opens on the tab with an error
    // naming it.
    void rememberedPrefixGone()
    {
        TestHome home;
        MainWindowFixture fx(MainWindowFixture::listSection("a"));
        const QString gone = home.path + QStringLiteral("/Games/gone");
        home.file(QStringLiteral(".config/ferrolan/prefix.conf"), "prefix=" + gone.toUtf8() + "\n");
        home.prefix(QStringLiteral(".wine"), MainWindowFixture::listSection("home"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path + QStringLiteral("/.config")));
        qunsetenv("WINEPREFIX");
        platform::RegistryLocation::forget();
        const QByteArray homeWine = testutil::readFile(home.path + QStringLiteral("/.wine/system.reg"));
        fx.start();
        QTRY_VERIFY(frm_options->isVisible());
        QCOMPARE(frm_options->PageControl1->currentWidget(), frm_options->TabSheet4);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(gone), qPrintable(fx.messages[0].text));
        QCOMPARE(Form1->RegistryPanel->text(), QStringLiteral("Prefix: ~/Games/gone (not found)"));
        QCOMPARE(frm_options->lst_prefixes->currentItem()->toolTip(), gone);
        frm_options->btn_cancel->click();
        Form1->close();
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(testutil::readFile(home.path + QStringLiteral("/.wine/system.reg")), homeWine);
    }
};

FERROLAN_GUI_TEST_MAIN(TestPrefixTab)
#include "tst_prefixtab.moc"
