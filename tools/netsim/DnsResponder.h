#pragma once
// A resolver stand-in for the namespace: answers every DNS query over UDP
// with "no such name" (NXDOMAIN), so a name missing from the private hosts
// file fails at once the way an unknown host does on a real network.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace netsim {

// The answer to one query, or nullopt for something that is no query.
std::optional<std::vector<uint8_t>> nxdomainAnswer(std::span<const uint8_t> query);

class DnsResponder {
public:
    explicit DnsResponder(const std::string& address); // "127.0.0.1", port 53; throws
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    int fd() const { return fd_; }
    void answerPending(); // every query waiting on the socket

private:
    int fd_ = -1;
};

} // namespace netsim
