// TMyPingThread on a fake echo service: what each row ends with, that the
// writes and the one report reach the owner's thread in the worker's order,
// and what its run holds and counts.
#include "FakeNetwork.h"
#include "ping/RowMarks.h"
#include "platform/core/FileLimit.h"
#include "platform/net/Address.h"
#include "tests/common/WorkerRun.h"

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace net = platform::net;

namespace {

struct Server {
    QString Text;
    std::vector<int> Rtts;   // what its address answers, in turn
};

uint32_t addressOf(int i) { return net::ParseAddress(QString("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1)); }

} // namespace

class WorkerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::EchoService> echo;
    std::unique_ptr<fake::Resolver> resolver;
    std::unique_ptr<WorkerRun> workers;

    // Measures one server per row, as the main window does, until every
    // worker has reported and deleted itself.
    void run(const std::vector<Server>& servers, int pingCount)
    {
        QStringList texts;
        for (size_t i = 0; i < servers.size(); ++i) {
            echo->Answer(addressOf(int(i)), servers[i].Rtts);
            texts << servers[i].Text;
        }
        workers = std::make_unique<WorkerRun>();
        QVERIFY(workers->Measure(texts, pingCount));
    }

    const RecordingRow& row(size_t r) const { return *workers->Rows[r]; }

    // Every row: its writes in column order, all on this thread, one report last.
    void checkOrder(int expectedWrites)
    {
        for (size_t r = 0; r < workers->Rows.size(); ++r) {
            QList<int> columns;
            for (const RowEvent& e : workers->Log) {
                if (e.Row != int(r))
                    continue;
                QCOMPARE(e.Thread, QThread::currentThread());
                columns << e.Column;
            }
            QList<int> expected;
            for (int c = 1; c <= expectedWrites; ++c)
                expected << c;
            expected << -1;
            QCOMPARE(columns, expected);
        }
    }

private slots:
    void init()
    {
        echo = std::make_unique<fake::EchoService>();
        resolver = std::make_unique<fake::Resolver>();
    }
    void cleanup()
    {
        workers.reset();
        resolver.reset();
        echo.reset();
    }

    void average_data()
    {
        QTest::addColumn<int>("pingCount");
        QTest::addColumn<std::vector<int>>("rtts");
        QTest::addColumn<QStringList>("cells");
        const int T = fake::kNoReply;
        QTest::newRow("a timeout counts as TimeOut") << 3 << std::vector<int>{120, T, 140}
                                                     << QStringList{"120", "timeout", "140", "753"};
        QTest::newRow("all timeouts") << 3 << std::vector<int>{T} << QStringList{"timeout", "timeout", "timeout", "timeout"};
        QTest::newRow("average reaching TimeOut") << 2 << std::vector<int>{1999, 2001}
                                                  << QStringList{"1999", "2001", "timeout"};
        QTest::newRow("average one below TimeOut") << 2 << std::vector<int>{1999, 1999}
                                                   << QStringList{"1999", "1999", "1999"};
        QTest::newRow("division truncates") << 3 << std::vector<int>{1, 1, 2} << QStringList{"1", "1", "2", "1"};
        QTest::newRow("one ping") << 1 << std::vector<int>{37} << QStringList{"37", "37"};
        QTest::newRow("one ping, lost") << 1 << std::vector<int>{T} << QStringList{"timeout", "timeout"};
    }
    void average()
    {
        QFETCH(int, pingCount);
        QFETCH(std::vector<int>, rtts);
        QFETCH(QStringList, cells);
        run({{"198.18.0.1", rtts}}, pingCount);
        QCOMPARE(row(0).Cells(), QStringList{"198.18.0.1"} + cells);
        QCOMPARE(echo->SentTo(addressOf(0)), pingCount);
        checkOrder(pingCount + 1);
        for (const auto& sent : echo->Sent()) {
            QCOMPARE(sent.Timeout, 2000u);
            QCOMPARE(sent.Ttl, uint8_t(64));
            QCOMPARE(sent.Payload.size(), 56);
        }
    }

    void twoHundredServersAtOnce()
    {
        std::vector<Server> servers;
        for (int i = 0; i < 200; ++i)
            servers.push_back({net::FormatAddress(addressOf(i)), {i % 7 == 0 ? fake::kNoReply : i}});
        run(servers, 3);
        checkOrder(4);
        for (int i = 0; i < 200; ++i) {
            const QString sample = i % 7 == 0 ? "timeout" : QString::number(i);
            QCOMPARE(row(size_t(i)).Cells().mid(1), QStringList({sample, sample, sample, sample}));
        }
    }

    void rowsThatCannotBeMeasured_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("refuseSocket");
        QTest::addColumn<QString>("mark");
        QTest::newRow("unknown name") << "nowhere.example" << false << "Unknown Host";
        QTest::newRow("name without an address") << "noaddress.example" << false << "Unknown Host";
        // The resolver could not say: no verdict on the server.
        QTest::newRow("resolver timing out") << "timeout.example" << false << "no DNS";
        QTest::newRow("resolver failing") << "servfail.example" << false << "no DNS";
        QTest::newRow("resolver out of memory") << "nomem.example" << false << "no DNS";
        QTest::newRow("empty server cell") << "" << false << "Unknown Host";
        QTest::newRow("resolves to all ones") << "255.255.255.255" << false << "bad address";
        QTest::newRow("no ICMP socket") << "198.18.0.1" << true << "no ICMP";
    }
    void rowsThatCannotBeMeasured()
    {
        QFETCH(QString, server);
        QFETCH(bool, refuseSocket);
        QFETCH(QString, mark);
        resolver->Add("255.255.255.255", net::kAddressNone);
        resolver->Fail("noaddress.example", net::kNoData);
        resolver->Fail("timeout.example", net::kTryAgain);
        resolver->Fail("servfail.example", net::kNoRecovery);
        resolver->Fail("nomem.example", net::kNoBuffers);
        echo->RefuseOpen = refuseSocket;
        run({{server, {10}}}, 3);
        QCOMPARE(row(0).Cells(), QStringList({server, "...", "...", "...", mark}));
        QVERIFY(echo->Sent().empty());
        const std::vector<RowEvent>& log = workers->Log;
        QCOMPARE(log.size(), size_t(2));   // the mark, then the one report
        QCOMPARE(log[0].Column, 4);
        QCOMPARE(log[1].Column, -1);
        // The fake's refusal has no system cause to tell.
        QVERIFY(workers->Unavailable.isEmpty());
    }

    void serverGivenByName()
    {
        resolver->Add("gw.example", addressOf(0));
        run({{"gw.example", {42}}}, 2);
        QCOMPARE(row(0).Cells(), QStringList({"gw.example", "42", "42", "42"}));
        QCOMPARE(resolver->Calls.load(), 1);
    }

    // A resolver that never answers must cost a run one resolver timeout,
    // whatever the length of the list: every lookup is in the resolver at
    // once, none waits for another to give up.
    void lookupsDoNotQueueBehindEachOther()
    {
        const int n = 150;
        QStringList names;
        for (int i = 0; i < n; ++i) {
            names << QString("gw%1.example").arg(i);
            resolver->Add(names.last().toUtf8(), addressOf(i));
            echo->Answer(addressOf(i), {3});
        }
        resolver->Hold();
        WorkerRun r;
        r.Start(names, 1);
        QTRY_COMPARE(resolver->Calls.load(), n);
        QCOMPARE(resolver->Finished.load(), 0);
        resolver->Release();
        QVERIFY(r.Wait());
        QCOMPARE(r.Reports(), n);
        QCOMPARE(r.Rows[n - 1]->Cells().last(), QStringLiteral("3"));
    }

    // A hold keeps its own run's workers at their start, and no other run's.
    void holdKeepsItsRunWaiting()
    {
        echo->Answer(addressOf(0), {7});
        echo->Answer(addressOf(1), {9});
        WorkerRun held;
        auto hold = std::make_unique<TPingRun::TStartHold>(held.Run());
        held.Start({"198.18.0.1", "198.18.0.1", "198.18.0.1"}, 2);

        WorkerRun other;
        QVERIFY(other.Measure({"198.18.0.2"}, 2));
        QCOMPARE(other.Rows[0]->Cells().mid(1), QStringList({"9", "9", "9"}));
        QCOMPARE(held.Run().LiveCount(), 3);
        QCOMPARE(held.Reports(), 0);
        QCOMPARE(echo->SentTo(addressOf(0)), 0);

        hold.reset();
        QVERIFY(held.Wait());
        QCOMPARE(held.Run().LiveCount(), 0);
        QCOMPARE(echo->SentTo(addressOf(0)), 6);
    }

    // The window (the rows' owner) and its run destroyed while workers wait
    // in their lookups: they finish, and none of their writes and reports is
    // delivered.
    void nothingArrivesOnceTheOwnerIsGone_data()
    {
        QTest::addColumn<bool>("runToo");
        QTest::newRow("owner") << false;
        QTest::newRow("owner and run") << true;
    }
    void nothingArrivesOnceTheOwnerIsGone()
    {
        QFETCH(bool, runToo);
        resolver->Add("gw.example", addressOf(0));
        echo->Answer(addressOf(0), {5});
        resolver->Hold();
        WorkerRun r;
        r.Start(QStringList(8, "gw.example"), 2);
        QTRY_COMPARE(resolver->Calls.load(), 8);
        r.DropOwner();
        if (runToo)
            r.DropRun();
        resolver->Release();
        QVERIFY(r.Wait());
        QCOMPARE(echo->SentTo(addressOf(0)), 16);
        QVERIFY(r.Log.empty());
    }

    // A list longer than the system lets the process have threads or
    // descriptors for: the workers that cannot start mark their rows and
    // report, the others measure, and the process ends normally. Each runs in
    // a child that lowers its own limit.
    void workersBeyondTheSystemsLimits_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("cause");
        QTest::newRow("threads (ulimit -u)") << "threads" << "ulimit -u";
        QTest::newRow("descriptors (ulimit -n)") << "files" << "Too many open files";
    }
    void workersBeyondTheSystemsLimits()
    {
        QFETCH(QString, limit);
        QFETCH(QString, cause);
        if (limit == "threads" && ::geteuid() != 0)
            QSKIP("a per-user thread limit binds only another user; becoming one needs root");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--under-limit", limit});
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(out + child.readAllStandardError().right(2000)));
        // "measured M not-started N notice <text>"
        const QStringList words = out.split(u' ');
        QVERIFY2(words.size() > 4 && words[1].toInt() > 0 && words[3].toInt() > 0, qPrintable(out));
        QVERIFY2(out.contains(cause), qPrintable(out));
    }

    // The limit raised and the descriptor table grown at the start, while
    // the process has one thread (growing it later, with workers running,
    // waits for the kernel in the middle of a run's start), with no
    // descriptor left open and never past the limit. In a child: ours has
    // its table and its threads already.
    void descriptorTableReadyAtStart_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::newRow("the system's") << "";
        QTest::newRow("100, below what a run would use") << "100";
    }
    void descriptorTableReadyAtStart()
    {
        QFETCH(QString, limit);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--descriptor-table", limit});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        // "table BEFORE AFTER soft LIMIT"
        const QStringList words = out.split(u' ');
        QVERIFY2(words.size() == 5, qPrintable(out));
        if (limit.isEmpty()) {
            QVERIFY2(words[2].toInt() >= 4096, qPrintable(out));
            rlimit ours{};
            QVERIFY(::getrlimit(RLIMIT_NOFILE, &ours) == 0);
            QCOMPARE(words[4].toULongLong(), quint64(ours.rlim_max));
        } else {
            // The table holds every descriptor the limit allows (its size
            // before depends on what the parent had open).
            QVERIFY2(words[2].toInt() >= limit.toInt(), qPrintable(out));
            QCOMPARE(words[4], limit);
        }
    }

    void processExitsWhileWorkersBlock()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--exit-while-blocked"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

// The main window closing during a run: the process ends while workers are
// still waiting for replies, and must end cleanly.
static int exitWhileBlocked(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto* echo = new fake::EchoService;   // stays: blocked workers use it until the end
    echo->Block = true;
    WorkerRun workers;
    workers.Start(QStringList(20, "198.18.0.1"), 3);
    QTimer::singleShot(200, &app, [&workers] {
        workers.DropOwner();
        QCoreApplication::quit();
    });
    return app.exec();
}

// The child of workersBeyondTheSystemsLimits: 200 workers under a limit that
// leaves room for a few dozen. Prints what the rows hold and what the run told.
static int underLimit(int argc, char** argv, const QByteArray& limit)
{
    QCoreApplication app(argc, argv);
    auto* echo = new fake::EchoService;   // stays: workers may use it until the end
    echo->Answer(addressOf(0), {5});
    if (limit == "threads") {
        // Root is exempt from the limit: become nobody, whose threads are few.
        rlimit threads{30, 30};
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0
            || ::setrlimit(RLIMIT_NPROC, &threads) != 0)
            return 2;
    } else {
        const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
        rlimit files{open + 40, open + 40};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            return 2;
    }
    WorkerRun workers;
    workers.Start(QStringList(200, "198.18.0.1"), 2);
    if (!workers.Wait(20000))
        return 3;
    int measured = 0;
    int notStarted = 0;
    for (const auto& row : workers.Rows) {
        measured += row->Cells().last() == QStringLiteral("5");
        notStarted += row->Cells().last() == rowmarks::kNoThread;
    }
    std::printf("measured %d not-started %d notice %s", measured, notStarted,
                qPrintable(workers.Unavailable.join(u'|')));
    const bool whole = workers.Reports() == 200 && measured + notStarted == 200
                       && workers.Unavailable.size() == 1;
    return whole ? 0 : 4;
}

// The child of descriptorTableReadyAtStart: the table's size before and after
// RaiseFileLimit (the kernel's FDSize) and the soft limit after; fails when
// the descriptors open afterwards are not those open before.
static int descriptorTable(const QByteArray& limit)
{
    if (!limit.isEmpty()) {
        const rlimit low{limit.toULong(), limit.toULong()};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            return 2;
    }
    const auto tableSize = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("FDSize:"))
                return line.mid(7).trimmed().toInt();
        return -1;
    };
    const QStringList openBefore = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    const int before = tableSize();
    platform::RaiseFileLimit();
    const int after = tableSize();
    const QStringList openAfter = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    std::printf("table %d %d soft %llu", before, after, static_cast<unsigned long long>(now.rlim_cur));
    return openBefore == openAfter ? 0 : 3;
}

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--descriptor-table") == 0)
        return descriptorTable(argv[2]);
    if (argc > 2 && qstrcmp(argv[1], "--under-limit") == 0)
        return underLimit(1, argv, argv[2]);
    if (argc > 1 && qstrcmp(argv[1], "--exit-while-blocked") == 0)
        return exitWhileBlocked(argc, argv);
    QCoreApplication app(argc, argv);
    WorkerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_worker.moc"
