// The echo service and TICMP against simulated servers, inside testnet-run.
// The same program runs in each of the harness's modes (dgram, raw, refused).
#include "tests/common/Requirement.h"
#include "ping/EchoRequester.h"
#include "platform/net/Address.h"
#include "platform/net/IcmpSocket.h"
#include "platform/net/LastError.h"

#include <QElapsedTimer>
#include <QtTest>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace net = platform::net;

namespace {
// Set on a thread, its next poll that returns something returns only after
// 400 ms more: the thread was woken, and the processor did not come back to
// it for a while, as on a busy machine.
thread_local bool SlowAfterNextWake = false;
}

// Every poll of this program passes through here (Qt's included); only a
// thread that set SlowAfterNextWake is slowed.
extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const auto real = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    const int ready = real(fds, count, timeoutMs);
    if (ready > 0 && SlowAfterNextWake) {
        SlowAfterNextWake = false;
        ::usleep(400000);
    }
    return ready;
}

class EchoNetworkTest : public QObject {
    Q_OBJECT

    QByteArray mode;

    struct Result {
        int32_t replies;
        uint32_t rtt;
        uint32_t error;
        qint64 elapsedMs;
    };

    static Result ping(TICMP& icmp, const QString& address, int32_t timeout)
    {
        icmp.SetAddress(address);
        icmp.Timeout = timeout;
        QElapsedTimer clock;
        clock.start();
        const int32_t replies = icmp.Ping();
        return {replies, icmp.LastReply().RoundTripTime, icmp.LastError(), clock.elapsed()};
    }

private slots:
    void initTestCase()
    {
        FERROLAN_REQUIRE(!qEnvironmentVariableIsEmpty("FERROLAN_TESTNET"), "the test network (tools/testnet/testnet-run)");
        mode = qgetenv("FERROLAN_TESTNET_MODE");
        if (mode == "refused")
            return;
        TICMP icmp;
        // Which socket the handle holds shows which path the mode took.
        net::EchoHandle h = net::KernelEchoService().Open();
        QVERIFY(h != net::kInvalidEchoHandle);
        QCOMPARE(net::IcmpSocketService::KindOf(h) == net::IcmpSocketKind::Raw, mode == "raw");
        net::KernelEchoService().Close(h);
    }

    void refusedHandle()
    {
        if (mode != "refused")
            QSKIP("only where no ICMP socket is allowed");
        try {
            TICMP icmp;
            QFAIL("a requester without an ICMP socket was built");
        } catch (const TICMPException& e) {
            QCOMPARE(e.Message, QStringLiteral("Unable to get ping handle"));
        }
        const QString why = net::EchoUnavailableText();
        QVERIFY2(why.contains("net.ipv4.ping_group_range") && why.contains("setcap cap_net_raw+ep"),
                 qPrintable(why));
    }

    void measured_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("delayMs");
        // 198.18.0.x lines of echo-servers.conf
        QTest::newRow("5 ms") << "198.18.0.5" << 5;
        QTest::newRow("25 ms") << "198.18.0.25" << 25;
        QTest::newRow("80 ms") << "198.18.0.80" << 80;
        QTest::newRow("wrong source answers first") << "198.18.1.1" << 30;
        QTest::newRow("stale reply to the previous request first") << "198.18.1.2" << 30;
        QTest::newRow("every reply twice") << "198.18.1.3" << 30;
    }
    void measured()
    {
        if (mode == "refused")
            QSKIP("no ICMP socket in this mode");
        QFETCH(QString, address);
        QFETCH(int, delayMs);
        TICMP icmp;
        // Three in a row: a duplicate or a stale reply left in the socket
        // must not become the next request's sample. A reply taken too early
        // reads short; a simulator that falls behind on a busy machine can
        // only make one read long, so the best of three must be exact.
        QList<uint32_t> rtts;
        for (int i = 0; i < 3; ++i) {
            const Result r = ping(icmp, address, 2000);
            QCOMPARE(r.replies, 1);
            QCOMPARE(r.error, net::kIpSuccess);
            QCOMPARE(icmp.LastReply().Address, net::ParseAddress(address));
            QCOMPARE(icmp.LastReply().DataSize, uint16_t(56));
            rtts << r.rtt;
        }
        const QString shown = QString("rtts %1 %2 %3 ms for a delay of %4 ms")
                                  .arg(rtts[0]).arg(rtts[1]).arg(rtts[2]).arg(delayMs);
        QVERIFY2(int(*std::min_element(rtts.begin(), rtts.end())) >= delayMs - 1, qPrintable(shown));
        QVERIFY2(int(*std::min_element(rtts.begin(), rtts.end())) <= delayMs + 1, qPrintable(shown));
    }

    void noReply_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("waitsFullTimeout");
        QTest::addColumn<uint32_t>("error");
        QTest::newRow("silent") << "198.18.2.1" << true << net::kIpReqTimedOut;
        QTest::newRow("all lost") << "198.18.2.2" << true << net::kIpReqTimedOut;
        QTest::newRow("not listed") << "198.18.2.99" << true << net::kIpReqTimedOut;
        QTest::newRow("host unreachable") << "198.18.2.3" << false << net::kIpDestHostUnreachable;
        QTest::newRow("net unreachable") << "198.18.2.4" << false << net::kIpDestNetUnreachable;
    }
    void noReply()
    {
        if (mode == "refused")
            QSKIP("no ICMP socket in this mode");
        QFETCH(QString, address);
        QFETCH(bool, waitsFullTimeout);
        QFETCH(uint32_t, error);
        TICMP icmp;
        const int32_t timeout = 1500;
        const Result r = ping(icmp, address, timeout);
        QCOMPARE(r.replies, 0);
        QCOMPARE(r.error, error);
        QCOMPARE(icmp.LastReply().RoundTripTime, 0u);
        if (waitsFullTimeout)
            QVERIFY2(r.elapsedMs >= timeout - 1, qPrintable(QString::number(r.elapsedMs)));
        else   // the error ends the wait: nowhere near the timeout
            QVERIFY2(r.elapsedMs < timeout / 2, qPrintable(QString::number(r.elapsedMs)));
    }

    // A reply that arrives in the last half millisecond before the timeout
    // would read as the timeout itself: a sample of Timeout ms, whose average
    // then says "timeout". It is no reply, so sample and average agree.
    void aReplyAtTheTimeoutIsNone()
    {
        if (mode == "refused")
            QSKIP("no ICMP socket in this mode");
        TICMP icmp;
        for (int i = 0; i < 3; ++i) {
            const Result r = ping(icmp, "198.18.3.1", 1000);   // answers after 999.7 ms
            QVERIFY2(r.replies == 0 || r.rtt < 1000, qPrintable(QString::number(r.rtt)));
            if (r.replies == 0)
                QCOMPARE(r.error, net::kIpReqTimedOut);
        }
    }

    // A reply that came within the timeout counts though the measuring thread
    // ran again only after it: its time is the kernel's. The server answers
    // after 80 ms; the thread wakes at once (for the send stamp) and then
    // waits 400 ms for the processor, past the 300 ms timeout.
    void aReplyInTimeCountsThoughReadLate()
    {
        if (mode == "refused")
            QSKIP("no ICMP socket in this mode");
        TICMP icmp;
        SlowAfterNextWake = true;
        const Result r = ping(icmp, "198.18.0.80", 300);
        SlowAfterNextWake = false;
        QCOMPARE(r.replies, 1);
        QVERIFY2(r.rtt >= 79 && r.rtt < 300, qPrintable(QString::number(r.rtt)));
        QVERIFY2(r.elapsedMs >= 300, qPrintable(QString::number(r.elapsedMs)));
    }

    void ttlAndSizeReachTheWire()
    {
        if (mode == "refused")
            QSKIP("no ICMP socket in this mode");
        TICMP icmp;
        icmp.Size = 0;
        icmp.TTL = 1;   // the simulator answers every TTL: only its arrival matters here
        Result r = ping(icmp, "198.18.0.5", 2000);
        QCOMPARE(r.replies, 1);
        QCOMPARE(icmp.LastReply().DataSize, uint16_t(0));
        icmp.Size = 1400;
        icmp.TTL = 64;
        r = ping(icmp, "198.18.0.5", 2000);
        QCOMPARE(r.replies, 1);
        QCOMPARE(icmp.LastReply().DataSize, uint16_t(1400));
    }
};

QTEST_GUILESS_MAIN(EchoNetworkTest)
#include "tst_echo_network.moc"
