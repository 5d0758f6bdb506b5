#pragma once
// A minimal ICMP echo client for checking the simulated network, kept apart
// from the program's own ping code so that each can catch the other's faults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testnet {

uint32_t ipv4(const char* dotted); // host byte order
std::string dotted(uint32_t address);

struct Answer {
    bool isError = false;     // ICMP error about our request, else an echo reply
    uint32_t source = 0;      // who sent it
    uint8_t type = 0, code = 0;
    uint16_t identifier = 0;  // of the reply, or of the request an error quotes
    uint16_t sequence = 0;
    uint32_t aboutDestination = 0; // errors: where the quoted request went
    int64_t receivedNs = 0;   // kernel receive time (CLOCK_REALTIME)
};

class EchoSocket {
public:
    enum class Kind { Datagram, Raw };

    // Returns 0, or errno when the kernel refuses this kind of socket.
    int open(Kind kind);
    ~EchoSocket();

    Kind kind() const { return kind_; }
    uint16_t identifier() const { return identifier_; }

    // Sends one request; returns the send time (CLOCK_REALTIME ns), or -1.
    int64_t send(uint32_t destination, uint16_t sequence, const std::vector<uint8_t>& payload = {});

    // Next echo reply carrying our identifier, or ICMP error about one of our
    // requests, within timeoutMs; what is queued by then is read though this
    // thread runs late. Anything else is skipped.
    std::optional<Answer> receive(int timeoutMs);

private:
    std::optional<Answer> readError();
    void clearPendingError();
    std::optional<Answer> readPacket();

    int fd_ = -1;
    Kind kind_ = Kind::Datagram;
    uint16_t identifier_ = 0;
};

int64_t realtimeNs();

} // namespace testnet
