// Workers measuring simulated servers end to end, inside testnet-run: names
// from the private hosts file, samples and averages in the rows, one report each.
#include "tests/common/Requirement.h"
#include "tests/common/WorkerRun.h"

#include <QFile>
#include <QtTest>
#include <csignal>

class WorkerNetworkTest : public QObject {
    Q_OBJECT

    static constexpr int kPingCount = 3;
    static constexpr int kTimeOut = 1000;
    static constexpr int kForever = 24 * 3600 * 1000;

    // netsim's request counts per address, asked for while it runs.
    static QMap<QString, int> requestCounts()
    {
        const QString path = qEnvironmentVariable("FERROLAN_TESTNET_STATS");
        QFile::remove(path);
        ::kill(qEnvironmentVariableIntValue("FERROLAN_TESTNET_NETSIM_PID"), SIGUSR1);
        QMap<QString, int> counts;
        for (int i = 0; i < 500 && !QFile::exists(path); ++i)
            QThread::msleep(10);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return counts;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[1].toInt() > 0)
                counts[QString::fromLatin1(words[0])] = words[1].toInt();
        }
        return counts;
    }

private slots:
    void initTestCase()
    {
        FERROLAN_REQUIRE(!qEnvironmentVariableIsEmpty("FERROLAN_TESTNET"), "the test network (tools/testnet/testnet-run)");
    }

    void measuresEveryRow()
    {
        const bool refused = qgetenv("FERROLAN_TESTNET_MODE") == "refused";
        WorkerRun workers;
        QVERIFY(workers.Measure({"fast.test", "198.18.0.25", "slow.test", "wrongsource.test",
                                 "198.18.1.2", "198.18.1.3", "lossy.test", "198.18.2.3",
                                 "nosuch.test"},
                                kPingCount, kTimeOut));
        const auto& rows = workers.Rows;
        const auto& reportedAtMs = workers.ReportedAtMs;

        for (size_t r = 0; r < rows.size(); ++r) {
            const QStringList cells = rows[r]->Cells();
            QVERIFY2(refused ? cells.last() == "no ICMP" : cells.last() != "...",
                     qPrintable(cells.join(" | ")));
        }
        if (refused) {
            // Once per run: a second run tells it again.
            WorkerRun again;
            QVERIFY(again.Measure({"fast.test", "198.18.0.25"}, kPingCount, kTimeOut));
            for (const QStringList& notices : {workers.Unavailable, again.Unavailable}) {
                QCOMPARE(notices.size(), 1);
                QVERIFY(notices[0].contains("ping_group_range"));
                QVERIFY(notices[0].contains("setcap cap_net_raw+ep"));
            }
            QVERIFY(requestCounts().isEmpty());
            return;
        }
        QVERIFY(workers.Unavailable.isEmpty());

        // No sample or average below the delay (a reply taken too early), and
        // the best sample exact (a busy simulator can only answer late).
        const int delays[] = {5, 25, 80, 30, 30, 30};
        for (int r = 0; r < 6; ++r) {
            const QStringList cells = rows[size_t(r)]->Cells();
            int best = INT_MAX;
            for (int c = 1; c <= kPingCount + 1; ++c) {
                bool ok = false;
                const int ms = cells[c].toInt(&ok);
                QVERIFY2(ok && ms >= delays[r] - 1, qPrintable(cells.join(" | ")));
                if (c <= kPingCount)
                    best = std::min(best, ms);
            }
            QVERIFY2(best <= delays[r] + 1, qPrintable(cells.join(" | ")));
        }
        const QStringList allTimeouts{"timeout", "timeout", "timeout", "timeout"};
        QCOMPARE(rows[6]->Cells().mid(1), allTimeouts);            // lost
        QCOMPARE(rows[7]->Cells().mid(1), allTimeouts);            // unreachable
        QVERIFY(reportedAtMs[6] >= kPingCount * kTimeOut - 5);
        QCOMPARE(rows[8]->Cells(), QStringList({"nosuch.test", "...", "...", "...", "Unknown Host"}));

        // Three requests to each pinged address and none anywhere else: the
        // unknown name cost no echo request.
        const QMap<QString, int> expected{
            {"198.18.0.5", 3}, {"198.18.0.25", 3}, {"198.18.0.80", 3}, {"198.18.1.1", 3},
            {"198.18.1.2", 3}, {"198.18.1.3", 3}, {"198.18.2.2", 3}, {"198.18.2.3", 3}};
        QCOMPARE(requestCounts(), expected);

        // An unreachable server ends its row on the errors, never on a
        // timeout: with a timeout longer than the test waits, it still reports.
        WorkerRun unreachable;
        QVERIFY(unreachable.Measure({"198.18.2.3"}, kPingCount, kForever));
        QCOMPARE(unreachable.Rows[0]->Cells().mid(1), allTimeouts);
    }
};

QTEST_GUILESS_MAIN(WorkerNetworkTest)
#include "tst_worker_network.moc"
