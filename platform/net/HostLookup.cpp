#include "platform/net/HostLookup.h"

#include "platform/net/LastError.h"

#include <arpa/inet.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace platform::net {

namespace {

// An installed resolver is called under the shared lock: installing another
// (exclusive) then waits until no thread is still inside the old one, whose
// owner may be about to go.
std::shared_mutex installedMutex;
HostResolver installedResolver;

uint16_t winsockCode(int gaiError)
{
    switch (gaiError) {
    case EAI_NONAME:
        return kHostNotFound;
    case EAI_AGAIN:
        return kTryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return kNoData;
    case EAI_MEMORY:
        return kNoBuffers;
    default:
        return kNoRecovery;
    }
}

} // namespace

uint16_t SystemResolve(const QByteArray& name, HostEntry& entry)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address, not one per socket type
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return winsockCode(rc);
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> result(list, &::freeaddrinfo);
    uint16_t code = kNoData;
    for (const addrinfo* ai = result.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET)
            continue;
        entry.FirstAddress = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        entry.OfficialName = QString::fromUtf8(result->ai_canonname ? result->ai_canonname : name.constData());
        code = 0;
        break;
    }
    return code;
}

void InstallHostResolver(HostResolver resolver)
{
    std::lock_guard lock(installedMutex);
    installedResolver = std::move(resolver);
}

uint16_t Resolve(const QByteArray& name, HostEntry& entry)
{
    {
        std::shared_lock lock(installedMutex);
        if (installedResolver)
            return installedResolver(name, entry);
    }
    return SystemResolve(name, entry);
}

uint16_t LookupHost(const QString& name, HostEntry& entry)
{
    const uint16_t code = Resolve(name.toUtf8(), entry);
    if (code != 0)
        SetLastError(code);
    return code;
}

} // namespace platform::net
