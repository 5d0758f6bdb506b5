#pragma once
// The texts a worker leaves in its row's average cell when it could not
// measure its server, and which of them say nothing about the server because
// the cause lies on this machine (no socket, no thread, no resolver). Pruning
// keeps those rows: they were never asked.
#include <QString>

namespace rowmarks {

// The server's own answer: its name does not exist, or has no usable address.
inline const QString kUnknownHost = QStringLiteral("Unknown Host");
inline const QString kBadAddress = QStringLiteral("bad address");

// Causes on this machine.
inline const QString kNoIcmp = QStringLiteral("no ICMP");       // no ICMP socket
inline const QString kNoLookup = QStringLiteral("no lookup");   // the lookup could not start
inline const QString kNoDns = QStringLiteral("no DNS");         // resolver unreachable, timing out or failing
inline const QString kNoThread = QStringLiteral("no thread");   // the worker or its event queue could not be made

inline bool IsLocalFailure(const QString& text)
{
    return text == kNoIcmp || text == kNoLookup || text == kNoDns || text == kNoThread;
}

} // namespace rowmarks
