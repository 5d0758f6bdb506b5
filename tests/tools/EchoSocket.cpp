#include "EchoSocket.h"

#include <algorithm>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testnet {

namespace {

uint16_t checksum(const uint8_t* data, std::size_t size)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += uint32_t(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

int64_t timestampOf(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        }
    }
    return realtimeNs();
}

} // namespace

uint32_t ipv4(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

std::string dotted(uint32_t address)
{
    in_addr a{htonl(address)};
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

int64_t realtimeNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int EchoSocket::open(Kind kind)
{
    kind_ = kind;
    fd_ = socket(AF_INET, (kind == Kind::Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0)
        return errno;
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (kind == Kind::Datagram) {
        // A raw socket sees ICMP errors as packets; a datagram socket only here.
        setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        // The kernel owns the identifier of a datagram socket: its local port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0
            || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) < 0)
            return errno;
        identifier_ = ntohs(a.sin_port);
    } else {
        identifier_ = uint16_t(getpid() ^ 0x5a5a);
    }
    return 0;
}

void EchoSocket::clearPendingError()
{
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
}

EchoSocket::~EchoSocket()
{
    if (fd_ >= 0)
        close(fd_);
}

int64_t EchoSocket::send(uint32_t destination, uint16_t sequence, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> icmp(8 + payload.size());
    icmp[0] = ICMP_ECHO;
    icmp[4] = uint8_t(identifier_ >> 8);
    icmp[5] = uint8_t(identifier_);
    icmp[6] = uint8_t(sequence >> 8);
    icmp[7] = uint8_t(sequence);
    std::copy(payload.begin(), payload.end(), icmp.begin() + 8); // an empty payload has no data pointer
    const uint16_t sum = checksum(icmp.data(), icmp.size());
    icmp[2] = uint8_t(sum >> 8);
    icmp[3] = uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(destination);
    // An ICMP error leaves the socket's pending error set as well as its
    // report queued, and the kernel sets the former just after queueing the
    // latter: a report read at once can leave it behind, and sendto would
    // fail with it without sending. It belongs to an earlier request.
    clearPendingError();
    const int64_t now = realtimeNs();
    if (sendto(fd_, icmp.data(), icmp.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        != ssize_t(icmp.size()))
        return -1;
    return now;
}

std::optional<Answer> EchoSocket::receive(int timeoutMs)
{
    const int64_t deadline = realtimeNs() + int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        // Past the deadline what is queued is still read, without waiting: a
        // test that ran late misses nothing that came in time.
        const int64_t left = (deadline - realtimeNs()) / 1'000'000;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left < 0 ? 0 : int(left) + 1) <= 0) {
            if (left < 0)
                return std::nullopt;
            continue;
        }
        std::optional<Answer> a = (p.revents & POLLERR) ? readError() : readPacket();
        if (a)
            return a;
    }
}

namespace {
// One packet with its sender and control messages.
struct Received {
    uint8_t data[1500];
    alignas(cmsghdr) char control[512];
    sockaddr_in from{};
    iovec iov{};
    msghdr msg{};

    ssize_t receive(int fd, int flags)
    {
        iov = {data, sizeof data};
        msg = {};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        return recvmsg(fd, &msg, flags);
    }
};
} // namespace

// Datagram sockets report ICMP errors on the error queue, with the request.
std::optional<Answer> EchoSocket::readError()
{
    Received r;
    const ssize_t n = r.receive(fd_, MSG_ERRQUEUE);
    auto& [data, control, from, iov, msg] = r;
    if (n < 0)
        clearPendingError(); // no report: the poll saw a pending error alone
    if (n < 8)
        return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
            continue;
        auto* ee = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
        if (ee->ee_origin != SO_EE_ORIGIN_ICMP)
            return std::nullopt;
        Answer a;
        a.isError = true;
        a.type = ee->ee_type;
        a.code = ee->ee_code;
        a.source = ntohl(reinterpret_cast<sockaddr_in*>(SO_EE_OFFENDER(ee))->sin_addr.s_addr);
        a.aboutDestination = ntohl(from.sin_addr.s_addr);
        a.identifier = identifier_;
        a.sequence = get16(data + 6);
        a.receivedNs = realtimeNs();
        return a;
    }
    return std::nullopt;
}

std::optional<Answer> EchoSocket::readPacket()
{
    Received r;
    const ssize_t n = r.receive(fd_, 0);
    auto& [data, control, from, iov, msg] = r;
    if (n < 0)
        return std::nullopt;

    // A raw socket hands over the IP header too, and every ICMP packet.
    const uint8_t* icmp = data;
    std::size_t size = std::size_t(n);
    if (kind_ == Kind::Raw) {
        const std::size_t ihl = std::size_t(data[0] & 0x0f) * 4;
        if (size < ihl + 8)
            return std::nullopt;
        icmp += ihl;
        size -= ihl;
    }
    if (size < 8)
        return std::nullopt;

    Answer a;
    a.source = ntohl(from.sin_addr.s_addr);
    a.type = icmp[0];
    a.code = icmp[1];
    a.receivedNs = timestampOf(msg);
    if (a.type == ICMP_ECHOREPLY) {
        a.identifier = get16(icmp + 4);
        a.sequence = get16(icmp + 6);
    } else if (a.type == ICMP_DEST_UNREACH && kind_ == Kind::Raw && size >= 8 + 20 + 8) {
        const uint8_t* quoted = icmp + 8;
        const std::size_t qihl = std::size_t(quoted[0] & 0x0f) * 4;
        if (size < 8 + qihl + 8)
            return std::nullopt;
        a.isError = true;
        a.aboutDestination = uint32_t(get16(quoted + 16)) << 16 | get16(quoted + 18);
        a.identifier = get16(quoted + qihl + 4);
        a.sequence = get16(quoted + qihl + 6);
    } else {
        return std::nullopt;
    }
    if (a.identifier != identifier_)
        return std::nullopt;
    return a;
}

} // namespace testnet
