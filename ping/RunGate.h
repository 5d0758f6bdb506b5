#pragma once
// What a run of ping workers shares with them, each part with one job. The
// run and every worker hold it together: a worker may outlive its run (one
// blocked in a receive when the window closes).
#include "ping/RunMailbox.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Holds the workers at the top of their thread while any hold is taken, so
// that they begin measuring together once the last of them has started.
class TStartGate {
public:
    void Hold();
    void Release();
    void WaitWhileHeld();

private:
    std::mutex Mutex;
    std::condition_variable Opened;
    int Holds = 0;
};

// The workers not yet deleted.
class TLiveCount {
public:
    void Enter() { ++Live; }
    void Leave() { --Live; }
    int Count() const { return Live.load(); }

private:
    std::atomic<int> Live{0};
};

// A notice given once per run, whichever worker meets its cause first.
class TTellOnce {
public:
    // True for the first caller only.
    bool First() { return !Told.exchange(true); }

private:
    std::atomic<bool> Told{false};
};

// The parts above, held by the run and by each of its workers.
struct TRunGate {
    TStartGate Start;
    TLiveCount Live;
    TTellOnce NoIcmpNotice;     // no ICMP socket can be opened
    TTellOnce NotStartedNotice; // a worker could not start
    TRunMailbox Mailbox;        // the workers' cell writes and reports
};
