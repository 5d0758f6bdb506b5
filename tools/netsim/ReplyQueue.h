#pragma once
// Packets waiting for their send time: a min-heap of deadlines driving one
// absolute CLOCK_MONOTONIC timerfd, so delays keep nanosecond resolution.
#include "Packets.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace netsim {

int64_t monotonicNowNs();

class ReplyQueue {
public:
    // The timer fires spinNs before a deadline and the rest is waited out
    // by polling the clock: waking from a timer costs tens of microseconds
    // on a virtual machine, more than the precision we want.
    explicit ReplyQueue(int64_t spinNs = 0);
    ~ReplyQueue();
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    int fd() const { return fd_; }
    std::size_t size() const { return heap_.size(); }

    // How late packets left compared with their deadlines.
    struct Lateness {
        uint64_t count = 0;
        int64_t totalNs = 0;
        int64_t maxNs = 0;
        uint64_t overOneMs = 0;
    };
    const Lateness& lateness() const { return lateness_; }

    // Packets with equal deadlines leave in the order they were pushed.
    void push(int64_t deadlineNs, Packet packet);

    // Hands every packet that is due to send(), then re-arms the timer.
    // While it spins for a deadline it calls idle() to take in new requests.
    void flushDue(const std::function<void(const Packet&)>& send,
                  const std::function<void()>& idle = {});

private:
    struct Entry {
        int64_t deadline;
        uint64_t order;
        Packet packet;
        bool operator>(const Entry& o) const
        {
            return deadline != o.deadline ? deadline > o.deadline : order > o.order;
        }
    };
    void arm();

    int fd_ = -1;
    int64_t spinNs_ = 0;
    uint64_t nextOrder_ = 0;
    int64_t armedFor_ = -1;
    Lateness lateness_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
};

} // namespace netsim
