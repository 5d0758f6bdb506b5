/*
 * Gives each server row its own worker and counts their completions, the last of which raises
 * Finished.
 */
#include "main/Measurement.h"

#include "main/ServerGridModel.h"
#include "ping/PingWorker.h"

TMeasurement::TMeasurement(TServerGridModel& table, int serverCount, int pings, int timeout, QObject* parent)
    : QObject(parent), table_(table), serverCount_(serverCount), pings_(pings), timeout_(timeout)
{
    connect(&run_, &TPingRun::PingUnavailable, this, &TMeasurement::Unavailable);
}

void TMeasurement::Start()
{
    // With no rows, no worker would ever report, so the end is announced here.
    if (serverCount_ == 0) {
        emit Finished();
        return;
    }
    // Declared outside the loop so that it outlives the last Resume.
    TPingRun::TStartHold together(run_);
    for (int row = 1; row <= serverCount_; ++row) {
        auto* worker = new TMyPingThread(&run_); // deletes itself when its thread ends
        worker->SetRow(table_.RowAccess(row));
        worker->PingCount = pings_;
        worker->TimeOut = timeout_;
        worker->OnComplete = [this](TMyPingThread*) {
            // Three rows give 1/3, 2/3, 3/3, then Finished.
            emit RowReported(++reported_, serverCount_);
            if (reported_ == serverCount_)
                emit Finished();
        };
        worker->Resume();
    }
}
