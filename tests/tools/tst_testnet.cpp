// Checks, from inside the namespace that testnet-run makes, that the
// simulated servers behave as configured in servers.conf and that the
// harness sets up sockets and name lookup as promised.
#include "EchoSocket.h"

#include <QtTest>

#include <netdb.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

using namespace testnet;

namespace {

// Receive timestamps come from CLOCK_REALTIME, which on a virtual machine
// may be slewed against the monotonic clock netsim times its delays with.
constexpr double kClockSlackMs = 0.2;

QString mode()
{
    return qEnvironmentVariable("FERROLAN_TESTNET_MODE");
}

std::map<std::string, uint64_t> readStats(const std::string& path)
{
    std::map<std::string, uint64_t> counts;
    std::ifstream in(path);
    std::string address;
    uint64_t n;
    while (in >> address >> n)
        counts[address] = n;
    return counts;
}

} // namespace

class TestNet : public QObject {
    Q_OBJECT

    EchoSocket socket_;
    uint16_t sequence_ = 100;

    // Sends one request and collects every answer within waitMs.
    std::vector<Answer> exchange(const char* server, int waitMs, uint16_t* sequence = nullptr)
    {
        const uint16_t seq = ++sequence_;
        if (sequence)
            *sequence = seq;
        if (socket_.send(ipv4(server), seq) < 0)
            qFatal("send to %s failed", server);
        std::vector<Answer> answers;
        while (auto a = socket_.receive(waitMs))
            answers.push_back(*a);
        return answers;
    }

private slots:
    void initTestCase()
    {
        if (mode() == "refused")
            return;
        const auto kind = mode() == "raw" ? EchoSocket::Kind::Raw : EchoSocket::Kind::Datagram;
        QCOMPARE(socket_.open(kind), 0);
    }

    void init()
    {
        const QByteArray fn = QTest::currentTestFunction();
        if (mode() == "refused" && fn != "socketPermissions" && fn != "nameLookup")
            QSKIP("no ICMP socket in refused mode");
    }

    void socketPermissions()
    {
        EchoSocket dgram, raw;
        const int dgramErr = dgram.open(EchoSocket::Kind::Datagram);
        const int rawErr = raw.open(EchoSocket::Kind::Raw);
        if (mode() == "dgram") {
            QCOMPARE(dgramErr, 0);
        } else if (mode() == "raw") {
            QCOMPARE(dgramErr, EACCES);
            QCOMPARE(rawErr, 0);
        } else {
            QCOMPARE(mode(), QString("refused"));
            QCOMPARE(dgramErr, EACCES);
            QCOMPARE(rawErr, EPERM);
        }
    }

    void replyDelay()
    {
        // The delay is never early, and applied with sub-millisecond precision:
        // the best of five shows the precision; a busy machine only adds to
        // the others.
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            const uint16_t seq = ++sequence_;
            const int64_t sent = socket_.send(ipv4("198.18.0.1"), seq);
            auto a = socket_.receive(500);
            QVERIFY(a && !a->isError);
            QCOMPARE(a->sequence, seq);
            ms.push_back(double(a->receivedNs - sent) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        QVERIFY2(ms.front() >= 25.0 - kClockSlackMs, qPrintable(QString("fastest %1 ms").arg(ms.front())));
        QVERIFY2(ms.front() < 26.0, qPrintable(QString("fastest %1 ms").arg(ms.front())));
    }

    void jitterStaysInRange()
    {
        // 5 ms +- 2 ms: never early, some inside the band (a busy machine only
        // makes answers later), spread inside it.
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const uint16_t seq = ++sequence_;
            const int64_t sent = socket_.send(ipv4("198.18.0.9"), seq);
            auto a = socket_.receive(500);
            QVERIFY(a && a->sequence == seq);
            ms.push_back(double(a->receivedNs - sent) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        const QString seen = QString("%1..%2 ms, median %3").arg(ms.front()).arg(ms.back()).arg(ms[10]);
        QVERIFY2(ms.front() >= 3.0 - kClockSlackMs && ms[5] < 7.0, qPrintable(seen));
        QVERIFY2(ms[15] - ms[5] > 0.5, qPrintable("no jitter seen: " + seen));
    }

    void noReply_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("silent") << "198.18.0.2";
        QTest::newRow("loss=1") << "198.18.0.3";
        QTest::newRow("not configured") << "198.18.0.77";
    }
    void noReply()
    {
        QFETCH(QString, server);
        QVERIFY(exchange(qPrintable(server), 200).empty());
    }

    void unreachable_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("code");
        QTest::newRow("host") << "198.18.0.4" << 1;
        QTest::newRow("net") << "198.18.0.5" << 0;
    }
    void unreachable()
    {
        QFETCH(QString, server);
        QFETCH(int, code);
        uint16_t seq = 0;
        const auto answers = exchange(qPrintable(server), 200, &seq);
        QCOMPARE(answers.size(), std::size_t(1));
        const Answer& a = answers.front();
        QVERIFY(a.isError);
        QCOMPARE(int(a.type), 3);
        QCOMPARE(int(a.code), code);
        QCOMPARE(dotted(a.source), server.toStdString());
        QCOMPARE(dotted(a.aboutDestination), server.toStdString());
        QCOMPARE(a.sequence, seq);
    }

    // Echo replies in the order they must arrive: (source, sequence offset).
    void replySequence_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QList<int>>("sequenceOffsets");
        QTest::newRow("duplicate") << "198.18.0.6" << QStringList{"198.18.0.6", "198.18.0.6"}
                                   << QList<int>{0, 0};
        QTest::newRow("wrong_source") << "198.18.0.7" << QStringList{"198.18.9.9", "198.18.0.7"}
                                      << QList<int>{0, 0};
        // The second request of a pair: the late reply is to the first one.
        QTest::newRow("stale") << "198.18.0.8" << QStringList{"198.18.0.8", "198.18.0.8"}
                               << QList<int>{-1, 0};
    }
    void replySequence()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, sources);
        QFETCH(QList<int>, sequenceOffsets);
        exchange(qPrintable(server), 100);
        uint16_t seq = 0;
        const auto answers = exchange(qPrintable(server), 100, &seq);
        QCOMPARE(answers.size(), std::size_t(sources.size()));
        for (std::size_t i = 0; i < answers.size(); ++i) {
            QVERIFY(!answers[i].isError);
            QCOMPARE(QString::fromStdString(dotted(answers[i].source)), sources[qsizetype(i)]);
            QCOMPARE(int(answers[i].sequence), seq + sequenceOffsets[qsizetype(i)]);
        }
    }

    void generatedServers()
    {
        // testnet-run --gen 3:198.18.1.1:1000:9000 spreads delays 1, 5 and 9 ms.
        const char* servers[] = {"198.18.1.1", "198.18.1.2", "198.18.1.3"};
        const double expected[] = {1.0, 5.0, 9.0};
        for (int i = 0; i < 3; ++i) {
            double fastest = 1e9;
            for (int k = 0; k < 3; ++k) {
                const uint16_t seq = ++sequence_;
                const int64_t sent = socket_.send(ipv4(servers[i]), seq);
                auto a = socket_.receive(500);
                QVERIFY2(a && a->sequence == seq, servers[i]);
                fastest = std::min(fastest, double(a->receivedNs - sent) / 1e6);
            }
            QVERIFY2(fastest >= expected[i] - kClockSlackMs && fastest < expected[i] + 1.0,
                     qPrintable(QString("%1: %2 ms").arg(servers[i]).arg(fastest)));
        }
    }

    void requestCounts()
    {
        // The way a test checks which addresses were asked while it runs.
        for (int i = 0; i < 3; ++i)
            exchange("198.18.0.78", 0);
        const std::string path = qEnvironmentVariable("FERROLAN_TESTNET_STATS").toStdString();
        const pid_t netsim = pid_t(qEnvironmentVariableIntValue("FERROLAN_TESTNET_NETSIM_PID"));
        QVERIFY(!path.empty() && netsim > 0);
        std::remove(path.c_str());
        QCOMPARE(kill(netsim, SIGUSR1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::ifstream(path).good(), 2000);
        const auto counts = readStats(path);
        QCOMPARE(counts.at("198.18.0.78"), uint64_t(3));
        QCOMPARE(counts.at("198.18.0.10"), uint64_t(0));
        QVERIFY(counts.at("198.18.0.1") >= 5);
    }

    void nameLookup()
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        QCOMPARE(getaddrinfo("alpha.testnet", nullptr, &hints, &res), 0);
        QCOMPARE(dotted(ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr)),
                 std::string("198.18.0.1"));
        freeaddrinfo(res);

        // An unknown name must fail as "no such host": a resolver that timed
        // out (once, after 1 s) says "try again" instead.
        QCOMPARE(getaddrinfo("nosuch.testnet", nullptr, &hints, &res), EAI_NONAME);
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("FERROLAN_TESTNET")) {
        std::fprintf(stderr, "tst_testnet runs only inside testnet-run\n");
        return qgetenv("CI") == "true" ? 1 : 77;
    }
    TestNet t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_testnet.moc"
