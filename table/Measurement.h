#pragma once
// Measuring every server row of a table at once: one worker per row, started
// in short slices with the event loop served between them, held until the
// last has started so that all measure together, each reporting once. The
// window's Optimize and the command line's run both use it; it needs an
// event loop on the thread that owns the table.
#include "ping/PingRun.h"

#include <QObject>
#include <memory>

class TServerGridModel;

class TMeasurement : public QObject {
    Q_OBJECT
public:
    TMeasurement(TServerGridModel& table, int serverCount, int pings, int timeout, QObject* parent = nullptr);

    // Starts workers for rows 1..serverCount.
    void Start();
    // No more workers are started (the window is closing); those started go on.
    void StopStarting() { stopped_ = true; }
    int Reported() const { return reported_; }
    int LiveWorkers() const { return run_.LiveCount(); }

signals:
    void RowReported(int reported, int total);
    void Finished();
    // Once per run: no ICMP socket, or a worker that could not start.
    void Unavailable(const QString& cause);

private:
    void startSlice(int first, std::shared_ptr<TPingRun::TStartHold> together);

    TServerGridModel& table_;
    int serverCount_;
    int pings_;
    int timeout_;
    int reported_ = 0;
    bool stopped_ = false;
    TPingRun run_;
};
