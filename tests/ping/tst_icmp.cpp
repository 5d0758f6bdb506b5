// TICMP's own rules, on a fake echo service and resolver: the payload and
// buffers it hands to the service, when it resolves, its events and errors.
#include "FakeNetwork.h"
#include "ping/EchoRequester.h"
#include "platform/net/Address.h"
#include "platform/net/NetworkUse.h"

#include <QtTest>

namespace net = platform::net;

class IcmpTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::EchoService> echo;
    std::unique_ptr<fake::Resolver> resolver;
    const uint32_t server = net::ParseAddress("198.18.0.9");

private slots:
    void init()
    {
        // The fakes go in before a test builds its TICMP, whose constructor already opens an echo
        // handle.
        echo = std::make_unique<fake::EchoService>();
        resolver = std::make_unique<fake::Resolver>();
        echo->Answer(server, {12});
        resolver->Add("gw.example", server, "official.gw.example");
    }
    void cleanup()
    {
        resolver.reset();
        echo.reset();
        // The TICMP objects are locals of the tests and gone by now, so a count above 0 means that
        // one of them kept its network use.
        QCOMPARE(net::NetworkUseCount(), 0);
    }

    void defaults()
    {
        TICMP icmp;
        QCOMPARE(icmp.Size, 56);
        QCOMPARE(icmp.Timeout, 4000);
        QCOMPARE(icmp.TTL, 64);
        QVERIFY(icmp.Address().isEmpty());
        QVERIFY(!icmp.Resolved());
        const TEchoReplyRecord zero{}, last = icmp.LastReply();
        // Before the first ping the last reply must be zero in each byte, which memcmp checks
        // without naming the fields.
        QVERIFY(std::memcmp(&zero, &last, sizeof zero) == 0);
        // Construction alone takes one network use and one handle, before any ping.
        QCOMPARE(net::NetworkUseCount(), 1);
        QCOMPARE(echo->OpenHandles.load(), 1);
    }

    void payload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray text = "Pinging from code written by Orvun / Tarnwick";
        // The text has 45 characters, so 11 blanks follow it.
        QTest::newRow("default 56: text, then blanks") << 56 << text + QByteArray(56 - text.size(), ' ');
        QTest::newRow("exactly the text") << int(text.size()) << text;
        QTest::newRow("shorter: the text cut") << 10 << text.left(10);
        // Size 0 still sends a request, with no payload and a reply size of 28.
        QTest::newRow("empty") << 0 << QByteArray();
    }
    void payload()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, payload);
        TICMP icmp;
        icmp.SetAddress("198.18.0.9");
        icmp.Size = size;
        QCOMPARE(icmp.Ping(), 1);
        const auto sent = echo->Sent();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].Payload, payload);
        // The reply buffer is 28 bytes larger than the payload: 84 for the default 56, 38 for 10.
        QCOMPARE(sent[0].ReplySize, uint32_t(size + 28));
        QCOMPARE(sent[0].Ttl, uint8_t(64));
        QCOMPARE(sent[0].Timeout, 4000u);
    }

    void settingsReadAtSendTime()
    {
        TICMP icmp;
        icmp.SetAddress("198.18.0.9");
        // 0x1FF is 511; cut to eight bits it leaves 0xFF, or 255.
        icmp.TTL = 0x1FF;   // only the low byte is sent
        // The handler runs after the payload is built but before the timeout is read. The first
        // request therefore goes out with 56 bytes and a timeout of 123, and the new size shows
        // only in the second.
        icmp.OnEchoRequest = [](TICMP* sender) {
            sender->Timeout = 123;
            sender->Size = 5;   // too late for this request
        };
        icmp.Ping();
        icmp.OnEchoRequest = nullptr;
        icmp.Ping();
        const auto sent = echo->Sent();
        QCOMPARE(sent[0].Ttl, uint8_t(0xFF));
        QCOMPARE(sent[0].Timeout, 123u);
        QCOMPARE(sent[0].Payload.size(), 56);
        QCOMPARE(sent[1].Payload.size(), 5);
    }

    void resolvesOncePerAddress()
    {
        TICMP icmp;
        icmp.SetAddress("gw.example");
        QCOMPARE(icmp.Ping(), 1);
        QCOMPARE(resolver->Calls.load(), 1);
        // The host name is the official one from the lookup, not the text that was set.
        QCOMPARE(icmp.HostName(), QStringLiteral("official.gw.example"));
        QCOMPARE(icmp.DottedAddress(), QStringLiteral("198.18.0.9"));
        QCOMPARE(icmp.IpAddress(), server);
        icmp.SetAddress("gw.example");   // the same text keeps the resolution
        icmp.Ping();
        QCOMPARE(resolver->Calls.load(), 1);
        icmp.SetAddress("198.18.0.9");   // numeric: no lookup at all
        icmp.Ping();
        QCOMPARE(resolver->Calls.load(), 1);
        // The numeric address also replaces the official name left by the earlier lookup.
        QCOMPARE(icmp.HostName(), QStringLiteral("198.18.0.9"));
        // One ping after each of the three SetAddress calls, and all of them reached the same
        // address.
        QCOMPARE(echo->SentTo(server), 3);
    }

    void unresolvable()
    {
        TICMP icmp;
        QStringList events;
        icmp.OnDisplay = [&](TICMP* sender, const QString& msg) {
            QCOMPARE(sender, &icmp);
            events << msg;
        };
        icmp.OnEchoRequest = [&](TICMP*) { events << "request"; };
        icmp.OnEchoReply = [&](TICMP*, int32_t) { events << "reply"; };
        icmp.SetAddress("nowhere.example");
        QCOMPARE(icmp.Ping(), 0);
        // Two messages for one ping: the first tells of the failed lookup, the second of the
        // missing address. Neither the request event nor the reply event is raised.
        QCOMPARE(events, QStringList({"Unable to resolve nowhere.example", "Invalid host address"}));
        QCOMPARE(icmp.LastError(), net::kIpBadDestination);
        QVERIFY(!icmp.Resolved());
        // A failed lookup is not remembered, so the second ping asks the resolver again and Calls
        // reaches 2.
        icmp.Ping();   // and it tries again
        QCOMPARE(resolver->Calls.load(), 2);
        QVERIFY(echo->Sent().empty());
    }

    void allOnesCanNeverBePinged()
    {
        // Its dotted text parses as "no address", so it goes to the lookup,
        // which gives all ones back.
        resolver->Add("255.255.255.255", net::kAddressNone);
        TICMP icmp;
        QStringList shown;
        icmp.OnDisplay = [&](TICMP*, const QString& msg) { shown << msg; };
        icmp.SetAddress("255.255.255.255");
        // Unlike an unknown name, this lookup succeeds and its result is kept, so the second ping
        // makes no new call. The address itself is refused on both pings, before anything is sent.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(icmp.Ping(), 0);
            QCOMPARE(icmp.LastError(), net::kIpBadDestination);
        }
        QCOMPARE(shown, QStringList({"Invalid host address", "Invalid host address"}));
        QCOMPARE(resolver->Calls.load(), 1);
        QVERIFY(echo->Sent().empty());
    }

    void replyEventSeesTheReply_data()
    {
        QTest::addColumn<int>("rtt");
        QTest::addColumn<int>("replies");
        QTest::newRow("reply") << 12 << 1;
        QTest::newRow("timeout") << fake::kNoReply << 0;
    }
    void replyEventSeesTheReply()
    {
        QFETCH(int, rtt);
        QFETCH(int, replies);
        echo->Answer(server, {rtt});
        TICMP icmp;
        icmp.SetAddress("198.18.0.9");
        QStringList events;
        icmp.OnEchoRequest = [&](TICMP*) { events << "request"; };
        // The reply event comes after a timeout too. Its error argument carries the number of
        // replies, the same value that Ping returns: 1 for a reply, 0 for a timeout.
        icmp.OnEchoReply = [&](TICMP* sender, int32_t error) {
            QCOMPARE(sender, &icmp);
            QCOMPARE(error, replies);
            events << QString("reply %1").arg(sender->LastReply().RoundTripTime);
        };
        QCOMPARE(icmp.Ping(), replies);
        // After a timeout the handler reads a round-trip time of 0, not kNoReply.
        QCOMPARE(events, QStringList({"request", QString("reply %1").arg(replies ? rtt : 0)}));
        QCOMPARE(icmp.LastError(), replies ? 0u : net::kIpReqTimedOut);
    }

    void handlerExceptionPassesThrough()
    {
        TICMP icmp;
        icmp.SetAddress("198.18.0.9");
        icmp.OnEchoReply = [](TICMP*, int32_t) { throw platform::Exception("from the handler"); };
        QVERIFY_THROWS_EXCEPTION(platform::Exception, icmp.Ping());
        // The reply handler runs after the send, so the request is logged although Ping ends in
        // the exception. The cleanup check then shows that the network use was still given back.
        QCOMPARE(echo->SentTo(server), 1);
    }

    void constructionFailureReleasesTheNetworkUse()
    {
        echo->RefuseOpen = true;
        try {
            // An object whose constructor throws gets no destructor call, so the constructor
            // itself has to give back the network use it had taken.
            TICMP icmp;
            QFAIL("constructed without a handle");
        } catch (const TICMPException& e) {
            QCOMPARE(e.Message, QStringLiteral("Unable to get ping handle"));
        }
        QCOMPARE(net::NetworkUseCount(), 0);
    }
};

QTEST_GUILESS_MAIN(IcmpTest)
#include "tst_icmp.moc"
