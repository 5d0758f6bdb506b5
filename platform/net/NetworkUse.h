#pragma once
// A counted use of the network layer, taken by every echo requester for its
// lifetime. Linux needs no start-up, so it cannot fail; the count lets tests
// see that every use is given back.
namespace platform::net {

void StartNetworkUse();
void EndNetworkUse();
int NetworkUseCount();

// One use, held for the guard's lifetime.
class NetworkUse {
public:
    NetworkUse() { StartNetworkUse(); }
    ~NetworkUse() { EndNetworkUse(); }
    NetworkUse(const NetworkUse&) = delete;
    NetworkUse& operator=(const NetworkUse&) = delete;
};

} // namespace platform::net
