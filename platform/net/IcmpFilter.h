#pragma once
// A raw ICMP socket sees every ICMP packet the host receives; with a thousand
// workers each would wake for every other's replies. This classic BPF filter
// keeps only echo replies with our identifier and ICMP errors that quote it.
#include <cstdint>

namespace platform::net {

// identifier in host order. Returns false with errno set on failure.
bool AttachIdentifierFilter(int fd, uint16_t identifier);

} // namespace platform::net
