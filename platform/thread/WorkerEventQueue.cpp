/*
 * Runs one thread's event loop: each pass sends posted events, fires due timers and, when asked to
 * wait, sleeps in poll on an eventfd until a wake-up is written to it or the nearest timer falls
 * due. wakeUp and interrupt touch only the eventfd and an atomic flag, so another thread may call
 * them. The timer list has no lock and belongs to the thread that runs processEvents.
 */
#include "platform/thread/WorkerEventQueue.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

int64_t nowMs()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

TWorkerEventQueue::TWorkerEventQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!wakeFd_)
        error_ = errno;
}

void TWorkerEventQueue::drainWakeUps()
{
    uint64_t count;
    // One read returns the eventfd's whole count and resets it to zero, so three wake-ups take one
    // read; the next read fails because the descriptor is non-blocking, which ends the loop.
    while (::read(wakeFd_.get(), &count, sizeof count) > 0) {}
}

bool TWorkerEventQueue::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted_ = false;
    emit awake();
    // Wake-ups are read before the posted events are sent: one posted
    // meanwhile leaves the descriptor readable, and the wait below returns.
    drainWakeUps();
    QCoreApplication::sendPostedEvents();
    bool handled = fireTimers();
    if (!(flags & QEventLoop::WaitForMoreEvents) || interrupted_ || handled)
        return handled;
    emit aboutToBlock();
    pollfd p{wakeFd_.get(), POLLIN, 0};
    // A signal ends poll with EINTR. The wait is worked out afresh on each try, so time already
    // slept is not added to the timer's delay.
    while (::poll(&p, 1, msToNextTimer()) < 0 && errno == EINTR) {}
    emit awake();
    drainWakeUps();
    QCoreApplication::sendPostedEvents();
    fireTimers();
    return true;
}

bool TWorkerEventQueue::fireTimers()
{
    bool fired = false;
    const int64_t now = nowMs();
    // A timer's event may register or remove timers: look each one up afresh.
    QList<int> due;
    for (const Timer& t : timers_)
        if (t.DueMs <= now)
            due << t.Id;
    for (int id : due) {
        const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.Id == id; });
        if (it == timers_.end())
            continue;
        // Set before the event is sent, because its handler may change the list and leave `it`
        // dangling. Counting from `now` avoids a burst after a delay: a 100 ms timer due at 1000
        // but served at 1030 is next due at 1130.
        it->DueMs = now + it->Interval;
        QObject* object = it->Object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        fired = true;
    }
    return fired;
}

// With no timer, -1 makes poll wait without limit. A timer due in 250 ms gives 250 and an overdue
// one 0, since a negative difference would also mean an endless wait.
int TWorkerEventQueue::msToNextTimer() const
{
    if (timers_.isEmpty())
        return -1;
    int64_t next = INT64_MAX;
    for (const Timer& t : timers_)
        next = std::min(next, t.DueMs);
    return int(std::clamp<int64_t>(next - nowMs(), 0, INT32_MAX));
}

void TWorkerEventQueue::registerSocketNotifier(QSocketNotifier*)
{
    qWarning("TWorkerEventQueue: socket notifiers are not served on this thread");
}

void TWorkerEventQueue::unregisterSocketNotifier(QSocketNotifier*) {}

void TWorkerEventQueue::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    timers_.append({timerId, interval, timerType, object, nowMs() + interval});
}

bool TWorkerEventQueue::unregisterTimer(int timerId)
{
    return timers_.removeIf([timerId](const Timer& t) { return t.Id == timerId; }) > 0;
}

bool TWorkerEventQueue::unregisterTimers(QObject* object)
{
    return timers_.removeIf([object](const Timer& t) { return t.Object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> TWorkerEventQueue::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const Timer& t : timers_)
        if (t.Object == object)
            list.append(TimerInfo(t.Id, int(t.Interval), t.Type));
    return list;
}

int TWorkerEventQueue::remainingTime(int timerId)
{
    for (const Timer& t : timers_)
        if (t.Id == timerId)
            return int(std::max<int64_t>(0, t.DueMs - nowMs()));
    return -1;
}

void TWorkerEventQueue::wakeUp()
{
    const uint64_t one = 1;
    if (wakeFd_)
        (void)!::write(wakeFd_.get(), &one, sizeof one);
}

void TWorkerEventQueue::interrupt()
{
    interrupted_ = true;
    wakeUp();
}

} // namespace platform
