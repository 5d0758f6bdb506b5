#pragma once
// A TUN device (IFF_TUN | IFF_NO_PI): raw IP packets in and out. The device
// goes away when the descriptor is closed.
#include <span>
#include <string>
#include <cstdint>

namespace netsim {

class TunDevice {
public:
    explicit TunDevice(const std::string& name); // throws std::runtime_error
    ~TunDevice();
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    int fd() const { return fd_; }
    // Returns the packet size, 0 when nothing is waiting.
    std::size_t read(std::span<uint8_t> buffer);
    bool write(std::span<const uint8_t> packet);

private:
    int fd_ = -1;
};

} // namespace netsim
