/*
 * Reads echo requests out of raw IPv4 packets and builds the ICMP packets that answer them. A
 * parsed request holds views into its packet, so that buffer must outlive it; its payload can go
 * into an echo reply and its quoted bytes into an unreachable message. Both builders leave the
 * checksum at 0 and finish through wrapIcmp.
 */
#include "Packets.h"

#include <cstring>

namespace netsim {

namespace {

constexpr uint8_t kProtoIcmp = 1;
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kIcmpHeader = 8;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v >> 16)); put16(p + 2, uint16_t(v)); }

uint16_t nextIpId()
{
    static uint16_t id = 0;
    return ++id;
}

// Builds an IPv4 packet around an ICMP message whose checksum field is still 0.
Packet wrapIcmp(uint32_t from, uint32_t to, Packet icmp)
{
    put16(icmp.data() + 2, internetChecksum(icmp));
    Packet p(kIpHeader + icmp.size());
    uint8_t* h = p.data();
    h[0] = 0x45;
    put16(h + 2, uint16_t(p.size()));
    put16(h + 4, nextIpId());
    h[8] = 64; // TTL
    h[9] = kProtoIcmp;
    put32(h + 12, from);
    put32(h + 16, to);
    // Comes after every other header field is set, with its own two bytes still 0.
    put16(h + 10, internetChecksum({h, kIpHeader}));
    std::memcpy(h + kIpHeader, icmp.data(), icmp.size());
    return p;
}

} // namespace

uint16_t internetChecksum(std::span<const uint8_t> data)
{
    uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2)
        sum += get16(data.data() + i);
    // An odd last byte counts as the high half of a word padded with 0.
    if (i < data.size())
        sum += uint32_t(data[i]) << 8;
    // One fold may carry again: 0x1ffff gives 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

std::optional<EchoRequest> parseEchoRequest(std::span<const uint8_t> packet)
{
    if (packet.size() < kIpHeader || (packet[0] >> 4) != 4)
        return std::nullopt;
    const std::size_t ihl = std::size_t(packet[0] & 0x0f) * 4;
    const std::size_t total = get16(packet.data() + 2);
    if (ihl < kIpHeader || total < ihl + kIcmpHeader || total > packet.size())
        return std::nullopt;
    const uint16_t fragment = get16(packet.data() + 6);
    // 0x3fff covers MF and the 13 offset bits but leaves out DF, so a packet marked "don't
    // fragment" passes.
    if ((fragment & 0x3fff) != 0 || packet[9] != kProtoIcmp) // MF set or an offset
        return std::nullopt;
    // Cut at the IP total length, so bytes after the packet enter neither checksum nor payload.
    auto icmp = packet.subspan(ihl, total - ihl);
    // Summed with its stored checksum included, an intact message gives 0.
    if (icmp[0] != 8 || icmp[1] != 0 || internetChecksum(icmp) != 0)
        return std::nullopt;

    EchoRequest r;
    r.source = get32(packet.data() + 12);
    r.destination = get32(packet.data() + 16);
    r.identifier = get16(icmp.data() + 4);
    r.sequence = get16(icmp.data() + 6);
    r.payload = icmp.subspan(kIcmpHeader);
    r.quoted = packet.first(ihl + kIcmpHeader);
    return r;
}

Packet makeEchoReply(uint32_t from, uint32_t to, uint16_t identifier, uint16_t sequence,
                     std::span<const uint8_t> payload)
{
    Packet icmp(kIcmpHeader + payload.size());
    put16(icmp.data() + 4, identifier);
    put16(icmp.data() + 6, sequence);
    std::memcpy(icmp.data() + kIcmpHeader, payload.data(), payload.size());
    return wrapIcmp(from, to, std::move(icmp));
}

Packet makeUnreachable(uint32_t from, uint32_t to, uint8_t code, std::span<const uint8_t> quoted)
{
    Packet icmp(kIcmpHeader + quoted.size());
    icmp[0] = 3;
    icmp[1] = code;
    std::memcpy(icmp.data() + kIcmpHeader, quoted.data(), quoted.size());
    return wrapIcmp(from, to, std::move(icmp));
}

} // namespace netsim
