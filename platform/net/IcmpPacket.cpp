/*
 * Builds echo requests and decides whether received bytes answer one of them. The two Classify
 * functions start from an Ignore result and change its verdict once the packet's fields agree with
 * the ExpectedReply. Lengths are checked before the fields they cover are read, so short input
 * ends as Ignore. Sequence and identifier are compared in host order, addresses as raw
 * network-order bytes. Nothing is kept between calls.
 */
#include "platform/net/IcmpPacket.h"

#include "platform/net/LastError.h"

#include <cstring>

namespace platform::net {

namespace {

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Copied bytewise because p may be unaligned; the byte order stays as in
// ExpectedReply::Destination.
uint32_t readAddress(const uint8_t* p)
{
    uint32_t a;
    std::memcpy(&a, p, 4);
    return a;
}

// The IP header's length, or 0 when the bytes are no IPv4 header carrying ICMP.
size_t icmpOffset(const uint8_t* ip, size_t size)
{
    if (size < 20 || ip[0] >> 4 != 4 || ip[9] != 1)
        return 0;
    // The low nibble counts 4-byte words: 0x45 gives 5 * 4 = 20, and 0x4f gives the longest
    // header, 60.
    const size_t ihl = size_t(ip[0] & 0x0f) * 4;
    return ihl >= 20 && ihl <= size ? ihl : 0;
}

// Reads up to icmp[7], so callers must first make sure of 8 bytes.
bool requestMatches(const uint8_t* icmp, const ExpectedReply& expected)
{
    return icmp[0] == kIcmpEchoRequest && read16(icmp + 6) == expected.Sequence
        && (!expected.CheckIdentifier || read16(icmp + 4) == expected.Identifier);
}

} // namespace

// The words 0800 0000 1234 0001 add up to 0x1a35, so the result is 0xe5ca. With that stored in the
// checksum field the sum becomes 0xffff and the result 0, which is how ClassifyRaw verifies a
// reply.
uint16_t InternetChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += read16(data + i);
    if (size & 1)
        sum += uint32_t(data[size - 1]) << 8;
    // One fold can carry again: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

void BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void* payload, size_t size, bool checksum,
                      std::vector<uint8_t>& packet)
{
    // The checksum field must be zero while the sum is taken.
    packet.assign(8 + size, 0);
    packet[0] = kIcmpEchoRequest;
    packet[4] = uint8_t(identifier >> 8);
    packet[5] = uint8_t(identifier);
    packet[6] = uint8_t(sequence >> 8);
    packet[7] = uint8_t(sequence);
    // An empty payload may be null, which memcpy must not be given.
    if (size)
        std::memcpy(packet.data() + 8, payload, size);
    if (checksum) {
        const uint16_t sum = InternetChecksum(packet.data(), packet.size());
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);
    }
}

std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void* payload, size_t size,
                                      bool checksum)
{
    std::vector<uint8_t> packet;
    BuildEchoRequest(identifier, sequence, payload, size, checksum, packet);
    return packet;
}

uint32_t ErrorStatus(uint8_t type, uint8_t code)
{
    if (type == kIcmpUnreachable) {
        switch (code) {
        case 0:
            return kIpDestNetUnreachable;
        case 2:
            return kIpDestProtUnreachable;
        case 3:
            return kIpDestPortUnreachable;
        case 4:
            return kIpPacketTooBig;
        default:
            return kIpDestHostUnreachable;
        }
    }
    if (type == kIcmpTimeExceeded)
        return kIpTtlExpiredTransit;
    if (type == kIcmpParamProblem)
        return kIpParamProblem;
    return kIpGeneralFailure;
}

Classified ClassifyRaw(const uint8_t* packet, size_t size, const ExpectedReply& expected)
{
    Classified result;
    const size_t ihl = icmpOffset(packet, size);
    // icmpOffset returns at most size, so the subtraction cannot wrap.
    if (ihl == 0 || size - ihl < 8)
        return result;
    const uint8_t* icmp = packet + ihl;
    const size_t length = size - ihl;
    result.Ttl = packet[8];
    switch (icmp[0]) {
    case kIcmpEchoReply:
        if (readAddress(packet + 12) == expected.Destination && read16(icmp + 6) == expected.Sequence
            && (!expected.CheckIdentifier || read16(icmp + 4) == expected.Identifier)
            && InternetChecksum(icmp, length) == 0) {
            result.What = Verdict::Reply;
            result.DataOffset = ihl + 8;
            result.DataSize = length - 8;
        }
        return result;
    case kIcmpUnreachable:
    case kIcmpTimeExceeded:
    case kIcmpParamProblem: {
        // The error quotes our request's IP header and its first 8 ICMP bytes.
        const uint8_t* quoted = icmp + 8;
        const size_t quotedIhl = icmpOffset(quoted, length - 8);
        if (quotedIhl == 0 || length - 8 - quotedIhl < 8)
            return result;
        // Compares the quoted destination, not the outer source: a router on the way may have sent
        // the error.
        if (readAddress(quoted + 16) == expected.Destination && requestMatches(quoted + quotedIhl, expected)) {
            result.What = Verdict::Error;
            result.Status = ErrorStatus(icmp[0], icmp[1]);
        }
        return result;
    }
    default:
        return result;
    }
}

// Ttl stays 0 here, as these bytes hold no IP header.
Classified ClassifyDatagram(const uint8_t* packet, size_t size, uint32_t source, const ExpectedReply& expected)
{
    Classified result;
    // The kernel matched the identifier and checked the checksum.
    if (size >= 8 && packet[0] == kIcmpEchoReply && source == expected.Destination
        && read16(packet + 6) == expected.Sequence) {
        result.What = Verdict::Reply;
        result.DataOffset = 8;
        result.DataSize = size - 8;
    }
    return result;
}

bool QuotedRequestMatches(const uint8_t* icmp, size_t size, const ExpectedReply& expected)
{
    return size >= 8 && requestMatches(icmp, expected);
}

} // namespace platform::net
