#include "ping/PingWorker.h"

#include "ping/PingComponent.h"
#include "ping/RowMarks.h"
#include "platform/core/ThreadPriority.h"
#include "platform/net/EchoService.h"
#include "platform/net/LastError.h"
#include "platform/thread/WorkerEventQueue.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QPointer>
#include <cstring>

namespace {
// A worker's thread holds an event loop, one socket and little else; a
// small stack is also one that glibc keeps for the next thread (it keeps
// 40 MB of them), and starting a thread then costs half as much.
constexpr uint kWorkerStackSize = 128 * 1024;
} // namespace

TMyPingThread::TMyPingThread(std::shared_ptr<TRunGate> gate) : Gate(std::move(gate))
{
    setStackSize(kWorkerStackSize);
    Gate->Live.Enter();
}

TMyPingThread::~TMyPingThread()
{
    wait(); // returns at once unless the thread is just leaving run()
    Gate->Live.Leave();
}

void TMyPingThread::SetRow(std::shared_ptr<TRowAccess> row)
{
    Row = std::move(row);
    ServerText = Row ? Row->Read(0).Shown() : QString();
}

void TMyPingThread::Resume()
{
    if (Resumed)
        return;
    Resumed = true;
    // Every note the worker will post is made here, on the row owner's
    // thread: the worker's thread allocates nothing to send a write, and the
    // owner's thread frees what it allocated.
    for (int32_t i = 0; i <= PingCount; ++i) {
        auto note = std::make_unique<TRunNote>();
        note->Row = Row;
        SpareNotes.push_back(std::move(note));
    }
    Samples.reserve(size_t(std::max(PingCount, 0)));
    EndNote = std::make_unique<TRunNote>();
    EndNote->Ended = this;
    ReportNote = std::make_unique<TRunNote>();
    ReportNote->Row = Row;
    ReportNote->Report = [report = OnComplete, self = QPointer<TMyPingThread>(this)] {
        if (report)
            report(self.data());
    };
    // What the thread needs is taken here, before it exists: a thread that
    // cannot get it never starts, and its row says so.
    auto* queue = new platform::TWorkerEventQueue;
    if (!queue->Valid()) {
        const int error = queue->Error();
        delete queue;
        NotStarted(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    setEventDispatcher(queue); // the thread's own from here on
    start();
    // QThread::start only warns when the system refuses the thread. Qt
    // deletes a thread's dispatcher when the thread ends, so one that never
    // began leaves it to us.
    if (!isRunning() && !isFinished()) {
        UnstartedQueue.reset(queue);
        NotStarted(QStringLiteral("the system refused another thread (a limit on the user's "
                                  "processes and threads, ulimit -u, or on memory)"));
    }
}

void TMyPingThread::NotStarted(const QString& cause)
{
    if (Gate->NotStartedNotice.First())
        emit PingUnavailable(QStringLiteral("Ferrolan could not start a measuring thread for every "
                                            "server: %1. The servers it could not measure are "
                                            "marked \"%2\" and keep their place in the list.")
                                 .arg(cause, rowmarks::kNoThread));
    WriteCell(PingCount + 1, rowmarks::TMark::NoThread);
    ReportComplete();
    deleteLater(); // its thread never ran, so nothing else would
}

void TMyPingThread::Terminate()
{
    Terminated_ = true;
    if (QAbstractEventDispatcher* dispatcher = eventDispatcher())
        dispatcher->wakeUp();
}

void TMyPingThread::run()
{
    // The samples are the kernel's times of sending and receiving, so a
    // worker that waits for the processor changes none of them; with
    // thousands of workers the window would otherwise wait behind them all.
    platform::LowerCurrentThreadPriority();
    // The last thing the thread does: tell the run that it may delete this
    // worker once the thread has ended.
    struct EndNotice {
        TMyPingThread* Worker;
        ~EndNotice()
        {
            TRunNote* note = Worker->EndNote.release();
            if (note)
                Worker->Gate->Mailbox.Post(note);
        }
    } endNotice{this};
    // The socket is taken before the hold is released, so that a run that
    // finds none left knows it at the start, and the measuring begins
    // together.
    try {
        PingComponent = std::make_unique<TPing>();
    } catch (const TICMPException&) {
        const QString why = platform::net::EchoUnavailableText();
        if (!why.isEmpty() && Gate->NoIcmpNotice.First())
            emit PingUnavailable(why);
        WriteCell(PingCount + 1, rowmarks::TMark::NoIcmp);
        ReportComplete();
        return;
    }
    Gate->Start.WaitWhileHeld();

    PingComponent->OnDnsLookupDone = [this](TPing* s, uint16_t e) { HandleLookupDone(s, e); };
    PingComponent->SetOnEchoReply([this](TICMP* s, int32_t e) { HandleEchoReply(s, e); });
    PingComponent->SetTimeout(TimeOut);
    PingComponent->Tag = 1;
    try {
        PingComponent->StartLookup(ServerText);
    } catch (const platform::Exception&) {
        FinishWith(rowmarks::TMark::NoLookup);
    }

    QEventLoop loop;
    while (!Terminated())
        loop.processEvents(QEventLoop::WaitForMoreEvents);

    // On this thread, which it belongs to.
    PingComponent.reset();
}

void TMyPingThread::HandleLookupDone(TPing*, uint16_t error)
{
    if (error != 0) {
        // Only an answer that the name has no address is the server's fault;
        // a resolver that could not answer says nothing about it.
        const bool authoritative = error == platform::net::kHostNotFound || error == platform::net::kNoData;
        FinishWith(authoritative ? rowmarks::TMark::UnknownHost : rowmarks::TMark::NoDns);
        return;
    }
    PingComponent->SetAddress(PingComponent->LookupResult());
    SendPing();
}

void TMyPingThread::SendPing()
{
    const int32_t cell = PingComponent->Tag;
    PingComponent->Ping();
    // No reply event at all: the address cannot be pinged (all ones), and
    // nothing else would ever finish the row.
    if (PingComponent->Tag == cell && !Terminated())
        FinishWith(rowmarks::TMark::BadAddress);
}

void TMyPingThread::HandleEchoReply(TICMP*, int32_t replies)
{
    const int32_t c = PingComponent->Tag;
    // A sample's value is its milliseconds, or TimeOut for a timeout.
    if (replies == 0) {
        Samples.push_back(TimeOut);
        WriteCell(c, rowmarks::TMark::Timeout);
    } else {
        const int64_t rtt = PingComponent->LastReply().RoundTripTime;
        Samples.push_back(rtt);
        WriteNumber(c, rtt);
    }
    PingComponent->Tag = c + 1;
    if (PingComponent->Tag < PingCount + 1) {
        SendPing();
        return;
    }
    int64_t sum = 0;
    for (const int64_t value : Samples)
        sum += value;
    const int64_t avg = PingCount != 0 ? sum / PingCount : 0;
    if (avg < TimeOut)
        WriteNumber(PingCount + 1, avg);
    else
        WriteCell(PingCount + 1, rowmarks::TMark::Timeout);
    ReportComplete();
    Terminate();
}

void TMyPingThread::FinishWith(rowmarks::TMark mark)
{
    WriteCell(PingCount + 1, mark);
    ReportComplete();
    Terminate();
}

TRunNote* TMyPingThread::TakeNote()
{
    if (SpareNotes.empty()) {
        // More writes than Resume foresaw: one made here does as well.
        auto* note = new TRunNote;
        note->Row = Row;
        return note;
    }
    TRunNote* note = SpareNotes.back().release();
    SpareNotes.pop_back();
    return note;
}

void TMyPingThread::WriteCell(int column, rowmarks::TMark mark, int64_t number)
{
    TRunNote* note = TakeNote();
    note->Column = column;
    note->Mark = mark;
    note->Number = number;
    Gate->Mailbox.Post(note);
}

void TMyPingThread::WriteNumber(int column, int64_t number) { WriteCell(column, rowmarks::TMark::End, number); }

void TMyPingThread::ReportComplete()
{
    if (ReportNote)
        Gate->Mailbox.Post(ReportNote.release());
}
