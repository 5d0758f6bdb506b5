/*
 * Holds packets until their deadlines and hands them to the caller's send function. The caller
 * polls the timerfd and runs flushDue after it fires and after pushing, because push leaves the
 * timer alone and arm runs at the end of flushDue.
 */
#include "ReplyQueue.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <time.h>

namespace netsim {

int64_t monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

ReplyQueue::ReplyQueue(int64_t spinNs)
    : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)), spinNs_(spinNs)
{
    if (fd_ < 0)
        throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
}

ReplyQueue::~ReplyQueue()
{
    close(fd_);
}

void ReplyQueue::push(int64_t deadlineNs, Packet packet)
{
    heap_.push(Entry{deadlineNs, nextOrder_++, std::move(packet)});
}

void ReplyQueue::flushDue(const std::function<void(const Packet&)>& send,
                          const std::function<void()>& idle)
{
    uint64_t expirations;
    // Reading clears the timer's readable state; otherwise the next poll would return at once. The
    // descriptor is non-blocking, so the loop ends when nothing is left.
    while (read(fd_, &expirations, sizeof expirations) > 0) {
    }
    for (;;) {
        int64_t now = monotonicNowNs();
        while (!heap_.empty() && heap_.top().deadline <= now) {
            send(heap_.top().packet);
            // Taken after send, so lateness includes the time spent sending.
            now = monotonicNowNs();
            const int64_t late = now - heap_.top().deadline;
            ++lateness_.count;
            lateness_.totalNs += late;
            lateness_.maxNs = std::max(lateness_.maxNs, late);
            lateness_.overOneMs += late > 1'000'000;
            heap_.pop();
        }
        // Inside the spin window the loop goes on polling: with spinNs_ at 50,000, a deadline
        // 30,000 ns off is waited out here.
        if (heap_.empty() || heap_.top().deadline - now > spinNs_)
            break;
        if (idle)
            idle();
    }
    arm();
}

void ReplyQueue::arm()
{
    // Zero disarms the timer, so a pending deadline is clamped to at least 1.
    const int64_t next = heap_.empty() ? 0 : std::max<int64_t>(heap_.top().deadline - spinNs_, 1);
    if (next == armedFor_)
        return;
    itimerspec spec{};
    if (next > 0) {
        spec.it_value.tv_sec = next / 1'000'000'000;
        spec.it_value.tv_nsec = next % 1'000'000'000;
    }
    // An absolute time already in the past fires at once, so nothing is missed.
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    armedFor_ = next;
}

} // namespace netsim
