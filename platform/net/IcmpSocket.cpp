#include "platform/net/IcmpSocket.h"

#include "platform/core/UniqueFd.h"
#include "platform/net/IcmpFilter.h"
#include "platform/net/IcmpPacket.h"
#include "platform/net/LastError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

// What a handle points at: it owns the socket, and is owned by the handle
// until Close.
struct Socket {
    UniqueFd Fd;
    IcmpSocketKind Kind{};
    uint16_t Identifier = 0; // ours on a raw socket; the kernel's on a datagram socket
    uint16_t Sequence = 0;
    int Ttl = -1; // -1: the system's default
    // Reused by every request: a measuring thread then allocates nothing
    // between its requests, where an allocator lock shared with the window's
    // thread could make that one wait.
    std::vector<uint8_t> Packet;
    std::vector<uint8_t> Buffer;
};

// Enough for a request and a reply of the usual size (56 bytes of data).
constexpr size_t kScratchReserve = 256;

Socket* socketOf(EchoHandle handle) { return reinterpret_cast<Socket*>(handle); }

uint16_t nextIdentifier()
{
    // Distinct for every raw socket of this process, and unlikely to meet
    // another process's; the sequence and address checks cover the rest.
    static std::atomic<uint16_t> next{uint16_t(::getpid() * 7919)};
    return next.fetch_add(1);
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t now(clockid_t clock)
{
    timespec t;
    ::clock_gettime(clock, &t);
    return nanoseconds(t);
}

uint32_t sendErrorStatus(int error)
{
    switch (error) {
    case ENETUNREACH:
        return kIpDestNetUnreachable;
    case EHOSTUNREACH:
        return kIpDestHostUnreachable;
    default:
        return kIpGeneralFailure;
    }
}

void enable(int fd, int level, int option)
{
    const int on = 1;
    ::setsockopt(fd, level, option, &on, sizeof on);
}

bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

bool refusedByPermission(int error) { return error == EACCES || error == EPERM; }

// Clears the socket's pending error. An ICMP error sets it as well as
// queueing its report, and the kernel sets it just after queueing: a report
// read at once can leave it behind, and the next sendto would fail with it
// without sending.
void clearPendingError(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
}

// Why the last Open on this thread failed: the datagram and raw socket errors.
thread_local int refusedDatagram = 0;
thread_local int refusedRaw = 0;

// A kernel send stamp replaces the time read just before sendto, if it is
// plausibly this request's (not before that time).
void takeSendStamp(int64_t stamp, int64_t& sent, bool& taken)
{
    if (stamp >= sent) {
        sent = stamp;
        taken = true;
    }
}

struct Received {
    Classified Verdict;
    int64_t Stamp = 0;     // CLOCK_REALTIME nanoseconds
    int64_t SentStamp = 0; // the kernel's time of sending our request, from the error queue
    uint32_t Source = 0;
    int Ttl = -1;
};

// One packet from the socket's receive queue (or its error queue).
bool receive(const Socket& s, std::vector<uint8_t>& buffer, const ExpectedReply& expected, bool errorQueue,
             Received& out)
{
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[512];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(s.Fd.get(), &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (n < 0)
        return false;
    const sock_extended_err* error = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            out.Stamp = nanoseconds(t);
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
            scm_timestamping t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            out.SentStamp = nanoseconds(t.ts[0]);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            std::memcpy(&out.Ttl, CMSG_DATA(c), sizeof out.Ttl);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
            error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        }
    }
    out.Verdict = Classified{};
    if (errorQueue && error && error->ee_origin == SO_EE_ORIGIN_TIMESTAMPING)
        return true; // a send stamp, not an ICMP error
    out.SentStamp = 0;
    if (msg.msg_flags & MSG_TRUNC)
        return true; // not a reply to a request of our size
    out.Source = from.sin_addr.s_addr;
    if (errorQueue) {
        // The error quotes our request; the name is the request's destination.
        if (error && error->ee_origin == SO_EE_ORIGIN_ICMP && out.Source == expected.Destination
            && QuotedRequestMatches(buffer.data(), size_t(n), expected)) {
            out.Verdict.What = Verdict::Error;
            out.Verdict.Status = ErrorStatus(error->ee_type, error->ee_code);
        }
    } else if (s.Kind == IcmpSocketKind::Raw) {
        out.Verdict = ClassifyRaw(buffer.data(), size_t(n), expected);
    } else {
        out.Verdict = ClassifyDatagram(buffer.data(), size_t(n), out.Source, expected);
    }
    return true;
}

} // namespace

EchoHandle IcmpSocketService::Open()
{
    refusedDatagram = refusedRaw = 0;
    IcmpSocketKind kind = IcmpSocketKind::Datagram;
    UniqueFd opened(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!opened) {
        refusedDatagram = errno;
        if (outOfResources(refusedDatagram)) {
            // Allowed, but nothing left to make it with: a raw socket would
            // only add a refusal that blames permission.
            SetLastError(uint32_t(refusedDatagram));
            return kInvalidEchoHandle;
        }
        kind = IcmpSocketKind::Raw;
        opened.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (!opened) {
            refusedRaw = errno;
            SetLastError(uint32_t(refusedRaw));
            return kInvalidEchoHandle;
        }
    }
    const int fd = opened.get();
    auto s = std::make_unique<Socket>();
    s->Fd = std::move(opened);
    s->Kind = kind;
    s->Packet.reserve(kScratchReserve);
    s->Buffer.reserve(kScratchReserve);
    enable(fd, SOL_SOCKET, SO_TIMESTAMPNS);
    enable(fd, IPPROTO_IP, IP_RECVTTL);
    // The kernel's own time of sending, on the error queue: a thread that is
    // preempted just before sendto would otherwise add that pause to the RTT.
    const int stamps = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps);
    if (kind == IcmpSocketKind::Datagram) {
        enable(fd, IPPROTO_IP, IP_RECVERR);
    } else {
        s->Identifier = nextIdentifier();
        if (!AttachIdentifierFilter(fd, s->Identifier)) {
            refusedRaw = errno;
            SetLastError(uint32_t(refusedRaw));
            return kInvalidEchoHandle; // the socket closes with s
        }
        // Whatever arrived before the filter was attached is not ours.
        char drain[1];
        while (::recv(fd, drain, sizeof drain, MSG_DONTWAIT) >= 0) {}
    }
    return reinterpret_cast<EchoHandle>(s.release());
}

void IcmpSocketService::Close(EchoHandle handle)
{
    // The handle gives its socket back: closed and freed here.
    if (handle != kInvalidEchoHandle)
        std::unique_ptr<Socket>(socketOf(handle)).reset();
}

IcmpSocketKind IcmpSocketService::KindOf(EchoHandle handle) { return socketOf(handle)->Kind; }

uint32_t IcmpSocketService::Send(EchoHandle handle, uint32_t destination, const void* request, uint16_t requestSize,
                                 const EchoOptions& options, void* reply, uint32_t replySize, uint32_t timeoutMs)
{
    Socket* s = socketOf(handle);
    if (handle == kInvalidEchoHandle || !s || replySize < sizeof(EchoReply)) {
        SetLastError(kIpGeneralFailure);
        return 0;
    }
    const int ttl = options.Ttl ? options.Ttl : -1;
    if (ttl != s->Ttl && ::setsockopt(s->Fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0)
        s->Ttl = ttl;

    const uint16_t sequence = ++s->Sequence;
    const bool raw = s->Kind == IcmpSocketKind::Raw;
    std::vector<uint8_t>& packet = s->Packet;
    BuildEchoRequest(s->Identifier, sequence, request, requestSize, raw, packet);
    const ExpectedReply expected{destination, sequence, raw, s->Identifier};
    // Room for an IP header with options, and for an error quoting our header.
    std::vector<uint8_t>& buffer = s->Buffer;
    buffer.resize(size_t(requestSize) + 8 + 60 + 128);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    // Send stamps and errors that are still queued belong to earlier
    // requests, and so does a pending error.
    Received old;
    while (receive(*s, buffer, expected, true, old)) {}
    clearPendingError(s->Fd.get());
    const int64_t deadline = now(CLOCK_MONOTONIC) + int64_t(timeoutMs) * 1000000;
    int64_t sent = now(CLOCK_REALTIME); // the receive stamps use this clock
    bool kernelSendStamp = false;
    if (::sendto(s->Fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        SetLastError(sendErrorStatus(errno));
        return 0;
    }

    for (;;) {
        // Past the deadline what is queued is still read, without waiting: a
        // reply that came in time counts though this thread woke late, since
        // its time is the kernel's.
        const int64_t left = deadline - now(CLOCK_MONOTONIC);
        const bool late = left <= 0;
        pollfd p{s->Fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, late ? 0 : int((left + 999999) / 1000000));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            if (late)
                break;
            continue;
        }
        Received got;
        const bool fromErrors = p.revents & POLLERR;
        if (!receive(*s, buffer, expected, fromErrors, got)) {
            if (fromErrors) // a pending error without a queued report
                clearPendingError(s->Fd.get());
            continue;
        }
        if (got.SentStamp && !kernelSendStamp) {
            takeSendStamp(got.SentStamp, sent, kernelSendStamp);
            continue;
        }
        if (got.Verdict.What == Verdict::Error) {
            // The request was answered with an ICMP error: no reply, no more waiting.
            SetLastError(got.Verdict.Status);
            return 0;
        }
        if (got.Verdict.What != Verdict::Reply)
            continue;
        // The send stamp was queued before the reply came; it may still wait
        // on the error queue.
        Received stamp;
        while (!kernelSendStamp && receive(*s, buffer, expected, true, stamp)) {
            if (stamp.SentStamp)
                takeSendStamp(stamp.SentStamp, sent, kernelSendStamp);
        }
        const int64_t received = got.Stamp ? got.Stamp : now(CLOCK_REALTIME);
        const int64_t rtt = received > sent ? received - sent : 0;
        const uint32_t rttMs = uint32_t((rtt + 500000) / 1000000);
        // A reply that reads as the timeout or later came too late: as a
        // sample it would say the server answered, and its average that it
        // did not.
        if (rttMs >= timeoutMs)
            break;
        EchoReply record{};
        record.Address = got.Source;
        record.Status = kIpSuccess;
        record.RoundTripTime = rttMs;
        const size_t room = replySize - sizeof(EchoReply);
        const size_t copied = got.Verdict.DataSize < room ? got.Verdict.DataSize : room;
        record.DataSize = uint16_t(copied);
        record.Options.Ttl = uint8_t(raw ? got.Verdict.Ttl : got.Ttl);
        std::memcpy(reply, &record, sizeof record);
        std::memcpy(static_cast<uint8_t*>(reply) + sizeof record, buffer.data() + got.Verdict.DataOffset, copied);
        SetLastError(kIpSuccess);
        return 1;
    }
    SetLastError(kIpReqTimedOut);
    return 0;
}

QString EchoUnavailableText()
{
    if (refusedDatagram == 0 && refusedRaw == 0)
        return {};
    // The refusal that is not about permission is the real cause: out of
    // descriptors, the datagram socket fails so, and the raw one for lack of
    // a capability that would not have helped.
    const int cause = !refusedByPermission(refusedDatagram) ? refusedDatagram : refusedRaw;
    if (!refusedByPermission(cause))
        return QStringLiteral("Ferrolan cannot open an ICMP socket to send pings: %1.")
            .arg(QString::fromLocal8Bit(std::strerror(cause)));

    QString range = QStringLiteral("unknown");
    const std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen("/proc/sys/net/ipv4/ping_group_range", "re"),
                                                  &std::fclose);
    char line[64] = {};
    if (f && std::fgets(line, sizeof line, f.get()))
        range = QString::fromLatin1(line).simplified();
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    QString program = n > 0 ? QString::fromLocal8Bit(exe, int(n)) : QStringLiteral("<program>");
    if (program.contains(u' '))
        program = u'"' + program + u'"';
    return QStringLiteral("Ferrolan cannot send pings: this system allows neither kind of ICMP socket "
                          "to it. Unprivileged ping sockets are open only to the groups in "
                          "net.ipv4.ping_group_range (now \"%1\"), which do not include your group %2, "
                          "and raw sockets need the CAP_NET_RAW capability, which this program does not "
                          "have.\n\nEither of these fixes it (run as administrator):\n"
                          "  sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                          "(to keep it after a restart, put net.ipv4.ping_group_range = 0 2147483647 "
                          "into a file in /etc/sysctl.d/), or\n"
                          "  setcap cap_net_raw+ep %3")
        .arg(range)
        .arg(::getegid())
        .arg(program);
}

IcmpSocketService& KernelEchoService()
{
    static IcmpSocketService* service = new IcmpSocketService; // used by threads until exit
    return *service;
}

namespace {
std::atomic<EchoService*> installedService{nullptr};
}

EchoService& CurrentEchoService()
{
    EchoService* service = installedService.load();
    return service ? *service : KernelEchoService();
}

void InstallEchoService(EchoService* service) { installedService.store(service); }

} // namespace platform::net
