#pragma once
// TPingRun: the workers of one optimization run. It starts them, holds them
// at their start while its owner is still starting more, delivers their cell
// writes and reports on its own thread, counts those not yet deleted, and
// tells its owner once when no ICMP socket can be opened. Create and use it
// on the thread that owns the rows; its workers may outlive it (one blocked
// in a receive when the window closes), so what they share with it is kept
// apart (ping/RunGate.h).
#include "ping/RowAccess.h"
#include "ping/RunGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TMyPingThread;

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

    // Starts a worker for the row: pingCount echo requests of at most timeOut
    // ms each, one after another, the samples and the average written into
    // the row, then onComplete called once on this thread (also when the row
    // could not be measured). The run deletes the worker once its thread has
    // ended; one that could not start marks its row, reports and deletes
    // itself. Either happens when this thread next serves its events.
    TMyPingThread* StartWorker(std::shared_ptr<TRowAccess> row, int32_t pingCount, int32_t timeOut,
                               std::function<void(TMyPingThread*)> onComplete);

    // The run's workers not yet deleted.
    int LiveCount() const { return Gate->Live.Count(); }

signals:
    // On the run's thread, once when no ICMP socket can be opened and once
    // when a worker cannot start: the cause (and how to allow what can be
    // allowed), in plain words.
    void PingUnavailable(const QString& cause);

protected:
    bool event(QEvent* e) override;

private:
    void DeliverNotes();
    void Ended(TMyPingThread* worker);
    void DeleteEnded();

    // Workers are deleted here, on this thread, once their thread has ended.
    // A queued deleteLater per worker made each of thousands of threads take
    // this thread's event-queue lock as it finished, and the deletion waited
    // for any that had not quite left.
    std::vector<QPointer<TMyPingThread>> Workers; // all of this run's
    std::vector<TMyPingThread*> Ending;           // run() returned, thread maybe not yet gone
    QTimer EndingSweep;

    std::shared_ptr<TRunGate> Gate = std::make_shared<TRunGate>();
    // Notes taken from the mailbox and not yet delivered, oldest first.
    TRunNote* Pending = nullptr;
    TRunNote* PendingLast = nullptr;
};
