#include "ping/RunGate.h"

void TStartGate::Hold()
{
    std::lock_guard lock(Mutex);
    ++Holds;
}

void TStartGate::Release()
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

void TStartGate::WaitWhileHeld()
{
    std::unique_lock lock(Mutex);
    Opened.wait(lock, [this] { return Holds == 0; });
    lock.unlock();
    Opened.notify_one();
    Opened.notify_one();
}
