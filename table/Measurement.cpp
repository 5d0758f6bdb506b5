#include "table/Measurement.h"

#include "table/ServerGridModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {
// Starting a thread costs about a tenth of a millisecond here: a long list is
// started in slices this long, with the event loop served in between.
constexpr int kStartSliceMs = 15;
} // namespace

TMeasurement::TMeasurement(TServerGridModel& table, int serverCount, int pings, int timeout, QObject* parent)
    : QObject(parent), table_(table), serverCount_(serverCount), pings_(pings), timeout_(timeout)
{
    connect(&run_, &TPingRun::PingUnavailable, this, &TMeasurement::Unavailable);
}

void TMeasurement::Start()
{
    if (serverCount_ == 0) {
        emit Finished();
        return;
    }
    startSlice(1, std::make_shared<TPingRun::TStartHold>(run_));
}

void TMeasurement::startSlice(int first, std::shared_ptr<TPingRun::TStartHold> together)
{
    // The workers wait at the hold until the last one has started, and then
    // all measure at once.
    QElapsedTimer slice;
    slice.start();
    const auto reported = [self = QPointer<TMeasurement>(this)](TMyPingThread*) {
        if (!self)
            return;
        emit self->RowReported(++self->reported_, self->serverCount_);
        if (self->reported_ == self->serverCount_)
            emit self->Finished();
    };
    int row = first;
    for (; row <= serverCount_ && !stopped_ && slice.elapsed() < kStartSliceMs; ++row)
        run_.StartWorker(table_.RowAccess(row), pings_, timeout_, reported);
    if (row <= serverCount_ && !stopped_)
        QTimer::singleShot(0, this, [this, row, together] { startSlice(row, together); });
}
