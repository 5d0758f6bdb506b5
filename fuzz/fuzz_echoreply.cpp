// Echo replies as the sockets hand them over: raw packets (IP header, then
// ICMP), datagram packets (ICMP only) and the requests that ICMP errors quote.
// The first 13 bytes choose what is expected; the rest is the packet. Any
// bytes must classify without reading past the end, and a reply built from
// the same request must always be taken for one.
#include "platform/net/IcmpPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace platform::net;

namespace {

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void checkVerdict(const Classified& c, size_t size)
{
    if (c.What == Verdict::Reply && (c.DataOffset > size || c.DataSize > size - c.DataOffset))
        __builtin_trap();   // the echoed data must lie inside the packet
    if (c.What == Verdict::Error && c.Status == 0)
        __builtin_trap();   // an error always carries its code
}

// The reply a server would send to our request: the same identifier,
// sequence and payload under type 0, from the request's destination.
std::vector<uint8_t> replyTo(const std::vector<uint8_t>& request, uint32_t from, bool withIpHeader)
{
    std::vector<uint8_t> icmp = request;
    icmp[0] = kIcmpEchoReply;
    icmp[2] = icmp[3] = 0;
    const uint16_t sum = InternetChecksum(icmp.data(), icmp.size());
    icmp[2] = uint8_t(sum >> 8);
    icmp[3] = uint8_t(sum);
    if (!withIpHeader)
        return icmp;
    std::vector<uint8_t> packet(20 + icmp.size());
    packet[0] = 0x45;
    packet[8] = 64;
    packet[9] = 1;
    std::memcpy(packet.data() + 12, &from, 4);
    std::memcpy(packet.data() + 20, icmp.data(), icmp.size());
    return packet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13)
        return 0;
    const uint8_t flags = data[0];
    ExpectedReply expected{};
    std::memcpy(&expected.Destination, data + 1, 4);
    expected.Sequence = read16(data + 5);
    expected.Identifier = read16(data + 7);
    expected.CheckIdentifier = flags & 2;
    uint32_t source;
    std::memcpy(&source, data + 9, 4);
    // The packet in a buffer of its own size, so that a read past its end
    // is one past the allocation.
    const std::vector<uint8_t> packet(data + 13, data + size);
    const uint8_t* p = packet.empty() ? nullptr : packet.data();

    if (flags & 1) {
        checkVerdict(ClassifyRaw(p, packet.size(), expected), packet.size());
    } else {
        checkVerdict(ClassifyDatagram(p, packet.size(), source, expected), packet.size());
        QuotedRequestMatches(p, packet.size(), expected);
    }

    // The packet's bytes as a payload: the reply to that request is a reply,
    // in both forms, and carries the payload back.
    const size_t payloadSize = packet.size() > 1400 ? 1400 : packet.size();
    const std::vector<uint8_t> request =
        BuildEchoRequest(expected.Identifier, expected.Sequence, p, payloadSize, true);
    for (const bool raw : {true, false}) {
        const std::vector<uint8_t> reply = replyTo(request, expected.Destination, raw);
        const Classified c = raw ? ClassifyRaw(reply.data(), reply.size(), expected)
                                 : ClassifyDatagram(reply.data(), reply.size(), expected.Destination, expected);
        if (c.What != Verdict::Reply || c.DataSize != payloadSize
            || (payloadSize && std::memcmp(reply.data() + c.DataOffset, p, payloadSize) != 0))
            __builtin_trap();
    }
    return 0;
}
