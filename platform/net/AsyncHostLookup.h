#pragma once
// The asynchronous, cancellable name lookup: the name is resolved on a small
// pool of threads, and the completion is posted to the receiver's own thread as
// a HostLookupEvent, delivered when that thread drains its event queue.
#include "platform/net/HostLookup.h"

#include <QEvent>
#include <QObject>
#include <cstdint>

namespace platform::net {

class HostLookupEvent : public QEvent {
public:
    // Stands in for the window message (WM_USER + 2) that the Windows
    // asynchronous lookup posted its completion (handle, completion word)
    // with. Its type is registered with Qt, so that no other event of the
    // program can share it.
    static inline const QEvent::Type kType = QEvent::Type(QEvent::registerEventType());

    HostLookupEvent(uint32_t handle, uint32_t completionWord, HostEntry entry)
        : QEvent(kType), Handle(handle), CompletionWord(completionWord), Entry(std::move(entry))
    {
    }

    // The high half of the completion word: 0 or the lookup's WinSock code.
    uint16_t Error() const { return uint16_t(CompletionWord >> 16); }

    uint32_t Handle;
    uint32_t CompletionWord;
    HostEntry Entry; // valid when Error() is 0
};

// Returns the lookup's handle (never 0), or 0 with LastError set when the
// lookup cannot be started. The receiver must cancel an outstanding lookup
// before it is destroyed.
uint32_t StartHostLookup(QObject* receiver, const QString& name);

// True when the lookup was still outstanding: its completion will never be
// posted. False (LastError 10022) when it is unknown or already completed.
bool CancelHostLookup(uint32_t handle);

} // namespace platform::net
