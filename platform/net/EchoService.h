#pragma once
// The echo service that the echo requester uses: open a handle, send one echo
// request and wait for its reply, close the handle. The records keep the
// 32-bit Windows layouts that callers read byte for byte.
#include <QString>
#include <cstdint>

namespace platform::net {

struct EchoOptions { // IP_OPTION_INFORMATION, 32-bit layout
    uint8_t Ttl;
    uint8_t Tos;
    uint8_t Flags;
    uint8_t OptionsSize;
    uint32_t OptionsData;
};
static_assert(sizeof(EchoOptions) == 8);

struct EchoReply {    // ICMP_ECHO_REPLY, 32-bit layout
    uint32_t Address; // network byte order
    uint32_t Status;
    uint32_t RoundTripTime; // milliseconds
    uint16_t DataSize;
    uint16_t Reserved;
    uint32_t Data; // no 32-bit pointer exists here; the data follows the record
    EchoOptions Options;
};
static_assert(sizeof(EchoReply) == 28);

using EchoHandle = intptr_t;
constexpr EchoHandle kInvalidEchoHandle = -1;

class EchoService {
public:
    virtual ~EchoService() = default;

    // kInvalidEchoHandle on failure, with LastError set.
    virtual EchoHandle Open() = 0;
    virtual void Close(EchoHandle handle) = 0;

    // Sends one request and waits up to timeoutMs for its reply. Returns the
    // number of replies (0 or 1); the reply buffer receives the EchoReply
    // record followed by the echoed data. LastError is set either way.
    virtual uint32_t Send(EchoHandle handle, uint32_t destination, const void* request, uint16_t requestSize,
                          const EchoOptions& options, void* reply, uint32_t replySize, uint32_t timeoutMs) = 0;
};

// A handle opened on a service and closed with the guard. The service must
// outlive it.
class UniqueEchoHandle {
public:
    explicit UniqueEchoHandle(EchoService& service) : service_(&service), handle_(service.Open()) {}
    ~UniqueEchoHandle()
    {
        if (handle_ != kInvalidEchoHandle)
            service_->Close(handle_);
    }
    UniqueEchoHandle(const UniqueEchoHandle&) = delete;
    UniqueEchoHandle& operator=(const UniqueEchoHandle&) = delete;

    // kInvalidEchoHandle when Open failed, with LastError set.
    EchoHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kInvalidEchoHandle; }
    EchoService& service() const { return *service_; }

private:
    EchoService* service_;
    EchoHandle handle_;
};

// The kernel's ICMP sockets, unless a test installed another service.
EchoService& CurrentEchoService();
// For tests: nullptr restores the kernel's. The service must outlive its users.
void InstallEchoService(EchoService* service);

// Why the calling thread's last Open of the kernel service failed, in plain
// words with both ways to allow it; empty when it did not fail that way.
QString EchoUnavailableText();

} // namespace platform::net
