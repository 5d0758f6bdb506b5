#include "ping/RunMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <vector>

namespace {

// A cell's number as text. The few hundred values of a run are made once:
// each would otherwise be an allocation on the window's thread, whose
// allocator lock it may share with a worker that is waiting for a core.
QString NumberText(int64_t number)
{
    constexpr int64_t kKept = 4096;
    if (number >= kKept)
        return QString::number(number);
    thread_local std::vector<QString> texts(kKept);
    QString& text = texts[size_t(number)];
    if (text.isNull())
        text = QString::number(number);
    return text;
}

} // namespace

void TRunNote::Deliver() const
{
    // A write or report whose row owner is gone goes nowhere, as a queued
    // call to a destroyed receiver would.
    if (!Row || !Row->Owner())
        return;
    if (Report)
        Report();
    else
        Row->Write(Column, Number >= 0 ? NumberText(Number) : Text);
}

TRunMailbox::~TRunMailbox()
{
    DeleteNotes(Head.exchange(nullptr));
}

void TRunMailbox::Post(TRunNote* note)
{
    TRunNote* head = Head.load(std::memory_order_relaxed);
    do
        note->Next = head;
    while (!Head.compare_exchange_weak(head, note, std::memory_order_release, std::memory_order_relaxed));
    if (head != nullptr)
        return;   // the receiver has been woken for the notes below this one
    std::lock_guard lock(ReceiverMutex);
    if (Receiver)
        QCoreApplication::postEvent(Receiver, new QEvent(kNotesWaiting));
}

TRunNote* TRunMailbox::TakeAll()
{
    // The stack holds the newest first: reversed, each worker's notes come in
    // the order it pushed them.
    TRunNote* newest = Head.exchange(nullptr, std::memory_order_acquire);
    TRunNote* oldest = nullptr;
    while (newest) {
        TRunNote* next = newest->Next;
        newest->Next = oldest;
        oldest = newest;
        newest = next;
    }
    return oldest;
}

void TRunMailbox::SetReceiver(QObject* receiver)
{
    std::lock_guard lock(ReceiverMutex);
    Receiver = receiver;
}

void DeleteNotes(TRunNote* first)
{
    while (first) {
        TRunNote* next = first->Next;
        delete first;
        first = next;
    }
}
