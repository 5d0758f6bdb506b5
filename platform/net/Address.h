#pragma once
// IPv4 addresses as the rest of the program sees them: 32 bits in network byte
// order, all ones meaning "no address".
#include <QString>
#include <cstdint>

namespace platform::net {

constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

// inet_addr's rules: a dotted text (also its short and hex forms), or
// kAddressNone, which is also what "255.255.255.255" parses to.
uint32_t ParseAddress(const QString& text);

// Plain dotted-decimal text.
QString FormatAddress(uint32_t address);

} // namespace platform::net
