#pragma once
// The event dispatcher of a thread, made by the thread that starts it: our
// stand-in for a Windows thread's message queue. Qt makes a thread's
// dispatcher on the new thread itself and aborts the process when it finds no
// descriptor for its wake-up; made beforehand, the lack is known before the
// thread exists, and its starter can say so. It serves posted events (a
// lookup's completion, deferred deletes), timers, and wake-ups from other
// threads. Socket notifiers are not served.
#include "platform/core/UniqueFd.h"

#include <QAbstractEventDispatcher>
#include <QList>
#include <atomic>
#include <cstdint>

namespace platform {

class TWorkerEventQueue : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    TWorkerEventQueue();

    // False when the wake-up descriptor could not be made; errno tells why.
    bool Valid() const { return bool(wakeFd_); }
    int Error() const { return error_; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    struct Timer {
        int Id;
        qint64 Interval;
        Qt::TimerType Type;
        QObject* Object;
        int64_t DueMs;
    };
    void drainWakeUps();
    bool fireTimers();
    int msToNextTimer() const;

    UniqueFd wakeFd_;
    int error_ = 0;
    std::atomic<bool> interrupted_{false};
    QList<Timer> timers_;
};

} // namespace platform
