/*
 * Runs one name lookup at a time and passes echo requests and their settings to the owned
 * requester. StartLookup either answers a numeric text itself or keeps a handle, and the
 * completion later arrives through event() and LookupCompleted. LookupHandle_ is the state they
 * share: nonzero means a lookup is outstanding. The lookup's result is not handed to the
 * requester, so the caller must pass it to SetAddress before Ping.
 */
#include "ping/PingComponent.h"

#include "platform/net/Address.h"
#include "platform/net/AsyncHostLookup.h"
#include "platform/net/LastError.h"

namespace net = platform::net;

TPing::TPing(QObject* owner) : QObject(owner), Requester(std::make_unique<TICMP>()) {}

TPing::~TPing()
{
    try {
        // A cancel that succeeds raises OnDnsLookupDone, so the handler can run while this object
        // is being destroyed.
        CancelLookup();
    } catch (const platform::Exception&) {
        // Too late to cancel: the completion is already queued to this object,
        // and destroying the object discards it.
        LookupHandle_ = 0;
    }
}

void TPing::StartLookup(const QString& host)
{
    if (LookupHandle_ != 0) {
        // The outcome can be ignored: a completion already queued carries the old handle, and
        // LookupCompleted drops it.
        net::CancelHostLookup(LookupHandle_);
        LookupHandle_ = 0;
    }
    LookupResult_.clear();
    // A numeric text leaves the handle at 0, so a later CancelLookup does nothing.
    const uint32_t ip = net::ParseAddress(host);
    if (ip != net::kAddressNone) {
        LookupResult_ = net::FormatAddress(ip);
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }
    LookupHandle_ = net::StartHostLookup(this, host);
    if (LookupHandle_ == 0)
        throw platform::Exception(
            QStringLiteral("%1: can't start DNS lookup, error #%2").arg(host).arg(net::LastError()));
}

void TPing::CancelLookup()
{
    if (LookupHandle_ == 0)
        return;
    // On failure the handle is kept, so the completion still matches and is reported normally.
    if (!net::CancelHostLookup(LookupHandle_))
        throw platform::Exception(QStringLiteral("WSACancelAsyncRequest failed, error #%1").arg(net::LastError()));
    LookupHandle_ = 0;
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, net::kLookupCancelled);
}

bool TPing::event(QEvent* e)
{
    if (e->type() == net::HostLookupEvent::kType) {
        LookupCompleted(*static_cast<net::HostLookupEvent*>(e));
        return true;
    }
    return QObject::event(e);
}

void TPing::LookupCompleted(const net::HostLookupEvent& message)
{
    // The zero test matters when idle: a message with handle 0 would otherwise match.
    if (message.Handle != LookupHandle_ || LookupHandle_ == 0)
        return;
    // Cleared before the handler runs, so the handler may start another lookup.
    LookupHandle_ = 0;
    const uint16_t error = message.Error();
    // On an error the result stays empty, as StartLookup left it.
    if (error == 0)
        LookupResult_ = net::FormatAddress(message.Entry.FirstAddress);
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

int32_t TPing::Ping() { return Requester ? Requester->Ping() : 0; }
TEchoReplyRecord TPing::LastReply() const { return Requester ? Requester->LastReply() : TEchoReplyRecord{}; }

QString TPing::Address() const { return Requester ? Requester->Address() : QString(); }
void TPing::SetAddress(const QString& address)
{
    if (Requester)
        Requester->SetAddress(address);
}
// Without a requester, getters give zero or empty values and setters drop theirs silently.
int32_t TPing::Size() const { return Requester ? Requester->Size : 0; }
void TPing::SetSize(int32_t size)
{
    if (Requester)
        Requester->Size = size;
}
int32_t TPing::Timeout() const { return Requester ? Requester->Timeout : 0; }
void TPing::SetTimeout(int32_t timeout)
{
    if (Requester)
        Requester->Timeout = timeout;
}
int32_t TPing::TTL() const { return Requester ? Requester->TTL : 0; }
void TPing::SetTTL(int32_t ttl)
{
    if (Requester)
        Requester->TTL = ttl;
}
TICMPDisplay TPing::OnDisplay() const { return Requester ? Requester->OnDisplay : TICMPDisplay(); }
void TPing::SetOnDisplay(TICMPDisplay handler)
{
    if (Requester)
        Requester->OnDisplay = std::move(handler);
}
TICMPNotify TPing::OnEchoRequest() const { return Requester ? Requester->OnEchoRequest : TICMPNotify(); }
void TPing::SetOnEchoRequest(TICMPNotify handler)
{
    if (Requester)
        Requester->OnEchoRequest = std::move(handler);
}
TICMPReply TPing::OnEchoReply() const { return Requester ? Requester->OnEchoReply : TICMPReply(); }
void TPing::SetOnEchoReply(TICMPReply handler)
{
    if (Requester)
        Requester->OnEchoReply = std::move(handler);
}
