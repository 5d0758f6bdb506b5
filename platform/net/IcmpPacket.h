#pragma once
// Reading and writing ICMP echo packets, apart from the sockets that carry
// them, so that the matching rules can be tested on plain bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::net {

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpUnreachable = 3;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpParamProblem = 12;

// An echo request: identifier and sequence in host order. With checksum false
// the checksum stays 0 (a datagram socket's kernel fills it, and the identifier).
std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void* payload, size_t size,
                                      bool checksum);
// The same into `packet`, whose memory is reused when it is large enough.
void BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void* payload, size_t size, bool checksum,
                      std::vector<uint8_t>& packet);

uint16_t InternetChecksum(const uint8_t* data, size_t size);

struct ExpectedReply {
    uint32_t Destination; // network byte order
    uint16_t Sequence;    // host order
    bool CheckIdentifier; // a raw socket sees every process's replies
    uint16_t Identifier;  // host order
};

enum class Verdict { Ignore, Reply, Error };

struct Classified {
    Verdict What = Verdict::Ignore;
    uint32_t Status = 0;   // the error's code, for Verdict::Error
    size_t DataOffset = 0; // the echoed data, for Verdict::Reply
    size_t DataSize = 0;
    uint8_t Ttl = 0; // from the IP header, when there is one
};

// A packet from a raw socket: IP header, then ICMP. Replies and ICMP errors.
Classified ClassifyRaw(const uint8_t* packet, size_t size, const ExpectedReply& expected);

// A packet from a datagram socket: ICMP only, with its source address.
Classified ClassifyDatagram(const uint8_t* packet, size_t size, uint32_t source, const ExpectedReply& expected);

// An ICMP error's type and code as the echo service reports it.
uint32_t ErrorStatus(uint8_t type, uint8_t code);

// The first bytes of a request that an ICMP error quotes (a datagram socket's
// error queue gives them without the IP header): is it this request?
bool QuotedRequestMatches(const uint8_t* icmp, size_t size, const ExpectedReply& expected);

} // namespace platform::net
