#pragma once
// The event dispatcher of a worker's thread, made by the thread that starts
// the worker. Qt makes a thread's dispatcher on the new thread itself and
// aborts the process when it finds no descriptor for its wake-up; made here,
// the lack is known before the thread exists, and the worker can say so in
// its row. It serves what a worker needs: posted events (the lookup's
// completion, deferred deletes), timers, and wake-ups from other threads.
// Socket notifiers are not served.
#include <QAbstractEventDispatcher>
#include <QList>
#include <atomic>
#include <cstdint>

class TWorkerEventQueue : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    TWorkerEventQueue();
    ~TWorkerEventQueue() override;

    // False when the wake-up descriptor could not be made; errno tells why.
    bool Valid() const { return wakeFd_ >= 0; }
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

    int wakeFd_ = -1;
    int error_ = 0;
    std::atomic<bool> interrupted_{false};
    QList<Timer> timers_;
};
