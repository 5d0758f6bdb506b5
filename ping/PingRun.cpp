#include "ping/PingRun.h"

#include "ping/PingWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

namespace {
// Notes are delivered in slices this long, with the event loop served in
// between: a burst of thousands of writes then never holds the window.
constexpr int kDeliverSliceMs = 8;
// How often workers whose run() has returned are looked at again, until their
// thread has ended too.
constexpr int kEndingSweepMs = 5;
} // namespace

TPingRun::TStartHold::TStartHold(TPingRun& run) : Gate(run.Gate) { Gate->Start.Hold(); }

TPingRun::TStartHold::~TStartHold() { Gate->Start.Release(); }

TPingRun::TPingRun(QObject* parent) : QObject(parent)
{
    Gate->Mailbox.SetReceiver(this);
    EndingSweep.setInterval(kEndingSweepMs);
    connect(&EndingSweep, &QTimer::timeout, this, &TPingRun::DeleteEnded);
}

TPingRun::~TPingRun()
{
    // Workers may post after this: their notes stay in the mailbox, which
    // goes with the last of them.
    Gate->Mailbox.SetReceiver(nullptr);
    DeleteNotes(Pending);
    // Those still running, or not yet deleted, delete themselves once their
    // thread has ended, as they would without a run.
    for (const QPointer<TMyPingThread>& worker : Workers) {
        if (!worker)
            continue;
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        if (worker->isFinished())
            worker->deleteLater();
    }
}

TMyPingThread* TPingRun::StartWorker(std::shared_ptr<TRowAccess> row, int32_t pingCount, int32_t timeOut,
                                     std::function<void(TMyPingThread*)> onComplete)
{
    auto* worker = new TMyPingThread(Gate);
    Workers.emplace_back(worker);
    connect(worker, &TMyPingThread::PingUnavailable, this, &TPingRun::PingUnavailable, Qt::QueuedConnection);
    worker->SetRow(std::move(row));
    worker->PingCount = pingCount;
    worker->TimeOut = timeOut;
    worker->OnComplete = std::move(onComplete);
    worker->Resume();
    return worker;
}

bool TPingRun::event(QEvent* e)
{
    if (e->type() == TRunMailbox::kNotesWaiting) {
        DeliverNotes();
        return true;
    }
    return QObject::event(e);
}

void TPingRun::DeliverNotes()
{
    if (TRunNote* taken = Gate->Mailbox.TakeAll()) {
        (PendingLast ? PendingLast->Next : Pending) = taken;
        for (PendingLast = taken; PendingLast->Next; PendingLast = PendingLast->Next) {}
    }
    QElapsedTimer slice;
    slice.start();
    // A report may open a message box (a failed store), whose event loop
    // delivers further notes, or end the run's owner: each note leaves the
    // list before it is delivered, and this run is asked after each.
    const QPointer<TPingRun> self(this);
    while (Pending && slice.elapsed() < kDeliverSliceMs) {
        std::unique_ptr<TRunNote> note(Pending);
        Pending = note->Next;
        if (!Pending)
            PendingLast = nullptr;
        if (note->Ended)
            Ended(note->Ended);
        else
            note->Deliver();
        if (!self)
            return;
    }
    if (Pending)
        QCoreApplication::postEvent(this, new QEvent(TRunMailbox::kNotesWaiting));
}

void TPingRun::Ended(TMyPingThread* worker)
{
    // Looked at on the next sweep: its thread is most likely gone by then,
    // and one pass serves all that ended meanwhile.
    Ending.push_back(worker);
    if (!EndingSweep.isActive())
        EndingSweep.start();
}

void TPingRun::DeleteEnded()
{
    // A wait that has no time left only takes the worker's lock, which its
    // thread holds for a few instructions at its end; deleting one whose
    // thread has not quite ended would wait for that thread to be scheduled
    // again. (isFinished is true already while the thread is ending.)
    std::erase_if(Ending, [](TMyPingThread* worker) {
        if (!worker->wait(QDeadlineTimer(0)))
            return false;
        delete worker;
        return true;
    });
    if (Ending.empty())
        EndingSweep.stop();
}
