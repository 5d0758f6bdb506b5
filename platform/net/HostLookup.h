#pragma once
// Name lookup, IPv4 only: the blocking form (gethostbyname's part) and the
// resolver behind it, which tests may replace.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace platform::net {

struct HostEntry {
    QString OfficialName;
    uint32_t FirstAddress = 0; // network byte order
};

// Returns 0 or a WinSock lookup code (11001 host not found, 11002 try again,
// 11003 no recovery, 11004 no data).
using HostResolver = std::function<uint16_t(const QByteArray& name, HostEntry& entry)>;

// The system resolver: getaddrinfo for AF_INET, official name = canonname.
uint16_t SystemResolve(const QByteArray& name, HostEntry& entry);

// Replaces the resolver for every later lookup; an empty one restores the
// system's. It returns once no lookup is still inside the one it replaces.
void InstallHostResolver(HostResolver resolver);

// Blocks the calling thread. On failure sets LastError to the code as well.
uint16_t LookupHost(const QString& name, HostEntry& entry);

// The resolver in force, for the asynchronous lookup.
uint16_t Resolve(const QByteArray& name, HostEntry& entry);

} // namespace platform::net
