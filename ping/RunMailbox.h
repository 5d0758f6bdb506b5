#pragma once
// TRunMailbox: how the workers of a run hand their cell writes and reports to
// the thread that owns the rows. A queued signal per write made every worker
// take the receiving thread's event-queue lock and the allocator's locks; with
// thousands of workers they queued behind each other and held the window for
// seconds. Here a worker pushes a note it was given in advance onto a
// lock-free stack, and only the push that finds the stack empty wakes the
// receiver, which then takes every note at once, in the order they were
// pushed, so each worker's writes keep their order.
#include "ping/RowAccess.h"

#include <QEvent>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TMyPingThread;

// One cell write or one report, made ready on the receiver's thread so that a
// worker allocates nothing to send it.
struct TRunNote {
    TRunNote* Next = nullptr;
    std::shared_ptr<TRowAccess> Row;
    int Column = 0;
    // A cell's value: Number (ms) when it is set, else Mark. Data, not text:
    // delivering it allocates nothing on the receiver's thread.
    rowmarks::TMark Mark = rowmarks::TMark::End;
    int64_t Number = -1;
    // Set for a report, which writes no cell.
    std::function<void()> Report;
    // Set for the last note of a worker, whose run() has returned: the run
    // deletes it once its thread has ended.
    TMyPingThread* Ended = nullptr;

    // On the row owner's thread: writes the cell or reports, unless the row's
    // owner is gone.
    void Deliver() const;
};

class TRunMailbox {
public:
    TRunMailbox() = default;
    ~TRunMailbox();
    TRunMailbox(const TRunMailbox&) = delete;
    TRunMailbox& operator=(const TRunMailbox&) = delete;

    // Any thread: takes ownership of the note.
    void Post(TRunNote* note);

    // The receiver's thread: every note posted so far, oldest first, as a
    // list linked by Next that the caller owns.
    TRunNote* TakeAll();

    // The receiver gets an event of kNotesWaiting whenever notes arrive after
    // the stack was empty. Set it before the first post; clear it before the
    // receiver is destroyed (nothing is posted to it after that).
    void SetReceiver(QObject* receiver);
    // Registered with Qt, so that no other event of the program shares it.
    static inline const QEvent::Type kNotesWaiting = QEvent::Type(QEvent::registerEventType());

private:
    std::atomic<TRunNote*> Head{nullptr};
    std::mutex ReceiverMutex; // taken only by a push onto an empty stack
    QObject* Receiver = nullptr;
};

// Frees a list of notes linked by Next.
void DeleteNotes(TRunNote* first);
