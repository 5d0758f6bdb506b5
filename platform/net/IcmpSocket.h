#pragma once
// The echo service on Linux ICMP sockets: an unprivileged datagram socket
// where net.ipv4.ping_group_range admits the process's group, else a raw
// socket where the process holds CAP_NET_RAW. Never needs root.
#include "platform/net/EchoService.h"

namespace platform::net {

enum class IcmpSocketKind { Datagram, Raw };

class IcmpSocketService : public EchoService {
public:
    EchoHandle Open() override;
    void Close(EchoHandle handle) override;
    uint32_t Send(EchoHandle handle, uint32_t destination, const void* request, uint16_t requestSize,
                  const EchoOptions& options, void* reply, uint32_t replySize, uint32_t timeoutMs) override;

    // Which kind of socket a handle of this service holds.
    static IcmpSocketKind KindOf(EchoHandle handle);
};

IcmpSocketService& KernelEchoService();

} // namespace platform::net
