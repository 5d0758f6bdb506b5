#include "ping/RunMailbox.h"

#include <QCoreApplication>
#include <QEvent>

void TRunNote::Deliver() const
{
    // A write or report whose row owner is gone goes nowhere, as a queued
    // call to a destroyed receiver would.
    if (!Row || !Row->Owner())
        return;
    if (Report)
        Report();
    else
        Row->Write(Column, Number >= 0 ? TRowCell::Ms(Number) : TRowCell::Marked(Mark));
}

TRunMailbox::~TRunMailbox() { DeleteNotes(Head.exchange(nullptr)); }

void TRunMailbox::Post(TRunNote* note)
{
    TRunNote* head = Head.load(std::memory_order_relaxed);
    do
        note->Next = head;
    while (!Head.compare_exchange_weak(head, note, std::memory_order_release, std::memory_order_relaxed));
    if (head != nullptr)
        return; // the receiver has been woken for the notes below this one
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
