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
}

void TRunGate::Hold()
{
    std::lock_guard lock(Mutex);
    ++Holds;
}

void TRunGate::Release()
{
    {
        std::lock_guard lock(Mutex);
        --Holds;
    }
    // One waiter is woken here, and each woken one wakes two more: waking
    // thousands of threads in one call cost the releasing thread (the
    // window's) most of a second on a virtual machine.
    Opened.notify_one();
}

void TRunGate::WaitWhileHeld()
{
    std::unique_lock lock(Mutex);
    Opened.wait(lock, [this] { return Holds == 0; });
    lock.unlock();
    Opened.notify_one();
    Opened.notify_one();
}

TPingRun::TStartHold::TStartHold(TPingRun& run) : Gate(run.Gate)
{
    Gate->Hold();
}

TPingRun::TStartHold::~TStartHold()
{
    Gate->Release();
}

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
        for (PendingLast = taken; PendingLast->Next; PendingLast = PendingLast->Next) {
        }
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
