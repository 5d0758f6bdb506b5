/*
 * Opens a TUN interface by name and moves whole packets through its non-blocking descriptor, one
 * per read or write call.
 */
#include "TunDevice.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace netsim {

TunDevice::TunDevice(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        throw std::runtime_error("bad interface name '" + name + "'");
    fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error(std::string("/dev/net/tun: ") + std::strerror(errno));
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The name needs no terminator copied: ifr is zeroed and the length check leaves at least one
    // zero byte.
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    if (ioctl(fd_, TUNSETIFF, &ifr) < 0) {
        // Saved first because close may change errno. The close is needed here, as a throwing
        // constructor never runs the destructor.
        const int e = errno;
        close(fd_);
        throw std::runtime_error("TUNSETIFF " + name + ": " + std::strerror(e));
    }
}

TunDevice::~TunDevice()
{
    close(fd_);
}

std::size_t TunDevice::read(std::span<uint8_t> buffer)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0)
            return std::size_t(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        throw std::runtime_error(std::string("read from TUN: ") + std::strerror(errno));
    }
}

bool TunDevice::write(std::span<const uint8_t> packet)
{
    ssize_t n;
    do {
        n = ::write(fd_, packet.data(), packet.size());
    } while (n < 0 && errno == EINTR);
    // Only EINTR is retried; any other failure gives false.
    return n == ssize_t(packet.size());
}

} // namespace netsim
