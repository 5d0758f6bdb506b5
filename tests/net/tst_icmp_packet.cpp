// Which received packets count as the reply to a request: the rules that keep
// late, foreign and malformed packets from becoming samples.
#include "platform/net/Address.h"
#include "platform/net/IcmpPacket.h"
#include "platform/net/LastError.h"

#include <QtTest>

namespace net = platform::net;

namespace {

// Feeds hand-built packets to the two reply classifiers and compares their verdicts. The helpers
// work from the inside out: echo makes an ICMP message, ipHeader and concat put an IPv4 header
// before it, and rawError wraps a shortened request once more, as a router does. ClassifyRaw gets
// the whole IP packet and also matches the identifier, while ClassifyDatagram gets the ICMP part
// with the sender's address beside it. Many rejected packets differ from the accepted one in a
// single point, so a failing row points to the rule that broke.
const uint32_t kServer = net::ParseAddress("198.18.0.7");
const uint32_t kOther = net::ParseAddress("198.18.0.8");
constexpr uint16_t kId = 0x1234;
// Above 0, so that kSeq - 1, the earlier request, is 6 and does not wrap.
constexpr uint16_t kSeq = 7;

// Makes a 20-byte IPv4 header without options for protocol 1, ICMP. The total length is stored
// high byte first: a payload of 64 gives 84, bytes 0x00 and 0x54. The header checksum stays zero.
std::vector<uint8_t> ipHeader(uint32_t source, uint32_t destination, size_t payload)
{
    std::vector<uint8_t> ip(20);
    ip[0] = 0x45;
    ip[2] = uint8_t((20 + payload) >> 8);
    ip[3] = uint8_t(20 + payload);
    ip[8] = 57;
    ip[9] = 1;
    // The addresses are copied as they lie in memory, so they must already be in network byte
    // order.
    std::memcpy(&ip[12], &source, 4);
    std::memcpy(&ip[16], &destination, 4);
    return ip;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The type is set before the checksum is taken, since the sum covers it. The sum also covers bytes
// 2 and 3, which must still be zero at that point; this relies on BuildEchoRequest leaving them so
// when called with false.
std::vector<uint8_t> echo(uint8_t type, uint16_t id, uint16_t seq, size_t payload = 56)
{
    std::vector<uint8_t> data(payload, 'x');
    std::vector<uint8_t> icmp = net::BuildEchoRequest(id, seq, data.data(), data.size(), false);
    icmp[0] = type;
    const uint16_t sum = net::InternetChecksum(icmp.data(), icmp.size());
    icmp[2] = uint8_t(sum >> 8);
    icmp[3] = uint8_t(sum);
    return icmp;
}

std::vector<uint8_t> rawReply(uint32_t source, uint16_t id, uint16_t seq)
{
    const auto icmp = echo(net::kIcmpEchoReply, id, seq);
    return concat(ipHeader(source, 0, icmp.size()), icmp);
}

// An ICMP error from a router, quoting our request to `destination`.
std::vector<uint8_t> rawError(uint8_t type, uint8_t code, uint32_t destination, uint16_t id,
                              uint16_t seq)
{
    auto request = echo(net::kIcmpEchoRequest, id, seq);
    // The error quotes only the first 8 bytes of the request, which hold its identifier and
    // sequence number. The quoted IP header still announces the full 64.
    request.resize(8);
    const auto quoted = concat(ipHeader(0, destination, 64), request);
    std::vector<uint8_t> icmp(8);
    icmp[0] = type;
    icmp[1] = code;
    icmp = concat(icmp, quoted);
    // The sender is the router, not the pinged server, so an error has to be matched by the
    // destination in the quoted header.
    return concat(ipHeader(kOther, 0, icmp.size()), icmp);
}

} // namespace

// addColumn and QFETCH find a column's type through Qt's metatypes, so both types are declared
// there.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(net::Verdict)

class IcmpPacketTest : public QObject {
    Q_OBJECT
private slots:
    void raw_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("packet");
        QTest::addColumn<net::Verdict>("verdict");
        QTest::addColumn<uint32_t>("status");
        using V = net::Verdict;
        QTest::newRow("our reply") << rawReply(kServer, kId, kSeq) << V::Reply << 0u;
        QTest::newRow("earlier request") << rawReply(kServer, kId, kSeq - 1) << V::Ignore << 0u;
        QTest::newRow("another process") << rawReply(kServer, kId + 1, kSeq) << V::Ignore << 0u;
        QTest::newRow("another address") << rawReply(kOther, kId, kSeq) << V::Ignore << 0u;
        auto corrupt = rawReply(kServer, kId, kSeq);
        // Flips one bit of the payload; address, identifier and sequence number still match, so
        // only the checksum can reject it.
        corrupt.back() ^= 1;
        QTest::newRow("bad checksum") << corrupt << V::Ignore << 0u;
        auto cut = rawReply(kServer, kId, kSeq);
        // 20 bytes of IP header and 7 of ICMP, one short of a full ICMP header.
        cut.resize(27);
        QTest::newRow("cut short") << cut << V::Ignore << 0u;
        auto request = concat(ipHeader(kServer, 0, 64), echo(net::kIcmpEchoRequest, kId, kSeq));
        QTest::newRow("an echo request") << request << V::Ignore << 0u;
        QTest::newRow("host unreachable")
            << rawError(3, 1, kServer, kId, kSeq) << V::Error << net::kIpDestHostUnreachable;
        QTest::newRow("net unreachable")
            << rawError(3, 0, kServer, kId, kSeq) << V::Error << net::kIpDestNetUnreachable;
        QTest::newRow("ttl expired")
            << rawError(11, 0, kServer, kId, kSeq) << V::Error << net::kIpTtlExpiredTransit;
        QTest::newRow("error for an earlier request")
            << rawError(3, 1, kServer, kId, kSeq - 1) << V::Ignore << 0u;
        QTest::newRow("error for another destination")
            << rawError(3, 1, kOther, kId, kSeq) << V::Ignore << 0u;
        auto shortError = rawError(3, 1, kServer, kId, kSeq);
        // Leaves 4 of the 8 quoted ICMP bytes: the identifier and sequence number are gone, and
        // the error can't be tied to a request.
        shortError.resize(shortError.size() - 4);
        QTest::newRow("error quoting too little") << shortError << V::Ignore << 0u;
    }
    void raw()
    {
        QFETCH(std::vector<uint8_t>, packet);
        QFETCH(net::Verdict, verdict);
        QFETCH(uint32_t, status);
        const net::ExpectedReply expected{kServer, kSeq, true, kId};
        const net::Classified c = net::ClassifyRaw(packet.data(), packet.size(), expected);
        QCOMPARE(c.What, verdict);
        QCOMPARE(c.Status, status);
        if (verdict == net::Verdict::Reply) {
            // 20 bytes of IP header and 8 of ICMP come before the data; of the 84 bytes received,
            // 56 remain.
            QCOMPARE(c.DataOffset, size_t(28));
            QCOMPARE(c.DataSize, size_t(56));
        }
    }

    void datagram_data()
    {
        QTest::addColumn<uint32_t>("source");
        QTest::addColumn<uint16_t>("seq");
        QTest::addColumn<uint8_t>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("counts");
        QTest::newRow("our reply") << kServer << kSeq << net::kIcmpEchoReply << 64 << true;
        // The packet is built with 56 data bytes and then cut to 8, so its checksum no longer
        // fits, and it is still expected to count.
        QTest::newRow("empty payload") << kServer << kSeq << net::kIcmpEchoReply << 8 << true;
        // kSeq - 1 is an int; the cast is needed because the value's type must match the column's.
        QTest::newRow("earlier request") << kServer << uint16_t(kSeq - 1) << net::kIcmpEchoReply << 64 << false;
        QTest::newRow("another address") << kOther << kSeq << net::kIcmpEchoReply << 64 << false;
        QTest::newRow("not a reply") << kServer << kSeq << net::kIcmpEchoRequest << 64 << false;
        QTest::newRow("cut short") << kServer << kSeq << net::kIcmpEchoReply << 7 << false;
    }
    void datagram()
    {
        QFETCH(uint32_t, source);
        QFETCH(uint16_t, seq);
        QFETCH(uint8_t, type);
        QFETCH(int, size);
        QFETCH(bool, counts);
        // The kernel fills in its own identifier: the one in the packet is not ours to check.
        auto packet = echo(type, 0x9999, seq, 56);
        packet.resize(size_t(size));
        const net::ExpectedReply expected{kServer, kSeq, false, 0};
        const net::Classified c = net::ClassifyDatagram(packet.data(), packet.size(), source, expected);
        QCOMPARE(c.What == net::Verdict::Reply, counts);
    }

    // The last byte is padded with a zero to the word 0x6100. The words add up to 0x7B35, so the
    // checksum is 0x84CA; with it stored, the sum becomes 0xFFFF and its complement 0.
    void checksumOfOddLength()
    {
        const uint8_t data[] = {0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01, 'a'};
        std::vector<uint8_t> packet(data, data + sizeof data);
        const uint16_t sum = net::InternetChecksum(packet.data(), packet.size());
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);
        QCOMPARE(net::InternetChecksum(packet.data(), packet.size()), uint16_t(0));
    }
};

QTEST_GUILESS_MAIN(IcmpPacketTest)
#include "tst_icmp_packet.moc"
