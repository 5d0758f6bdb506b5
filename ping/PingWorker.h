#pragma once
// TMyPingThread: measures one server row. It resolves the server, pings it
// PingCount times in sequence, writes each sample and then the average into
// its row, and reports once. Its cell writes and its report are queued to the
// row's owner, so they run on the owner's thread in the worker's order, and
// go nowhere once the owner is destroyed. It deletes itself when its thread
// ends.
#include "ping/PingRun.h"
#include "ping/RowAccess.h"
#include "ping/RowMarks.h"
#include "prefs/SettingsTable.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class TICMP;
class TPing;
class TWorkerEventQueue;

class TMyPingThread : public QThread {
    Q_OBJECT
public:
    // Created suspended: nothing runs before Resume. A worker of a run waits at
    // the run's start hold, counts in its LiveCount and tells it when no ICMP
    // socket can be opened; one without a run does none of that.
    explicit TMyPingThread(TPingRun* run = nullptr);
    ~TMyPingThread() override;

    // On the owner's thread, before Resume: takes the row and reads its server text.
    void SetRow(std::shared_ptr<TRowAccess> row);

    int32_t PingCount = 0;
    int32_t TimeOut = prefs::kTimeOut.Default;
    // Set before Resume; called on the row owner's thread.
    std::function<void(TMyPingThread*)> OnComplete;

    // On the owner's thread: connects the row and the report, then starts.
    void Resume();
    void Terminate();
    bool Terminated() const { return Terminated_.load(); }

    // Cell texts for rows that could not be measured (ping/RowMarks.h).
    static inline const QString& kUnknownHost = rowmarks::kUnknownHost;
    static inline const QString& kNoIcmp = rowmarks::kNoIcmp;
    static inline const QString& kNoLookup = rowmarks::kNoLookup;
    static inline const QString& kBadAddress = rowmarks::kBadAddress;
    static inline const QString& kNoDns = rowmarks::kNoDns;
    static inline const QString& kNoThread = rowmarks::kNoThread;

signals:
    // Emitted on the worker's thread; Resume queues them to the row's owner.
    void CellWritten(int column, const QString& text);
    void Completed();
    // Once per run and cause (forwarded to TPingRun::PingUnavailable), else
    // once per worker: no ICMP socket, or no thread.
    void PingUnavailable(const QString& cause);

protected:
    void run() override;   // Execute

private:
    void NotStarted(const QString& cause);
    void HandleLookupDone(TPing* sender, uint16_t error);
    void HandleEchoReply(TICMP* sender, int32_t error);
    void SendPing();
    void FinishWith(const QString& mark);
    void ReportComplete();
    void WriteCell(int column, const QString& text);

    std::shared_ptr<TRunGate> Gate;   // null without a run
    std::shared_ptr<TRowAccess> Row;
    QString ServerText;
    std::unique_ptr<TPing> PingComponent;
    std::unique_ptr<TWorkerEventQueue> UnstartedQueue;   // a thread that never began leaves it here
    QStringList Samples;
    std::atomic<bool> Terminated_{false};
    bool Resumed = false;
};
