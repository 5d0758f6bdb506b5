#pragma once
// TMyPingThread: measures one server row. It resolves the server, pings it
// PingCount times in sequence, writes each sample and then the average into
// its row, and reports once. Its cell writes and its report go through its
// run's mailbox to the run's thread, where they are carried out in the
// worker's order, and go nowhere once the run or the row's owner is gone. Its
// run (TPingRun::StartWorker) makes and starts it, and deletes it once its
// thread has ended.
#include "ping/RowAccess.h"
#include "ping/RunGate.h"

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TICMP;
class TPing;
namespace platform {
class TWorkerEventQueue;
}

class TMyPingThread : public QThread {
    Q_OBJECT
public:
    // Made by TPingRun::StartWorker, suspended: nothing runs before Resume.
    // It waits at its run's start gate, counts among its live workers, posts
    // to its mailbox and emits each once-per-run notice only if it is the first.
    explicit TMyPingThread(std::shared_ptr<TRunGate> gate);
    ~TMyPingThread() override;

    // On the owner's thread, before Resume: takes the row and reads its server text.
    void SetRow(std::shared_ptr<TRowAccess> row);

    int32_t PingCount = 0;
    int32_t TimeOut = 0; // ms, the run's: whoever starts the worker sets it
    // Set before Resume; called on the row owner's thread.
    std::function<void(TMyPingThread*)> OnComplete;

    // On the owner's thread: readies the row's notes and the report, then starts.
    void Resume();
    void Terminate();
    bool Terminated() const { return Terminated_.load(); }

signals:
    // Once per run and cause (forwarded to TPingRun::PingUnavailable), else
    // once per worker: no ICMP socket, or no thread.
    void PingUnavailable(const QString& cause);

protected:
    void run() override; // Execute

private:
    void NotStarted(const QString& cause);
    void HandleLookupDone(TPing* sender, uint16_t error);
    void HandleEchoReply(TICMP* sender, int32_t replies);
    void SendPing();
    void FinishWith(rowmarks::TMark mark);
    void ReportComplete();
    TRunNote* TakeNote();
    // A cell's mark, or (number >= 0) its milliseconds.
    void WriteCell(int column, rowmarks::TMark mark, int64_t number = -1);
    void WriteNumber(int column, int64_t number);

    std::shared_ptr<TRunGate> Gate;
    std::shared_ptr<TRowAccess> Row;
    QString ServerText;
    std::unique_ptr<TPing> PingComponent;
    std::unique_ptr<platform::TWorkerEventQueue> UnstartedQueue; // a thread that never began leaves it here
    std::vector<std::unique_ptr<TRunNote>> SpareNotes;           // one per cell the worker writes
    std::unique_ptr<TRunNote> ReportNote;
    std::unique_ptr<TRunNote> EndNote;
    std::vector<int64_t> Samples; // the value of each sample cell written
    std::atomic<bool> Terminated_{false};
    bool Resumed = false;
};
