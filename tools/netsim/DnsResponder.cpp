/*
 * Binds a UDP socket to port 53 and builds each reply from the bytes of the query itself.
 * answerPending reads datagrams until none is left and hands each to nxdomainAnswer, which keeps
 * no state and returns nothing for those to leave unanswered. The object owns the descriptor from
 * construction to destruction.
 */
#include "DnsResponder.h"

#include "ServerConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace netsim {

namespace {

constexpr std::size_t kHeader = 12;
constexpr uint8_t kFormErr = 1, kNxDomain = 3;

} // namespace

std::optional<std::vector<uint8_t>> nxdomainAnswer(std::span<const uint8_t> query)
{
    if (query.size() < kHeader || (query[2] & 0x80)) // too short, or itself a response
        return std::nullopt;
    const unsigned questions = unsigned(query[4] << 8 | query[5]);

    // Find where the question section ends; the answer repeats it.
    std::size_t end = kHeader;
    uint8_t rcode = kNxDomain;
    // rcode also ends the loop once the section proves malformed.
    for (unsigned q = 0; q < questions && rcode == kNxDomain; ++q) {
        while (end < query.size() && query[end] != 0) {
            if (query[end] & 0xc0) { // no compression expected in a question
                rcode = kFormErr;
                break;
            }
            // A length byte and its label: for "a.bc" end goes 12, 14, 17, and the step below
            // makes it 22.
            end += 1 + query[end];
        }
        end += 1 + 4; // root label, type, class
        if (end > query.size())
            rcode = kFormErr;
    }
    if (rcode == kFormErr)
        end = kHeader;

    std::vector<uint8_t> answer(query.begin(), query.begin() + std::ptrdiff_t(end));
    // 0x79 clears AA and TC, so a query byte of 0x01 becomes 0x81.
    answer[2] = uint8_t(0x80 | (query[2] & 0x79)); // QR, opcode and RD kept
    answer[3] = uint8_t(0x80 | rcode);             // RA
    if (rcode == kFormErr)
        answer[4] = answer[5] = 0;
    std::memset(answer.data() + 6, 0, 6);          // no answer, authority or additional records
    return answer;
}

DnsResponder::DnsResponder(const std::string& address)
{
    auto a = parseIpv4(address);
    if (!a)
        throw std::runtime_error("bad DNS address '" + address + "'");
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(*a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        // Saved first, since close may change errno. The destructor does not run after a throwing
        // constructor, so the socket is closed here.
        const int e = errno;
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("DNS socket on " + address + ":53: " + std::strerror(e));
    }
}

DnsResponder::~DnsResponder()
{
    close(fd_);
}

void DnsResponder::answerPending()
{
    uint8_t buf[4096];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Normally EAGAIN: the non-blocking socket is empty. A blocking one would hang here.
            return;
        }
        if (auto answer = nxdomainAnswer({buf, std::size_t(n)}))
            sendto(fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

} // namespace netsim
