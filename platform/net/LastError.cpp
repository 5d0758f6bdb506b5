/*
 * Keeps one error code per thread, zero until that thread sets one.
 */
#include "platform/net/LastError.h"

namespace platform::net {

namespace {
thread_local uint32_t lastError = 0;
}

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

} // namespace platform::net
