/*
 * Parses each incoming packet as an echo request, counts it and queues whatever its server would
 * send back. Nothing is sent here: answer gives each packet a deadline and ReplyQueue releases it.
 * The lastSequence_ and random_ state carries over between requests, so results depend on their
 * order.
 */
#include "Simulator.h"

namespace netsim {

Simulator::Simulator(const std::vector<ServerBehaviour>& servers, uint64_t seed)
    : random_(seed)
{
    for (const auto& s : servers) {
        servers_.emplace(s.address, s);
        // A zero entry makes writeStats list servers that were never asked.
        counts_[s.address] = 0;
    }
}

void Simulator::handlePacket(std::span<const uint8_t> packet, int64_t nowNs, ReplyQueue& queue)
{
    auto request = parseEchoRequest(packet);
    if (!request) {
        ++ignored_;
        return;
    }
    ++requests_;
    ++counts_[request->destination];
    auto it = servers_.find(request->destination);
    if (it != servers_.end())
        answer(it->second, *request, nowNs, queue);
}

void Simulator::answer(const ServerBehaviour& s, const EchoRequest& r, int64_t nowNs, ReplyQueue& queue)
{
    const uint64_t key = uint64_t(s.address) << 16 | r.identifier;
    auto last = lastSequence_.find(key);
    // After 7, request 8 yields 7; a first or repeated 8 also yields 7, and a first 0 wraps to
    // 65535.
    const uint16_t previous = last != lastSequence_.end() && last->second != r.sequence
        ? last->second
        : uint16_t(r.sequence - 1);
    // Recorded before the early returns, so requests left unanswered count as seen.
    lastSequence_[key] = r.sequence;

    if (s.silent)
        return;
    if (s.unreachable != Unreachable::None) {
        const uint8_t code = s.unreachable == Unreachable::Host ? 1 : 0;
        queue.push(nowNs, makeUnreachable(s.address, r.source, code, r.quoted));
        return;
    }
    if (s.loss > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < s.loss)
        return;

    if (s.wrongSource)
        queue.push(nowNs, makeEchoReply(*s.wrongSource, r.source, r.identifier, r.sequence, r.payload));
    if (s.stale)
        queue.push(nowNs, makeEchoReply(s.address, r.source, r.identifier, previous, r.payload));

    int64_t delayUs = s.delayUs;
    if (s.jitterUs > 0)
        delayUs += std::uniform_int_distribution<int64_t>(-s.jitterUs, s.jitterUs)(random_);
    // A 100 us delay with 300 us jitter ranges from -200 to 400; negatives become an immediate
    // reply.
    const int64_t deadline = nowNs + std::max<int64_t>(delayUs, 0) * 1000;
    Packet reply = makeEchoReply(s.address, r.source, r.identifier, r.sequence, r.payload);
    if (s.duplicate)
        queue.push(deadline, reply);
    queue.push(deadline, std::move(reply));
}

void Simulator::writeStats(std::ostream& out) const
{
    for (const auto& [address, count] : counts_)
        out << formatIpv4(address) << ' ' << count << '\n';
}

} // namespace netsim
