#pragma once
// TPingRun: the workers of one optimization run. It holds them at their start
// while its owner is still starting more, delivers their cell writes and
// reports on its own thread, counts those not yet deleted, and tells its
// owner once when no ICMP socket can be opened. Create and use it on
// the thread that owns the rows; its workers may outlive it (one blocked in a
// receive when the window closes), so what they share with it is kept apart.
#include "ping/RunMailbox.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TMyPingThread;

// What a run shares with its workers: the start hold, the mailbox, the live
// count and whether the missing ICMP socket has been told already.
class TRunGate {
public:
    void Hold();
    void Release();
    void WaitWhileHeld();

    void Enter() { ++Live; }
    void Leave() { --Live; }
    int LiveCount() const { return Live.load(); }

    // True for the first caller only: of a missing ICMP socket, of a worker
    // that could not start.
    bool FirstUnavailable() { return !UnavailableTold.exchange(true); }
    bool FirstNotStarted() { return !NotStartedTold.exchange(true); }

    TRunMailbox Mailbox;

private:
    std::mutex Mutex;
    std::condition_variable Opened;
    int Holds = 0;
    std::atomic<int> Live{0};
    std::atomic<bool> UnavailableTold{false};
    std::atomic<bool> NotStartedTold{false};
};

class TPingRun : public QObject {
    Q_OBJECT
public:
    explicit TPingRun(QObject* parent = nullptr);
    ~TPingRun() override;

    // While one is held, the run's workers that start wait at the top of their
    // thread until it is released: they then begin measuring together, and
    // their setup does not compete with the thread that starts them. It may
    // outlive the run.
    class TStartHold {
    public:
        explicit TStartHold(TPingRun& run);
        ~TStartHold();
        TStartHold(const TStartHold&) = delete;
        TStartHold& operator=(const TStartHold&) = delete;

    private:
        std::shared_ptr<TRunGate> Gate;
    };

    // The run's workers not yet deleted.
    int LiveCount() const { return Gate->LiveCount(); }

signals:
    // On the run's thread, once when no ICMP socket can be opened and once
    // when a worker cannot start: the cause (and how to allow what can be
    // allowed), in plain words.
    void PingUnavailable(const QString& cause);

protected:
    bool event(QEvent* e) override;

private:
    friend class TMyPingThread;   // joins the gate and the workers, posts its notes, forwards its notice
    void DeliverNotes();
    void Ended(TMyPingThread* worker);
    void DeleteEnded();

    // Workers are deleted here, on this thread, once their thread has ended.
    // A queued deleteLater per worker made each of thousands of threads take
    // this thread's event-queue lock as it finished, and the deletion waited
    // for any that had not quite left.
    std::vector<QPointer<TMyPingThread>> Workers;   // all of this run's
    std::vector<TMyPingThread*> Ending;             // run() returned, thread maybe not yet gone
    QTimer EndingSweep;

    std::shared_ptr<TRunGate> Gate = std::make_shared<TRunGate>();
    // Notes taken from the mailbox and not yet delivered, oldest first.
    TRunNote* Pending = nullptr;
    TRunNote* PendingLast = nullptr;
};
