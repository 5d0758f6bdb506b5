#pragma once
// Measuring every server row of a table at once, without a window: one worker
// per row, started together behind a hold, each reporting once. The command
// line's run uses it; it needs an event loop on the thread that owns the table.
#include "ping/PingRun.h"

#include <QObject>
#include <memory>

class TServerGridModel;

class TMeasurement : public QObject {
    Q_OBJECT
public:
    TMeasurement(TServerGridModel& table, int serverCount, int pings, int timeout, QObject* parent = nullptr);

    // Starts a worker for rows 1..serverCount; they begin measuring together
    // once the last has started.
    void Start();
    int Reported() const { return reported_; }
    int LiveWorkers() const { return run_.LiveCount(); }

signals:
    void RowReported(int reported, int total);
    void Finished();
    // Once per run: no ICMP socket, or a worker that could not start.
    void Unavailable(const QString& cause);

private:
    TServerGridModel& table_;
    int serverCount_;
    int pings_;
    int timeout_;
    int reported_ = 0;
    TPingRun run_;
};
