#include "platform/net/AsyncHostLookup.h"

#include "platform/net/LastError.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <unordered_map>

namespace platform::net {

namespace {

// Every lookup gets a thread of its own at once: behind a resolver that never
// answers, a lookup waiting for a free thread would add one resolver timeout
// per round. Idle threads serve the next lookups, and leave after a while.
constexpr auto kIdleLinger = std::chrono::seconds(10);
// The resolver's deepest path (NSS modules, DNS over TCP) stays far below this.
constexpr size_t kThreadStack = 256 * 1024;

extern "C" void* serveThread(void* pool);

struct Request {
    QObject* Receiver;
    QByteArray Name;
};

class LookupPool {
public:
    uint32_t Start(QObject* receiver, QByteArray name)
    {
        std::lock_guard lock(mutex_);
        uint32_t handle;
        do
            handle = ++lastHandle_;
        while (handle == 0 || active_.count(handle));
        active_.emplace(handle, Request{receiver, std::move(name)});
        queue_.push_back(handle);
        // Each idle thread takes one queued lookup, also one that has not
        // woken (or started) yet: compare with the queue, not with zero, or
        // lookups queue up behind one slow resolver call.
        if (queue_.size() > size_t(idle_)) {
            if (startThread()) {
                ++threads_;
                ++idle_;
            } else if (threads_ == 0) { // nobody would ever serve it
                active_.erase(handle);
                queue_.pop_back();
                SetLastError(kNoBuffers);
                return 0;
            }
            // Else the system has no thread to spare: it waits for a busy one.
        }
        wake_.notify_one();
        return handle;
    }

    // The body of every pool thread.
    void Serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!wake_.wait_for(lock, kIdleLinger, [this] { return !queue_.empty(); })) {
                --idle_;
                --threads_;
                return;
            }
            --idle_;
            const uint32_t handle = queue_.front();
            queue_.pop_front();
            ServeOne(handle, lock);
            ++idle_;
        }
    }

    bool Cancel(uint32_t handle)
    {
        std::lock_guard lock(mutex_);
        if (active_.erase(handle) == 0) {
            SetLastError(kInvalidArgument);
            return false;
        }
        return true;
    }

private:
    // A thread counts as idle from its start (Start counts it) until it
    // takes a lookup, and again once it is done with it.
    bool startThread()
    {
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0)
            return false;
        ::pthread_attr_setstacksize(&attr, kThreadStack);
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const bool started = ::pthread_create(&thread, &attr, &serveThread, this) == 0;
        ::pthread_attr_destroy(&attr);
        return started;
    }

    void ServeOne(uint32_t handle, std::unique_lock<std::mutex>& lock)
    {
        auto it = active_.find(handle);
        if (it == active_.end())
            return; // cancelled while queued
        const QByteArray name = it->second.Name;
        lock.unlock();
        HostEntry entry;
        const uint16_t error = Resolve(name, entry);
        lock.lock();
        it = active_.find(handle);
        if (it == active_.end())
            return; // cancelled while resolving
        // Posted under the lock: a receiver that cancels first is never
        // posted to afterwards, and one that could not cancel finds the
        // event already queued, where its destruction discards it.
        QCoreApplication::postEvent(it->second.Receiver, new HostLookupEvent(handle, uint32_t(error) << 16, entry));
        active_.erase(it);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<uint32_t> queue_;
    std::unordered_map<uint32_t, Request> active_;
    uint32_t lastHandle_ = 0;
    int threads_ = 0;
    int idle_ = 0;
};

void* serveThread(void* pool)
{
    static_cast<LookupPool*>(pool)->Serve();
    return nullptr;
}

LookupPool& pool()
{
    // Never destroyed: its threads may still be inside the resolver when the
    // process exits.
    static LookupPool* instance = new LookupPool;
    return *instance;
}

} // namespace

uint32_t StartHostLookup(QObject* receiver, const QString& name)
{
    if (!receiver) {
        SetLastError(kInvalidArgument);
        return 0;
    }
    return pool().Start(receiver, name.toUtf8());
}

bool CancelHostLookup(uint32_t handle) { return pool().Cancel(handle); }

} // namespace platform::net
