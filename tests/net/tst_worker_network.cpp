// Workers measuring simulated servers end to end, inside testnet-run: names
// from the private hosts file, samples and averages in the rows, one report each.
#include "ping/PingWorker.h"
#include "tests/ping/RecordingRow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <csignal>

class WorkerNetworkTest : public QObject {
    Q_OBJECT

    std::vector<RowEvent> log;
    std::vector<std::shared_ptr<RecordingRow>> rows;
    QMap<int, qint64> reportedAtMs;
    QStringList unavailableNotices;

    static constexpr int kPingCount = 3;
    static constexpr int kTimeOut = 1000;

    void run(const QStringList& servers)
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < servers.size(); ++i) {
            auto row = std::make_shared<RecordingRow>(this, i, servers[i], kPingCount + 2, &log);
            rows.push_back(row);
            auto* worker = new TMyPingThread;
            worker->SetRow(row);
            worker->PingCount = kPingCount;
            worker->TimeOut = kTimeOut;
            worker->OnComplete = [this, row, i, clock](TMyPingThread*) {
                row->Report();
                reportedAtMs[i] = clock.elapsed();
            };
            worker->Resume();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reportedAtMs.size(), servers.size(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(TMyPingThread::LiveCount(), 0, 10000);
    }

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
        if (qEnvironmentVariableIsEmpty("FERROLAN_TESTNET"))
            QSKIP("needs the test network (tools/testnet/testnet-run)");
        TMyPingThread::OnPingUnavailable = [this](const QString& text) {
            QCOMPARE(QThread::currentThread(), thread());
            unavailableNotices << text;
        };
    }

    void measuresEveryRow()
    {
        const bool refused = qgetenv("FERROLAN_TESTNET_MODE") == "refused";
        run({"fast.test", "198.18.0.25", "slow.test", "wrongsource.test", "198.18.1.2",
             "198.18.1.3", "lossy.test", "198.18.2.3", "nosuch.test"});

        for (size_t r = 0; r < rows.size(); ++r) {
            const QStringList cells = rows[r]->Cells();
            QVERIFY2(refused ? cells.last() == "no ICMP" : cells.last() != "...",
                     qPrintable(cells.join(" | ")));
        }
        if (refused) {
            QCOMPARE(unavailableNotices.size(), 1);
            QVERIFY(unavailableNotices[0].contains("ping_group_range"));
            QVERIFY(unavailableNotices[0].contains("setcap cap_net_raw+ep"));
            QVERIFY(requestCounts().isEmpty());
            return;
        }
        QVERIFY(unavailableNotices.isEmpty());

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
        QCOMPARE(rows[7]->Cells().mid(1), allTimeouts);            // unreachable...
        QVERIFY2(reportedAtMs[7] < kTimeOut, qPrintable(QString::number(reportedAtMs[7])));  // ...at once
        QVERIFY(reportedAtMs[6] >= kPingCount * kTimeOut - 5);
        QCOMPARE(rows[8]->Cells(), QStringList({"nosuch.test", "...", "...", "...", "Unknown Host"}));

        // Three requests to each pinged address and none anywhere else: the
        // unknown name cost no echo request.
        const QMap<QString, int> expected{
            {"198.18.0.5", 3}, {"198.18.0.25", 3}, {"198.18.0.80", 3}, {"198.18.1.1", 3},
            {"198.18.1.2", 3}, {"198.18.1.3", 3}, {"198.18.2.2", 3}, {"198.18.2.3", 3}};
        QCOMPARE(requestCounts(), expected);
    }
};

QTEST_GUILESS_MAIN(WorkerNetworkTest)
#include "tst_worker_network.moc"
