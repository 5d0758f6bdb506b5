#pragma once
// TPingRun: the workers of one optimization run. It holds them at their start
// while its owner is still starting more, counts those not yet deleted, and
// tells its owner once when no ICMP socket can be opened. Create and use it on
// the thread that owns the rows; its workers may outlive it (one blocked in a
// receive when the window closes), so what they share with it is kept apart.
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class TMyPingThread;

// What a run shares with its workers: the start hold, the live count and
// whether the missing ICMP socket has been told already.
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
    explicit TPingRun(QObject* parent = nullptr) : QObject(parent) {}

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

private:
    friend class TMyPingThread;   // joins the gate and forwards its notice
    std::shared_ptr<TRunGate> Gate = std::make_shared<TRunGate>();
};
