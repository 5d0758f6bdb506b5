#pragma once
// Decides what each echo request gets from the simulated server it is
// addressed to, and counts the requests per address.
#include "Packets.h"
#include "ReplyQueue.h"
#include "ServerConfig.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <unordered_map>

namespace netsim {

class Simulator {
public:
    Simulator(const std::vector<ServerBehaviour>& servers, uint64_t seed);

    // Queues the answers (if any) to one packet read from the TUN device.
    void handlePacket(std::span<const uint8_t> packet, int64_t nowNs, ReplyQueue& queue);

    // "<ipv4> <requests>" per configured server and per other address asked.
    void writeStats(std::ostream& out) const;

    uint64_t requests() const { return requests_; }
    uint64_t ignored() const { return ignored_; }

private:
    void answer(const ServerBehaviour& s, const EchoRequest& r, int64_t nowNs, ReplyQueue& queue);

    std::unordered_map<uint32_t, ServerBehaviour> servers_;
    std::map<uint32_t, uint64_t> counts_;
    // Last sequence number seen per (server, identifier), for stale replies.
    std::unordered_map<uint64_t, uint16_t> lastSequence_;
    std::mt19937_64 random_;
    uint64_t requests_ = 0;
    uint64_t ignored_ = 0;
};

} // namespace netsim
