#include "ping/PingRun.h"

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
    Opened.notify_all();
}

void TRunGate::WaitWhileHeld()
{
    std::unique_lock lock(Mutex);
    Opened.wait(lock, [this] { return Holds == 0; });
}

TPingRun::TStartHold::TStartHold(TPingRun& run) : Gate(run.Gate)
{
    Gate->Hold();
}

TPingRun::TStartHold::~TStartHold()
{
    Gate->Release();
}
