/*
 * Sends one ICMP echo request per Ping through the current echo service and reports to optional
 * handlers. SetAddress only notes the target; the next Ping resolves it, and later ones reuse the
 * result. An unusable address ends in LastError_ and a return of 0, a missing service handle in an
 * exception from the constructor.
 */
#include "ping/EchoRequester.h"

#include "platform/net/Address.h"
#include "platform/net/HostLookup.h"
#include "platform/net/LastError.h"

#include <cstring>
#include <memory>

namespace net = platform::net;

const char TICMP::kPayloadText[] = "Pinging from code written by Orvun / Tarnwick";

TICMP::TICMP() : IcmpHandle(net::CurrentEchoService())
{
    if (!IcmpHandle)
        throw TICMPException(QStringLiteral("Unable to get ping handle"));
    RequestBuffer_.reserve(size_t(Size) + 1);
    ReplyBuffer_.reserve(size_t(Size) + kReplyRecordSize);
}

void TICMP::SetAddress(const QString& address)
{
    if (address == Address_)
        return;
    Address_ = address;
    // IpAddress_ still holds the previous target until Resolve runs, and this flag keeps Ping from
    // using it.
    Resolved_ = false;
}

void TICMP::Resolve()
{
    IpAddress_ = net::ParseAddress(Address_);
    if (IpAddress_ != net::kAddressNone) {
        HostName_ = Address_;
    } else {
        net::HostEntry entry;
        if (net::LookupHost(Address_, entry) != 0) {
            // IpAddress_ is kAddressNone at this point, which stops Ping, and Resolved_ stays
            // false, so the next Ping repeats the lookup.
            LastError_ = net::LastError();
            if (OnDisplay)
                OnDisplay(this, QStringLiteral("Unable to resolve ") + Address_);
            return;
        }
        IpAddress_ = entry.FirstAddress;
        HostName_ = entry.OfficialName;
    }
    DottedAddress_ = net::FormatAddress(IpAddress_);
    Resolved_ = true;
}

int32_t TICMP::Ping()
{
    int32_t result = 0;
    LastError_ = 0;
    if (!Resolved_)
        Resolve();
    if (IpAddress_ == net::kAddressNone) {
        LastError_ = net::kIpBadDestination;
        if (OnDisplay)
            OnDisplay(this, QStringLiteral("Invalid host address"));
        return result;
    }

    // One value of Size for both buffers and the request size; a handler of
    // OnEchoRequest may change Size, but only for the next Ping.
    const int32_t n = Size;
    // Kept from one Ping to the next: the size seldom changes, and a
    // measuring thread then allocates nothing between its requests.
    RequestBuffer_.assign(size_t(n) + 1, ' ');
    // Zeroed for each request, so that an earlier reply cannot show up again in LastReply_.
    ReplyBuffer_.assign(size_t(n) + kReplyRecordSize, 0);
    uint8_t* const request = RequestBuffer_.data();
    uint8_t* const reply = ReplyBuffer_.data();
    // The text has 45 characters: a Size of 32 sends its first 32, a Size of 64 sends all of it
    // and 19 blanks.
    std::memcpy(request, kPayloadText, std::min(size_t(n), sizeof kPayloadText - 1));

    if (OnEchoRequest)
        OnEchoRequest(this);

    net::EchoOptions options{};
    options.Ttl = uint8_t(TTL);
    result = int32_t(IcmpHandle.service().Send(IcmpHandle.get(), IpAddress_, request, uint16_t(n), options, reply,
                                               uint32_t(n) + kReplyRecordSize, uint32_t(Timeout)));
    // Read before OnEchoReply runs, as calls made in the handler could replace the last error.
    LastError_ = net::LastError();
    std::memcpy(&LastReply_, reply, kReplyRecordSize);
    if (OnEchoReply)
        OnEchoReply(this, result);
    return result;
}
