#pragma once
// The calling thread's last network error code, as GetLastError/WSAGetLastError
// give it: set by the echo service and the name lookups, read by their callers.
#include <cstdint>

namespace platform::net {

uint32_t LastError();
void SetLastError(uint32_t code);

// Codes of the echo service (the IP_STATUS values that callers know).
constexpr uint32_t kIpSuccess = 0;
constexpr uint32_t kIpDestNetUnreachable = 11002;
constexpr uint32_t kIpDestHostUnreachable = 11003;
constexpr uint32_t kIpDestProtUnreachable = 11004;
constexpr uint32_t kIpDestPortUnreachable = 11005;
constexpr uint32_t kIpPacketTooBig = 11009;
constexpr uint32_t kIpReqTimedOut = 11010;
constexpr uint32_t kIpTtlExpiredTransit = 11013;
constexpr uint32_t kIpParamProblem = 11015;
constexpr uint32_t kIpBadDestination = 11018;
constexpr uint32_t kIpGeneralFailure = 11050;

// Codes of the name lookups (WinSock's).
constexpr uint16_t kLookupCancelled = 10004; // WSAEINTR
constexpr uint16_t kNoBuffers = 10055;       // WSAENOBUFS
constexpr uint16_t kInvalidArgument = 10022; // WSAEINVAL
constexpr uint16_t kHostNotFound = 11001;    // WSAHOST_NOT_FOUND
constexpr uint16_t kTryAgain = 11002;        // WSATRY_AGAIN
constexpr uint16_t kNoRecovery = 11003;      // WSANO_RECOVERY
constexpr uint16_t kNoData = 11004;          // WSANO_DATA

} // namespace platform::net
