#include "ping/PingWorker.h"

#include "ping/PingComponent.h"
#include "ping/WorkerEventQueue.h"
#include "platform/core/CellNumber.h"
#include "platform/net/EchoService.h"
#include "platform/net/LastError.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <cstring>

namespace {
// A worker's thread holds an event loop, one socket and little else.
constexpr uint kWorkerStackSize = 512 * 1024;
}


TMyPingThread::TMyPingThread(TPingRun* run)
{
    setStackSize(kWorkerStackSize);
    // The worker object lives on its creator's thread, so deleteLater runs
    // there, after the thread has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (run) {
        Gate = run->Gate;
        Gate->Enter();
        connect(this, &TMyPingThread::PingUnavailable, run, &TPingRun::PingUnavailable,
                Qt::QueuedConnection);
    }
}

TMyPingThread::~TMyPingThread()
{
    wait();   // returns at once unless the thread is just leaving run()
    if (Gate)
        Gate->Leave();
}

void TMyPingThread::SetRow(std::shared_ptr<TRowAccess> row)
{
    Row = std::move(row);
    ServerText = Row ? Row->Read(0) : QString();
}

void TMyPingThread::Resume()
{
    if (Resumed)
        return;
    Resumed = true;
    // The row's owner is the context of both connections: Qt drops what is
    // still queued, and cuts the connections, when it is destroyed. One
    // receiver on one thread keeps the writes and the report in their order.
    if (QObject* owner = Row ? Row->Owner() : nullptr) {
        connect(this, &TMyPingThread::CellWritten, owner,
                [row = Row](int column, const QString& text) { row->Write(column, text); },
                Qt::QueuedConnection);
        if (OnComplete)
            connect(this, &TMyPingThread::Completed, owner,
                    [report = OnComplete, self = this] { report(self); }, Qt::QueuedConnection);
    }
    // What the thread needs is taken here, before it exists: a thread that
    // cannot get it never starts, and its row says so.
    auto* queue = new TWorkerEventQueue;
    if (!queue->Valid()) {
        const int error = queue->Error();
        delete queue;
        NotStarted(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    setEventDispatcher(queue);   // the thread's own from here on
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
    if (!Gate || Gate->FirstNotStarted())
        emit PingUnavailable(QStringLiteral("Ferrolan could not start a measuring thread for every "
                                            "server: %1. The servers it could not measure are "
                                            "marked \"%2\" and keep their place in the list.")
                                 .arg(cause, kNoThread));
    WriteCell(PingCount + 1, kNoThread);
    ReportComplete();
    deleteLater();   // its thread never ran, so nothing else would
}

void TMyPingThread::Terminate()
{
    Terminated_ = true;
    if (QAbstractEventDispatcher* dispatcher = eventDispatcher())
        dispatcher->wakeUp();
}

void TMyPingThread::run()
{
    // The socket is taken before the hold is released, so that a run that
    // finds none left knows it at the start, and the measuring begins
    // together.
    try {
        PingComponent = std::make_unique<TPing>();
    } catch (const TICMPException&) {
        const QString why = platform::net::EchoUnavailableText();
        if (!why.isEmpty() && (!Gate || Gate->FirstUnavailable()))
            emit PingUnavailable(why);
        WriteCell(PingCount + 1, kNoIcmp);
        ReportComplete();
        return;
    }
    if (Gate)
        Gate->WaitWhileHeld();

    PingComponent->OnDnsLookupDone = [this](TPing* s, uint16_t e) { HandleLookupDone(s, e); };
    PingComponent->SetOnEchoReply([this](TICMP* s, int32_t e) { HandleEchoReply(s, e); });
    PingComponent->SetTimeout(TimeOut);
    PingComponent->Tag = 1;
    try {
        PingComponent->StartLookup(ServerText);
    } catch (const platform::Exception&) {
        FinishWith(kNoLookup);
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
        FinishWith(authoritative ? kUnknownHost : kNoDns);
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
        FinishWith(kBadAddress);
}

void TMyPingThread::HandleEchoReply(TICMP*, int32_t error)
{
    const int32_t c = PingComponent->Tag;
    const QString sample = error == 0 ? QStringLiteral("timeout")
                                      : QString::number(PingComponent->LastReply().RoundTripTime);
    Samples.append(sample);
    WriteCell(c, sample);
    PingComponent->Tag = c + 1;
    if (PingComponent->Tag < PingCount + 1) {
        SendPing();
        return;
    }
    int64_t sum = 0;
    for (const QString& text : Samples)
        sum += platform::CellValue(text, TimeOut);
    const int64_t avg = PingCount != 0 ? sum / PingCount : 0;
    WriteCell(PingCount + 1, avg < TimeOut ? QString::number(avg) : QStringLiteral("timeout"));
    ReportComplete();
    Terminate();
}

void TMyPingThread::FinishWith(const QString& mark)
{
    WriteCell(PingCount + 1, mark);
    ReportComplete();
    Terminate();
}

void TMyPingThread::WriteCell(int column, const QString& text) { emit CellWritten(column, text); }

void TMyPingThread::ReportComplete() { emit Completed(); }
