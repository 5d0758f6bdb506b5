/*
 * Converts IPv4 addresses between text and 32-bit numbers through the C library; the number stays
 * in network order both ways.
 */
#include "platform/net/Address.h"

#include <arpa/inet.h>

namespace platform::net {

uint32_t ParseAddress(const QString& text) { return ::inet_addr(text.toUtf8().constData()); }

QString FormatAddress(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

} // namespace platform::net
