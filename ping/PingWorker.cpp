#include "ping/PingWorker.h"

#include "ping/PingComponent.h"
#include "platform/core/CellNumber.h"
#include "platform/net/EchoService.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> liveWorkers{0};
std::atomic<bool> unavailableReported{false};
// Set once the application object is gone: workers still blocked in a receive
// then post nothing more while the process exits.
std::atomic<bool> closing{false};

void registerClosingHook()
{
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine([] { closing = true; }); });
}

std::mutex startMutex;
std::condition_variable startOpen;
int startHolds = 0;

// A worker's thread holds an event loop, one socket and little else.
constexpr uint kWorkerStackSize = 512 * 1024;

} // namespace

std::function<void(const QString&)> TMyPingThread::OnPingUnavailable;
const QString TMyPingThread::kUnknownHost = QStringLiteral("Unknown Host");
const QString TMyPingThread::kNoIcmp = QStringLiteral("no ICMP");
const QString TMyPingThread::kNoLookup = QStringLiteral("no lookup");
const QString TMyPingThread::kBadAddress = QStringLiteral("bad address");

TMyPingThread::TMyPingThread()
{
    ++liveWorkers;
    registerClosingHook();
    setStackSize(kWorkerStackSize);
    // The worker object lives on its creator's thread, so deleteLater runs
    // there, after the thread has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TMyPingThread::~TMyPingThread()
{
    wait();   // returns at once unless the thread is just leaving run()
    --liveWorkers;
}

TMyPingThread::TStartHold::TStartHold()
{
    std::lock_guard lock(startMutex);
    ++startHolds;
}

TMyPingThread::TStartHold::~TStartHold()
{
    {
        std::lock_guard lock(startMutex);
        --startHolds;
    }
    startOpen.notify_all();
}

int TMyPingThread::LiveCount() { return liveWorkers.load(); }

void TMyPingThread::SetRow(std::shared_ptr<TRowAccess> row)
{
    Row = std::move(row);
    ServerText = Row ? Row->Read(0) : QString();
}

void TMyPingThread::Resume() { start(); }

void TMyPingThread::Terminate()
{
    Terminated_ = true;
    if (QAbstractEventDispatcher* dispatcher = eventDispatcher())
        dispatcher->wakeUp();
}

void TMyPingThread::run()
{
    {
        std::unique_lock lock(startMutex);
        startOpen.wait(lock, [] { return startHolds == 0; });
    }
    try {
        PingComponent = new TPing(nullptr);
    } catch (const TICMPException&) {
        const QString why = platform::net::EchoUnavailableText();
        QObject* owner = Row ? Row->Owner() : nullptr;
        if (!why.isEmpty() && owner && !closing && !unavailableReported.exchange(true))
            QMetaObject::invokeMethod(owner, [why] {
                if (TMyPingThread::OnPingUnavailable)
                    TMyPingThread::OnPingUnavailable(why);
            }, Qt::QueuedConnection);
        WriteCell(PingCount + 1, kNoIcmp);
        ReportComplete();
        return;
    }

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

    delete PingComponent;
    PingComponent = nullptr;
}

void TMyPingThread::HandleLookupDone(TPing*, uint16_t error)
{
    if (error != 0) {
        FinishWith(kUnknownHost);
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

void TMyPingThread::WriteCell(int column, const QString& text)
{
    QObject* owner = Row ? Row->Owner() : nullptr;
    if (!owner || closing)
        return;
    QMetaObject::invokeMethod(owner, [row = Row, column, text] { row->Write(column, text); },
                              Qt::QueuedConnection);
}

void TMyPingThread::ReportComplete()
{
    QObject* owner = Row ? Row->Owner() : nullptr;
    if (!owner || closing || !OnComplete)
        return;
    QMetaObject::invokeMethod(owner, [report = OnComplete, self = this] { report(self); },
                              Qt::QueuedConnection);
}
