// The optimization run end to end on the test network: the real main window
// measures simulated gateways, sorts them, stores the sorted list, and locks
// its controls meanwhile. Closing during a run stores the list as it was.
#include "tests/common/MainWindowFixture.h"
#include "tests/common/DeadNameServer.h"
#include "tests/common/FakeRegistrySession.h"
#include "tests/common/Requirement.h"
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"
#include "context/ServerListStore.h"
#include "table/ServerGridModel.h"
#include "main/StartUp.h"
#include "platform/core/FileLimit.h"
#include "ping/PingWorker.h"
#include "ping/RowMarks.h"
#include "table/CellNumber.h"
#include "platform/app/Application.h"
#include "prefs/PreferencesWindow.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <grp.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
const QByteArray kList =
    "slow.gw.test;198.18.7.2;mid.gw.test;198.18.7.4;198.18.7.5;nowhere.invalid";

bool insideTestNetwork() { return qEnvironmentVariableIsSet("FERROLAN_TESTNET"); }

QByteArray read(const char* path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    return f.readAll();
}

void write(const char* path, const QByteArray& bytes)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", path);
}

void waitForRun()
{
    QTRY_COMPARE_WITH_TIMEOUT(Form1->StatusPanel0->text(), QStringLiteral("Optimization complete"), 30000);
}

void waitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(Form1->LiveWorkers(), 0, 30000); }

// Faults of this machine, made inside the test network and undone at the end.
class NetworkFault {
public:
    virtual ~NetworkFault() = default;
};

// Neither kind of ICMP socket: the namespace's ping sockets closed to every
// group, and CAP_NET_RAW out of this thread's effective set (the workers
// inherit it from the thread that starts them).
class NoIcmpSockets : public NetworkFault {
public:
    NoIcmpSockets() : range_(read(kRange))
    {
        write(kRange, "1 0");
        setRaw(false);
    }
    ~NoIcmpSockets() override
    {
        setRaw(true);
        write(kRange, range_);
    }

private:
    static constexpr const char* kRange = "/proc/sys/net/ipv4/ping_group_range";
    static void setRaw(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ::syscall(SYS_capget, &header, data);
        if (on)
            data[0].effective |= 1u << CAP_NET_RAW;
        else
            data[0].effective &= ~(1u << CAP_NET_RAW);
        if (::syscall(SYS_capset, &header, data) != 0)
            qFatal("capset failed");
    }
    QByteArray range_;
};

// A name server that never answers.
class DeadNameServer : public NetworkFault {
    testutil::DeadNameServer dead_;
};

// The window's Wine is store-gate-wine.sh, waiting in `gate`, while it lives.
struct GateWine {
    explicit GateWine(const QString& gate)
    {
        qputenv("WINE", STORE_GATE_WINE);
        qputenv("GATE", QFile::encodeName(gate));
        qputenv("WINEDEBUG", "-all");
    }
    ~GateWine()
    {
        qunsetenv("WINE");
        qunsetenv("GATE");
    }
};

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
        FERROLAN_REQUIRE(insideTestNetwork(), "the test network (run through testnet-run)");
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
        // No average below what the gateway was set to, and its best sample
        // exact (a busy machine can only make answers late); the silent and
        // unreachable ones and the unknown name show why they sort last.
        const int delays[] = {0, 10, 25, 40};
        for (int row = 1; row <= 4; ++row) {
            const QString cells = Form1->Grid->RowCells(row).join(QStringLiteral(" | "));
            const auto avg = servertable::CellNumber(Form1->Grid->Cell(4, row));
            QVERIFY2(avg && *avg >= delays[row - 1], qPrintable(cells));
            int best = INT_MAX;
            for (int col = 1; col <= 3; ++col)
                best = std::min(best, servertable::CellValue(Form1->Grid->Cell(col, row), INT_MAX));
            QVERIFY2(best >= delays[row - 1] && best <= delays[row - 1] + 1, qPrintable(cells));
        }
        if (!prune) {
            QCOMPARE(Form1->Grid->Cell(4, 5), QStringLiteral("timeout"));
            QCOMPARE(Form1->Grid->Cell(4, 6), rowmarks::kUnknownHost);
            QCOMPARE(Form1->Grid->Cell(4, 7), QStringLiteral("timeout"));
        }
        QVERIFY(fx.messages.isEmpty());
        waitForWorkers();
    }

    // Measurements that failed on this machine, or everywhere at once, say
    // nothing about the servers: pruning must not cut the list for them.
    void measurementFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("prune");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("stored");
        const QByteArray mixed = "slow.gw.test;198.18.7.2;198.18.7.4;nowhere.invalid;mid.gw.test";
        for (const bool prune : {false, true})
            QTest::addRow("no ICMP socket, pruning %s", prune ? "on" : "off")
                << "refused" << prune << mixed << QString::fromLatin1(mixed);
        // Names outside the hosts file need the dead name server; the others
        // are measured.
        const QByteArray named = "slow.gw.test;198.18.7.4;gone.gw.test;198.18.7.2;other.gw.test";
        QTest::newRow("resolver down, pruning off")
            << "resolver down" << false << named
            << "198.18.7.2;slow.gw.test;gone.gw.test;198.18.7.4;other.gw.test";
        QTest::newRow("resolver down, pruning on")
            << "resolver down" << true << named << "198.18.7.2;slow.gw.test;gone.gw.test;other.gw.test";
        const QByteArray silent = "198.18.7.4;silent.gw.test;198.18.9.9";
        for (const bool prune : {false, true})
            QTest::addRow("all silent, pruning %s", prune ? "on" : "off")
                << "all silent" << prune << silent << QString::fromLatin1(silent);
    }
    void measurementFailures()
    {
        QFETCH(QString, failure);
        QFETCH(bool, prune);
        QFETCH(QByteArray, list);
        QFETCH(QString, stored);
        MainWindowFixture fx(MainWindowFixture::listSection(list));
        fx.start();
        Form1->TimeOut = 1000;
        Form1->PingsToPerform = 1;
        Form1->RemoveTimeOuts = prune;
        std::unique_ptr<NetworkFault> fault;
        if (failure == "refused")
            fault = std::make_unique<NoIcmpSockets>();
        else if (failure == "resolver down")
            fault = std::make_unique<DeadNameServer>();
        Form1->btn_optimize->click();
        waitForRun();
        QVERIFY(!locked());
        QCOMPARE(MainWindowFixture::storedList(), stored);
        QCOMPARE(Form1->ServerListText, stored);
        // Only the missing socket is told, once, with its cause.
        QCOMPARE(fx.messages.size(), failure == "refused" ? 1 : 0);
        waitForWorkers();
    }

    // However the store fails, it is reported once, and the run ends with
    // its result kept: the sorted table, which the status bar says is not
    // stored, wholly readable; Exit then stores it as any change of the
    // player's.
    void aFailingStoreIsReportedOnceAndTheRunStillEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("Wine refusing") << "wine";
        QTest::newRow("file gone during the run") << "removed";
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("no registry file any more") << "garbage";
    }
    void aFailingStoreIsReportedOnceAndTheRunStillEnds()
    {
        QFETCH(QString, how);
        const QString list = QStringLiteral("198.18.7.3;198.18.7.2");
        MainWindowFixture fx(MainWindowFixture::listSection(list.toLatin1()));
        const QString configuration = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
        std::unique_ptr<fake::RegistrySession> wine;
        if (how == "wine") {
            wine = std::make_unique<fake::RegistrySession>();
            wine->SetString(configuration, QStringLiteral("Server List"), list);
        }
        fx.start();
        const QString file = fx.systemRegPath();
        if (how == "read-only")
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        if (wine)
            wine->Refuse = [](const fake::RegistrySession::Batch& b) { return !b.read; };
        Form1->btn_optimize->click();
        if (how == "removed" || how == "folder" || how == "garbage")
            QVERIFY(QFile::remove(file));
        if (how == "folder")
            QVERIFY(QDir().mkdir(file));
        if (how == "garbage")
            write(qPrintable(file), "not a registry\n");
        QTRY_VERIFY_WITH_TIMEOUT(!locked(), 30000);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(QStringLiteral("Server List")), qPrintable(fx.messages[0].text));
        const QString sorted = QStringLiteral("198.18.7.2;198.18.7.3");
        QCOMPARE(Form1->StatusPanel0->text(), QStringLiteral("Not stored: Exit stores the sorted list"));
        QVERIFY(Form1->StatusPanel0->fontMetrics().horizontalAdvance(Form1->StatusPanel0->text())
                <= Form1->StatusPanel0->contentsRect().width());
        QCOMPARE(Form1->ServerListText, sorted);
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), sorted);
        QVERIFY(Form1->Grid->Cell(1, 1) != QStringLiteral("..."));
        waitForWorkers();
        QCOMPARE(fx.messages.size(), 1);
        if (how != "read-only" && how != "wine")
            return;
        if (wine)
            wine->Refuse = {};
        else
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Form1->btn_exit->click();
        QCOMPARE(wine ? wine->Get(configuration, QStringLiteral("Server List")).value_or(platform::reg::Value()).text()
                      : MainWindowFixture::storedList(),
                 sorted);
    }

    // Another program stores a list while the run measures the one read: the
    // end of the run stores nothing, shows the newer list, and says so.
    void anotherWriterDuringARun()
    {
        MainWindowFixture fx(MainWindowFixture::listSection("198.18.7.3;198.18.7.2"));
        fx.start();
        Form1->btn_optimize->click();
        serverlist::SetServerList(QStringLiteral("newer.test;198.18.7.2")); // before any report is handled
        QTRY_VERIFY_WITH_TIMEOUT(!locked(), 30000);
        QVERIFY2(Form1->StatusPanel0->text().contains(QStringLiteral("changed by another program")),
                 qPrintable(Form1->StatusPanel0->text()));
        QCOMPARE(Form1->ServerListText, QStringLiteral("newer.test;198.18.7.2"));
        QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), QStringLiteral("newer.test;198.18.7.2"));
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("newer.test;198.18.7.2"));
        QVERIFY(fx.messages.isEmpty());
        waitForWorkers();
        Form1->close(); // what the window now shows is what it read: stored again as it is
        QCOMPARE(MainWindowFixture::storedList(), QStringLiteral("newer.test;198.18.7.2"));
        QVERIFY(fx.messages.isEmpty());
    }

    // Without a list read at the start there is nothing to measure: Optimize
    // says why and starts nothing, and the registry stays as it was.
    void optimizeWithoutAList_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::newRow("TimeOut REG_SZ") << MainWindowFixture::everythingStored(
            "\"abc\"", MainWindowFixture::kGoodProgram, MainWindowFixture::kGoodList);
        QTest::newRow("StarCraft's Program REG_DWORD") << MainWindowFixture::everythingStored(
            MainWindowFixture::kGoodTimeOut, "dword:00000001", MainWindowFixture::kGoodList);
        QTest::newRow("Server List REG_BINARY") << MainWindowFixture::everythingStored(
            MainWindowFixture::kGoodTimeOut, MainWindowFixture::kGoodProgram, "hex:61,3b,62,00");
    }
    void optimizeWithoutAList()
    {
        QFETCH(QByteArray, sections);
        MainWindowFixture fx(sections);
        const QString before = fx.systemReg();
        fx.start();
        QCOMPARE(fx.messages.size(), 1);
        Form1->btn_optimize->click();
        QVERIFY(!Form1->Running());
        QVERIFY2(Form1->StatusPanel0->text().contains(QStringLiteral("could not be read")),
                 qPrintable(Form1->StatusPanel0->text()));
        QTest::qWait(200);
        QCOMPARE(Form1->LiveWorkers(), 0);
        Form1->close();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.systemReg(), before);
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

    // The real program with more servers than the system gives it threads
    // or descriptors for: the rows that cannot be measured are marked, the
    // run ends, the controls unlock, and the process exits normally.
    void runBeyondTheSystemsLimits_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::newRow("ulimit -u") << "threads";
        QTest::newRow("ulimit -n") << "files";
    }
    void runBeyondTheSystemsLimits()
    {
        QFETCH(QString, limit);
        QStringList servers;
        for (int i = 0; i < 150; ++i)
            servers << "198.18.7.2" << "198.18.7.3";
        MainWindowFixture fx(MainWindowFixture::listSection(servers.join(u';').toLatin1()));
        if (limit == "threads") {
            // The child becomes nobody, whom the limit binds (root it does not).
            QProcess chown;
            chown.start("chown", {"-R", "65534:65534", fx.prefix().path()});
            QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run-under-limit"), limit});
        const bool finished = child.waitForFinished(60000);
        const QString out = QString::fromLocal8Bit(child.readAll());
        // The child's own words first: a crash or a hang says nothing else.
        QVERIFY2(finished, qPrintable(out.right(3000)));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("crashed: %1\n%2").arg(child.errorString(), out.right(3000))));
        QVERIFY2(child.exitCode() == 0, qPrintable(out.right(3000)));
        QVERIFY2(out.contains("run ended, controls unlocked"), qPrintable(out.right(3000)));
        for (const QString& line : out.split(u'\n'))
            if (line.startsWith("measured") || line.startsWith("message"))
                qInfo("child: %s", qPrintable(line));
    }

    // The window's store at the end of its run and a --optimize run's store,
    // through real Wine with a wineserver running, 10 tries: the Wine that
    // both use (store-gate-wine.sh) holds the first store between its
    // compare and its write until the other has taken its lock, so that the
    // two meet there every time, either of them first. One stores, the other finds the list
    // changed: the run exits 5, or the window shows the run's list and says
    // so; the value is the winner's.
    void theWindowAndARunTakeTurnsThroughWine()
    {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        FERROLAN_REQUIRE(!wine.isEmpty(), "Wine");
        const QString read = QStringLiteral("mid.gw.test;198.18.7.2;lan.gw.test");
        const QString runs = QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test");
        const QString windows = runs + QStringLiteral(";slow.gw.test"); // the table has one more row
        MainWindowFixture fx(MainWindowFixture::listSection(read.toLatin1()));
        const QString prefix = fx.prefix().path();
        const testutil::WinePrefixEnd end(prefix);
        FERROLAN_REQUIRE_WHY(testutil::bootPrefix(wine, prefix), "a prefix made by wineboot");
        QVERIFY(testutil::runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-p")}, prefix)); // up between tries
        QTemporaryDir gate;
        const GateWine gateWine(gate.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/xdg-run"));
        int windowWon = 0;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QVERIFY(testutil::storeListInWine(wine, prefix, read));
            fx.start();
            QCOMPARE(Form1->ServerListText, read);
            Form1->TimeOut = 1000;
            Form1->Grid->SetListText(read + QStringLiteral(";slow.gw.test"));
            for (const QString& mark : QDir(gate.path()).entryList(QDir::Files))
                QFile::remove(gate.filePath(mark));
            QVERIFY(testutil::writeFile(gate.filePath(QStringLiteral("armed")), QByteArray()));
            QProcess run;
            run.setProcessEnvironment(env);
            run.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix,
                                                QStringLiteral("--pings"), QStringLiteral("1"), QStringLiteral("--timeout"),
                                                QStringLiteral("1000")});
            // Every other try, the run comes to the store first.
            if (attempt % 2)
                QTRY_VERIFY_WITH_TIMEOUT(!QDir(gate.path()).entryList({QStringLiteral("lock.*")}, QDir::Files).isEmpty(), 30000);
            Form1->btn_optimize->click();
            QTRY_VERIFY_WITH_TIMEOUT(!locked(), 30000);
            QVERIFY(run.state() == QProcess::NotRunning || run.waitForFinished(30000)); // may have ended meanwhile
            const QStringList marks = QDir(gate.path()).entryList(QDir::Files);
            const QString said = QStringLiteral("try %1: run exit %2, window \"%3\", marks %4: %5")
                                     .arg(attempt)
                                     .arg(run.exitCode())
                                     .arg(Form1->StatusPanel0->text(), marks.join(u' '),
                                          QString::fromUtf8(run.readAllStandardError()));
            // Both came to the store; one waited at its write for the other.
            QVERIFY2(marks.filter(QStringLiteral("lock.")).size() == 2 && !marks.filter(QStringLiteral("write.")).isEmpty(),
                     qPrintable(said));
            const bool windowStored = Form1->StatusPanel0->text() == QStringLiteral("Optimization complete");
            QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == (windowStored ? 5 : 0), qPrintable(said));
            if (!windowStored)
                QVERIFY2(Form1->StatusPanel0->text().contains(QStringLiteral("changed by another program")), qPrintable(said));
            QCOMPARE(Form1->ServerListText, windowStored ? windows : runs);
            QCOMPARE(Form1->Grid->ListFromGrid(Form1->ServerCount), windowStored ? windows : runs);
            QCOMPARE(QString::fromUtf8(testutil::listInWine(wine, prefix)), windowStored ? windows : runs);
            QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).text));
            windowWon += windowStored;
            waitForWorkers();
        }
        qInfo("the window and a run, 10 tries: one stored and the other found the change each time (the window won %d)",
              windowWon);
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
    platform::RaiseFileLimit();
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

// The child of runBeyondTheSystemsLimits: the program under a limit that
// leaves room for a few dozen workers, through one run of the stored list.
// Prints what it saw; exits 0 only when the run ended and every row has a
// result or a mark.
static int runUnderLimit(int argc, char** argv, const QByteArray& limit)
{
    platform::TApplication app(argc, argv);
    app.Initialize();
    if (limit == "threads") {
        rlimit threads{40, 40};
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0
            || ::setrlimit(RLIMIT_NPROC, &threads) != 0)
            return 2;
    }
    platform::SetMessageBoxHook([](const platform::TMessageRecord& r) {
        std::printf("message: %s\n", qPrintable(r.text));
    });
    TStartUp windows;
    NameWindows(&windows);
    Form1->show();
    app.processEvents();
    if (limit == "files") {
        const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
        rlimit files{open + 60, open + 60};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            return 2;
    }
    Form1->TimeOut = 1000;
    Form1->PingsToPerform = 2;
    int rc = 4;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Form1->StatusPanel0->text() != QStringLiteral("Optimization complete"))
            return;
        poll.stop();
        int measured = 0, marked = 0;
        for (int row = 1; row <= Form1->ServerCount; ++row) {
            const QString avg = Form1->Grid->Cell(3, row);
            measured += servertable::CellNumber(avg).has_value();
            marked += avg == rowmarks::kNoThread || avg == rowmarks::kNoIcmp;
        }
        std::printf("measured %d marked %d of %d\n", measured, marked, Form1->ServerCount);
        if (!locked() && measured > 0 && marked > 0 && measured + marked == Form1->ServerCount) {
            std::printf("run ended, controls unlocked\n");
            rc = 0;
        }
        Form1->close();
    });
    QTimer::singleShot(0, [&] {
        Form1->btn_optimize->click();
        poll.start(20);
    });
    const int finished = windows.Finish(app.Run());
    std::fflush(stdout);
    return finished != 0 ? finished : rc;
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--close-during-run") == 0)
        return closeDuringRun(1, argv);
    if (argc > 2 && qstrcmp(argv[1], "--run-under-limit") == 0)
        return runUnderLimit(1, argv, argv[2]);
    platform::RaiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    TestOptimize test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_optimize.moc"
