/*
 * Swaps the echo service and the host resolver for scripted ones while its objects live: each
 * constructor installs a fake and each destructor takes it out again. A request enters through
 * Send, which logs it, picks the next scripted round-trip time and then either writes a reply
 * record or sets the timeout error. A lookup enters through Resolve, waits while the resolver is
 * held, and is answered from the failure table before the name table. Mutexes guard the tables and
 * the log because calls may come from several threads, while the atomic counters can be polled
 * without a lock.
 */
#pragma once
// Stand-ins for the network in logic tests: an echo service that answers from
// a table at once, and a resolver that knows a few names and can be held.
#include "platform/net/EchoService.h"
#include "platform/net/HostLookup.h"
#include "platform/net/LastError.h"

#include <QMutex>
#include <QSemaphore>
#include <QWaitCondition>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace fake {

namespace net = platform::net;

// Negative, so it cannot collide with a scripted time, 0 ms included.
constexpr int kNoReply = -1;

struct SentRequest {
    uint32_t Destination;
    QByteArray Payload;
    uint8_t Ttl;
    // The reply capacity as the caller stated it, kept so that a test can compare it with the
    // payload size.
    uint32_t ReplySize;
    uint32_t Timeout;
};

class EchoService : public net::EchoService {
public:
    EchoService() { net::InstallEchoService(this); }
    ~EchoService() override { net::InstallEchoService(nullptr); }

    // The round-trip times that a destination answers with, one per request
    // in turn (the last one repeats); kNoReply for a timeout.
    void Answer(uint32_t destination, std::vector<int> rtts)
    {
        QMutexLocker lock(&mutex_);
        // Replaces the whole script but not the position in it, which comes from the requests
        // already logged: after two sends, a new script is read from its third entry.
        answers_[destination] = std::move(rtts);
    }

    std::vector<SentRequest> Sent() const
    {
        QMutexLocker lock(&mutex_);
        return sent_;
    }

    int SentTo(uint32_t destination) const
    {
        QMutexLocker lock(&mutex_);
        int n = 0;
        for (const SentRequest& r : sent_)
            n += r.Destination == destination;
        return n;
    }

    std::atomic<bool> RefuseOpen{false};
    std::atomic<bool> Block{false};   // every Send waits forever
    std::atomic<int> OpenHandles{0};

    net::EchoHandle Open() override
    {
        // A refused open counts no handle, and the caller finds EPERM as the last error.
        if (RefuseOpen) {
            net::SetLastError(EPERM);
            return net::kInvalidEchoHandle;
        }
        return ++OpenHandles;
    }
    void Close(net::EchoHandle) override { --OpenHandles; }

    uint32_t Send(net::EchoHandle, uint32_t destination, const void* request, uint16_t size,
                  const net::EchoOptions& options, void* reply, uint32_t replySize,
                  uint32_t timeoutMs) override
    {
        // Tested before the lock is taken, so a blocked sender holds no mutex and its request is
        // not logged.
        if (Block) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        int rtt = kNoReply;
        {
            QMutexLocker lock(&mutex_);
            // The index is the number of earlier requests to this address, so it must be counted
            // before the new one is logged, under the same lock. With {120, kNoReply, 140} the
            // fourth request has index 3, which is clamped to 2 and answers 140 again.
            const int index = int(std::count_if(sent_.begin(), sent_.end(), [&](const SentRequest& r) {
                return r.Destination == destination;
            }));
            sent_.push_back({destination, QByteArray(static_cast<const char*>(request), size),
                             options.Ttl, replySize, timeoutMs});
            auto it = answers_.find(destination);
            // An address without a script stays at kNoReply. The empty test also keeps size() - 1
            // from wrapping around.
            if (it != answers_.end() && !it->second.empty())
                rtt = it->second[std::min<size_t>(size_t(index), it->second.size() - 1)];
        }
        if (rtt == kNoReply) {
            net::SetLastError(net::kIpReqTimedOut);
            return 0;
        }
        net::EchoReply record{};
        record.Address = destination;
        record.RoundTripTime = uint32_t(rtt);
        record.DataSize = size;
        // The reply buffer is untyped, so the record is copied in bytewise. It must have room for
        // the record; the payload is not copied back.
        std::memcpy(reply, &record, sizeof record);
        net::SetLastError(0);
        return 1;
    }

private:
    mutable QMutex mutex_;
    std::map<uint32_t, std::vector<int>> answers_;
    std::vector<SentRequest> sent_;
};

class Resolver {
public:
    Resolver()
    {
        net::InstallHostResolver([this](const QByteArray& name, net::HostEntry& entry) {
            return Resolve(name, entry);
        });
    }
    ~Resolver()
    {
        // The order matters: held lookups are let go first, or the wait below would not end, then
        // the fake is uninstalled, and the members are destroyed only after each call that entered
        // has left.
        Release();
        net::InstallHostResolver({});
        while (Calls.load() != Returned.load())   // a pool thread may still be inside
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Add(const QByteArray& name, uint32_t address, const QString& official = {})
    {
        QMutexLocker lock(&mutex_);
        names_[name] = {official.isEmpty() ? QString::fromUtf8(name) : official, address};
    }
    void Fail(const QByteArray& name, uint16_t code)
    {
        QMutexLocker lock(&mutex_);
        failures_[name] = code;
    }

    // Lookups wait until Release.
    void Hold()
    {
        QMutexLocker lock(&mutex_);
        held_ = true;
    }
    void Release()
    {
        QMutexLocker lock(&mutex_);
        held_ = false;
        released_.wakeAll();
    }

    // Calls rises on entry, before any hold, Finished once the answer is decided, and Returned
    // after the lock is released. A held lookup therefore shows in Calls but not yet in Finished.
    std::atomic<int> Calls{0};
    std::atomic<int> Finished{0};
    std::atomic<int> Returned{0};

private:
    uint16_t Resolve(const QByteArray& name, net::HostEntry& entry)
    {
        ++Calls;
        const uint16_t code = Answer(name, entry);
        ++Returned;
        return code;
    }

    uint16_t Answer(const QByteArray& name, net::HostEntry& entry)
    {
        QMutexLocker lock(&mutex_);
        // A loop, since a wait can wake without cause or find the resolver held again. The wait
        // gives up the mutex, which lets Release in.
        while (held_)
            released_.wait(&mutex_);
        uint16_t code = net::kHostNotFound;
        // A name in both tables fails. On failure the entry is left untouched.
        if (auto f = failures_.find(name); f != failures_.end()) {
            code = f->second;
        } else if (auto it = names_.find(name); it != names_.end()) {
            entry = it->second;
            code = 0;
        }
        ++Finished;
        return code;
    }

    QMutex mutex_;
    QWaitCondition released_;
    bool held_ = false;
    std::map<QByteArray, net::HostEntry> names_;
    std::map<QByteArray, uint16_t> failures_;
};

} // namespace fake
