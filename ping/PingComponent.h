#pragma once
// TPing: the component through which a worker measures one server. It owns
// one TICMP and adds a name lookup that does not block: the completion is
// posted to the thread that created the component and reaches it only when
// that thread drains its event queue. Create, use and destroy it on one thread.
#include "ping/EchoRequester.h"

#include <QObject>
#include <memory>

namespace platform::net {
class HostLookupEvent;
}

class TPing;
using TDnsLookupDone = std::function<void(TPing* Sender, uint16_t Error)>;

class TPing : public QObject {
    Q_OBJECT
public:
    // Passes the requester's TICMPException on.
    explicit TPing(QObject* owner = nullptr);
    ~TPing() override;

    // Returns at once. A numeric text raises OnDnsLookupDone before returning.
    // Throws platform::Exception when the lookup cannot be started.
    virtual void StartLookup(const QString& host);
    // Raises OnDnsLookupDone(10004) when a lookup was outstanding. Throws
    // platform::Exception when it can no longer be cancelled.
    void CancelLookup();

    int32_t Ping();
    TEchoReplyRecord LastReply() const;
    QString LookupResult() const { return LookupResult_; }
    uint32_t LookupHandle() const { return LookupHandle_; }

    // The requester's settings and events.
    QString Address() const;
    void SetAddress(const QString& address);
    int32_t Size() const;
    void SetSize(int32_t size);
    int32_t Timeout() const;
    void SetTimeout(int32_t timeout);
    int32_t TTL() const;
    void SetTTL(int32_t ttl);
    TICMPDisplay OnDisplay() const;
    void SetOnDisplay(TICMPDisplay handler);
    TICMPNotify OnEchoRequest() const;
    void SetOnEchoRequest(TICMPNotify handler);
    TICMPReply OnEchoReply() const;
    void SetOnEchoReply(TICMPReply handler);

    TDnsLookupDone OnDnsLookupDone;
    // The component never reads it; the worker keeps the column of its next
    // sample in it.
    int32_t Tag = 0;

protected:
    bool event(QEvent* e) override;

private:
    void LookupCompleted(const platform::net::HostLookupEvent& message);

    std::unique_ptr<TICMP> Requester;
    uint32_t LookupHandle_ = 0;
    QString LookupResult_;
};
