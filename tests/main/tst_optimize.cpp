// The optimization run end to end on the test network: the real main window
// measures simulated gateways, sorts them, stores the sorted list, and locks
// its controls meanwhile. Closing during a run stores the list as it was.
#include "tests/common/MainWindowFixture.h"
#include "main/ServerGridModel.h"
#include "main/StartUp.h"
#include "ping/PingWorker.h"
#include "platform/core/CellNumber.h"
#include "platform/app/Application.h"
#include "prefs/PreferencesWindow.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
const QByteArray kList =
    "slow.gw.test;198.18.7.2;mid.gw.test;198.18.7.4;198.18.7.5;nowhere.invalid";

bool insideTestNetwork() { return qEnvironmentVariableIsSet("FERROLAN_TESTNET"); }

void waitForRun()
{
    QTRY_COMPARE_WITH_TIMEOUT(Form1->StatusPanel0->text(), QStringLiteral("Optimization complete"), 30000);
}

void waitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(Form1->LiveWorkers(), 0, 30000); }

bool locked()
{
    return !Form1->btn_optimize->isEnabled() && !Form1->btn_options->isEnabled()
           && !frm_options->isEnabled() && !Form1->Addserver1->isEnabled()
           && !Form1->Removeserver1->isEnabled() && !Form1->Grid->Editing()
           && Form1->btn_about->isEnabled() && Form1->btn_exit->isEnabled();
}
} // namespace

class TestOptimize : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!insideTestNetwork())
            QSKIP("needs the test network (run through testnet-run)");
    }

    void sortsFastestFirst_data()
    {
        QTest::addColumn<bool>("prune");
        QTest::addColumn<QString>("sorted");
        QTest::newRow("kept") << false
                              << "lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.5;"
                                 "nowhere.invalid;198.18.7.4";
        QTest::newRow("pruned") << true << "lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test";
    }
    void sortsFastestFirst()
    {
        QFETCH(bool, prune);
        QFETCH(QString, sorted);
        MainWindowFixture fx(MainWindowFixture::listSection(kList + ";lan.gw.test"));
        fx.start();
        Form1->TimeOut = 1000;
        Form1->RemoveTimeOuts = prune;
        Form1->btn_optimize->click();
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Pinging servers..."));
        QVERIFY(locked());
        waitForRun();
        QVERIFY(!locked());
        QVERIFY(Form1->btn_optimize->isEnabled() && frm_options->isEnabled() && Form1->Grid->Editing());
        QCOMPARE(Form1->ServerListText, sorted);
        QCOMPARE(MainWindowFixture::storedList(), sorted);
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), sorted);
        // The averages are what the gateways were set to (a busy machine may
        // add a millisecond); the silent and unreachable ones and the unknown
        // name show why they sort last.
        const int delays[] = {0, 10, 25, 40};
        for (int row = 1; row <= 4; ++row) {
            const auto avg = platform::CellNumber(Form1->Grid->Cell(4, row));
            QVERIFY2(avg && *avg >= delays[row - 1] && *avg <= delays[row - 1] + 1,
                     qPrintable(Form1->Grid->Cell(4, row)));
        }
        if (!prune) {
            QCOMPARE(Form1->Grid->Cell(4, 5), QStringLiteral("timeout"));
            QCOMPARE(Form1->Grid->Cell(4, 6), TMyPingThread::kUnknownHost);
            QCOMPARE(Form1->Grid->Cell(4, 7), QStringLiteral("timeout"));
        }
        QVERIFY(fx.messages.isEmpty());
        waitForWorkers();
    }

    void aFailingStoreIsReportedAndTheRunStillEnds()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("198.18.7.3;198.18.7.2"));
        fx.start();
        QFile::setPermissions(fx.systemRegPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        Form1->btn_optimize->click();
        waitForRun();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("Server List")), qPrintable(fx.messages[0].text));
        QVERIFY(!locked());
        QCOMPARE(Form1->ServerListText, QStringLiteral("198.18.7.2;198.18.7.3")); // the table keeps the sort
        QFile::setPermissions(fx.systemRegPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        waitForWorkers();
    }

    void pingsChangedBeforeTheRunGiveThatManyColumns()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("198.18.7.2;198.18.7.6"));
        fx.start();
        Tfrm_options::SetPosition(frm_options->TrackBar2, 5);
        QCOMPARE(Form1->PingsToPerform, 5);
        Form1->btn_optimize->click();
        QCOMPARE(Form1->Grid->ColCount(), 7);
        waitForRun();
        QCOMPARE(Form1->Grid->Cell(6, 0), QStringLiteral("Average"));
        for (int c = 1; c <= 6; ++c)
            QVERIFY2(Form1->Grid->Cell(c, 1) != QStringLiteral("..."), qPrintable(QString::number(c)));
        QCOMPARE(Form1->ServerListText, QStringLiteral("198.18.7.6;198.18.7.2"));
        waitForWorkers();
    }

    void closingDuringARunStoresTheListAsItWas()
    {
        // The real program's shutdown path, in a process of its own.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        MainWindowFixture fx(MainWindowFixture::listSection(kList));
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-during-run")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(MainWindowFixture::storedList(), QString::fromLatin1(kList));
    }
};

// The child of closingDuringARunStoresTheListAsItWas: start as the program
// does, press Optimize, close the window while the silent gateway still keeps
// its worker waiting, and end as the program does.
static int closeDuringRun(int argc, char** argv)
{
    RaiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    TStartUp windows;
    NameWindows(&windows);
    Form1->show();
    QTimer::singleShot(0, [] {
        Form1->TimeOut = 5000;
        Form1->btn_optimize->click();
    });
    QTimer::singleShot(300, [] { Form1->close(); });
    return windows.Finish(app.Run());
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--close-during-run") == 0)
        return closeDuringRun(1, argv);
    RaiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    TestOptimize test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_optimize.moc"
