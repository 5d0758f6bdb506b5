#pragma once
// IPv4/ICMP packets as they cross the TUN device (no packet-info header).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace netsim {

using Packet = std::vector<uint8_t>;

// Addresses in host byte order; the spans point into the packet passed in.
struct EchoRequest {
    uint32_t source = 0;
    uint32_t destination = 0;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    std::span<const uint8_t> payload;
    std::span<const uint8_t> quoted; // IP header + first 8 bytes of ICMP, for errors
};

uint16_t internetChecksum(std::span<const uint8_t> data);

// Anything but a well-formed, unfragmented IPv4 ICMP echo request gives nullopt.
std::optional<EchoRequest> parseEchoRequest(std::span<const uint8_t> packet);

Packet makeEchoReply(uint32_t from, uint32_t to, uint16_t identifier, uint16_t sequence,
                     std::span<const uint8_t> payload);

// ICMP destination unreachable (type 3) quoting the request.
Packet makeUnreachable(uint32_t from, uint32_t to, uint8_t code, std::span<const uint8_t> quoted);

} // namespace netsim
