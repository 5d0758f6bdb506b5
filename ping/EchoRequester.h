#pragma once
// TICMP: sends one ICMP echo request to an IPv4 host and reports what came
// back. Resolves its target text once, and again only after the text changes.
// Used by one thread only, the worker's.
#include "platform/core/Exception.h"
#include "platform/net/EchoService.h"
#include "platform/net/NetworkUse.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class TICMP;

class TICMPException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

using TICMPDisplay = std::function<void(TICMP* Sender, const QString& Msg)>;
using TICMPNotify = std::function<void(TICMP* Sender)>;
// Error carries the number of echo replies (0: none), not an error code.
using TICMPReply = std::function<void(TICMP* Sender, int32_t Error)>;

using TEchoReplyRecord = platform::net::EchoReply;

class TICMP {
public:
    // Throws TICMPException "Unable to get ping handle" when no echo handle
    // can be opened (on Linux: no ICMP socket is allowed to this process).
    TICMP();
    virtual ~TICMP() = default;
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    QString Address() const { return Address_; }
    void SetAddress(const QString& address);

    void Resolve();
    int32_t Ping();

    TEchoReplyRecord LastReply() const { return LastReply_; }
    uint32_t LastError() const { return LastError_; }
    QString HostName() const { return HostName_; }
    QString DottedAddress() const { return DottedAddress_; }
    uint32_t IpAddress() const { return IpAddress_; }
    bool Resolved() const { return Resolved_; }

    int32_t Size = 56;
    int32_t Timeout = 4000;
    int32_t TTL = 64;
    TICMPDisplay OnDisplay;
    TICMPNotify OnEchoRequest;
    TICMPReply OnEchoReply;

    static constexpr int kReplyRecordSize = sizeof(TEchoReplyRecord);
    static const char kPayloadText[];

private:
    // The use first: it is given back last, and also when no handle opens.
    platform::net::NetworkUse Use;
    platform::net::UniqueEchoHandle IcmpHandle; // on the echo service in use
    TEchoReplyRecord LastReply_{};
    std::vector<uint8_t> RequestBuffer_; // Ping's, kept for the next
    std::vector<uint8_t> ReplyBuffer_;
    QString Address_;
    QString HostName_;
    QString DottedAddress_;
    uint32_t IpAddress_ = 0;
    uint32_t LastError_ = 0;
    bool Resolved_ = false;
};
