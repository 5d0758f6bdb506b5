/*
 * Keeps one process-wide atomic count, so guards on different threads can overlap.
 */
#include "platform/net/NetworkUse.h"

#include <atomic>

namespace platform::net {

namespace {
std::atomic<int> uses{0};
}

void StartNetworkUse() { ++uses; }
void EndNetworkUse() { --uses; }
int NetworkUseCount() { return uses.load(); }

} // namespace platform::net
