#pragma once
// Ping workers run as the main window runs them, for tests and benchmarks:
// one recording row per server, all started under the run's start hold, and
// a wait until each has reported and been deleted. Every write and report
// is logged with the thread it ran on. Use it on the thread that owns it.
#include "ping/PingRun.h"
#include "ping/PingWorker.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

struct RowEvent {
    int Row;
    int Column;   // -1: the report
    QString Text;
    QThread* Thread;
};

class RecordingRow : public TRowAccess {
public:
    RecordingRow(QObject* owner, int index, const QString& server, int columns,
                 std::vector<RowEvent>* log)
        : owner_(owner), index_(index), log_(log)
    {
        for (int c = 0; c < columns; ++c)
            cells_ << (c == 0 ? server : QStringLiteral("..."));
    }

    TRowCell Read(int column) const override { return TRowCell::Of(cells_.value(column)); }
    void Write(int column, const TRowCell& cell) override
    {
        cells_[column] = cell.Shown();
        log_->push_back({index_, column, cells_[column], QThread::currentThread()});
    }
    QObject* Owner() const override { return owner_.data(); }

    void Report() { log_->push_back({index_, -1, {}, QThread::currentThread()}); }
    QStringList Cells() const { return cells_; }

private:
    QPointer<QObject> owner_;
    int index_;
    std::vector<RowEvent>* log_;
    QStringList cells_;
};

class WorkerRun {
public:
    WorkerRun()
    {
        QObject::connect(Run_.get(), &TPingRun::PingUnavailable, &Watch,
                         [this](const QString& cause) { Unavailable << cause; });
    }

    // One worker per server, each on a row of PingCount + 2 cells; returns
    // as soon as all are started.
    void Start(const QStringList& servers, int pingCount, int timeOut = 2000)
    {
        Clock.start();
        const TPingRun::TStartHold together(*Run_);
        for (const QString& server : servers) {
            const int index = int(Rows.size());
            auto row = std::make_shared<RecordingRow>(Owner.get(), index, server, pingCount + 2, &Log);
            Rows.push_back(row);
            ReportedAtMs.push_back(-1);
            TMyPingThread* worker = Run_->StartWorker(row, pingCount, timeOut, [this, row, index](TMyPingThread*) {
                row->Report();
                ReportedAtMs[size_t(index)] = Clock.elapsed();
                CheckDone();
            });
            ++Started;
            QObject::connect(worker, &QObject::destroyed, &Watch, [this] {
                ++Deleted;
                CheckDone();
            });
        }
    }

    // Serves this thread's events until every worker is deleted and, while
    // the owner lives, every row has reported. False after timeoutMs.
    bool Wait(int timeoutMs = 30000)
    {
        if (Done())
            return true;
        QEventLoop loop;
        Waiting = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        Waiting = nullptr;
        return Done();
    }

    // Start, then Wait.
    bool Measure(const QStringList& servers, int pingCount, int timeOut = 2000)
    {
        Start(servers, pingCount, timeOut);
        return Wait();
    }

    int Reports() const
    {
        return int(std::count_if(Log.begin(), Log.end(), [](const RowEvent& e) { return e.Column < 0; }));
    }

    TPingRun& Run() { return *Run_; }

    // Destroy the object the rows name as their owner, or the run, as the
    // main window's end destroys both: the workers go on to their end.
    void DropOwner() { Owner.reset(); }
    void DropRun() { Run_.reset(); }

    std::vector<RowEvent> Log;
    std::vector<std::shared_ptr<RecordingRow>> Rows;
    std::vector<qint64> ReportedAtMs;   // per row: ms from Start to its report, -1 before
    QStringList Unavailable;            // the run's notices that no ICMP socket opens

private:
    bool Done() const { return Deleted == Started && (!Owner || Reports() == int(Rows.size())); }
    void CheckDone()
    {
        if (Waiting && Done())
            Waiting->quit();
    }

    QObject Watch;   // receives what must still arrive once the run and owner are gone
    std::unique_ptr<TPingRun> Run_ = std::make_unique<TPingRun>();
    std::unique_ptr<QObject> Owner = std::make_unique<QObject>();
    int Started = 0;
    int Deleted = 0;
    QElapsedTimer Clock;
    QEventLoop* Waiting = nullptr;
};
