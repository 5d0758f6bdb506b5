// The window under a real compositor (run by compositor-run.sh inside weston,
// the program choosing Xwayland as it does on a Wayland desktop): a game
// started from the table's menu leaves the window where the player finds it,
// a maximize or minimize the compositor applies to a dialog is undone and
// ends nothing, and the dialogs open in front with the keyboard.
#include "tests/common/MainWindowFixture.h"
#include "tests/common/StandInProgram.h"

#include "main/ServerGridView.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>

class TestCompositor : public QObject {
    Q_OBJECT
private slots:
    void onXwayland()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    }

    void gameLeavesTheWindowInView_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("using selected server") << true;
        QTest::newRow("using entire server list") << false;
    }

    void gameLeavesTheWindowInView()
    {
        QFETCH(bool, selected);
        testutil::StandInProgram game(QStringLiteral("game"), 1);
        MainWindowFixture fx(MainWindowFixture::listSection("a.example;b.example"));
        fx.start();
        Form1->SCPath = game.path();
        Form1->sg_servers->SetCurrentRow(1);
        (selected ? Form1->Usingselectedserver1 : Form1->Usingentireserverlist1)->trigger();
        QVERIFY(game.ran());
        QTest::qWait(300); // what the compositor does with the window
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->isMinimized());
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void dialogsOpenInFrontWithTheKeyboard_data()
    {
        QTest::addColumn<bool>("about");
        QTest::newRow("Preferences") << false;
        QTest::newRow("About") << true;
    }

    void dialogsOpenInFrontWithTheKeyboard()
    {
        QFETCH(bool, about);
        MainWindowFixture fx;
        fx.start();
        QWidget* dialog = about ? static_cast<QWidget*>(frm_about) : frm_options;
        (about ? Form1->btn_about : Form1->btn_options)->click();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        if (!about)
            QTRY_VERIFY(!dialog->isVisible());
        dialog->hide();
    }

    // The compositor's window manager maximizes or minimizes a dialog as its
    // decorations' buttons would: the dialog takes its size and place back.
    void dialogStateRequestsAreUndone_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<int>("state");
        QTest::newRow("Preferences maximized") << false << int(Qt::WindowMaximized);
        QTest::newRow("About maximized") << true << int(Qt::WindowMaximized);
        QTest::newRow("Preferences minimized") << false << int(Qt::WindowMinimized);
        QTest::newRow("About minimized") << true << int(Qt::WindowMinimized);
    }

    void dialogStateRequestsAreUndone()
    {
        QFETCH(bool, about);
        QFETCH(int, state);
        MainWindowFixture fx;
        fx.start();
        QWidget* dialog = about ? static_cast<QWidget*>(frm_about) : frm_options;
        (about ? Form1->btn_about : Form1->btn_options)->click();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QSize size = dialog->size();
        dialog->setWindowState(Qt::WindowStates(state));
        QTest::qWait(500);
        QTRY_VERIFY(!(dialog->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->size(), size);
        dialog->hide();
    }
};

int main(int argc, char** argv)
{
    platform::PreferXwayland();
    platform::TApplication app(argc, argv);
    app.Initialize();
    TestCompositor test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_compositor.moc"
