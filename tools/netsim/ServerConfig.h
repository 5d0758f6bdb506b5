#pragma once
// One simulated server per line of the netsim config file.
#include <cstdint>
#include <istream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace netsim {

enum class Unreachable { None, Host, Net };

struct ServerBehaviour {
    uint32_t address = 0;          // host byte order
    int64_t delayUs = 0;
    int64_t jitterUs = 0;
    double loss = 0.0;
    bool duplicate = false;
    bool stale = false;
    bool silent = false;
    std::optional<uint32_t> wrongSource;
    Unreachable unreachable = Unreachable::None;
};

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ConfigError "<name>:<line>: <reason>" on the first bad line,
// including an address already in `seen` (shared across files).
std::vector<ServerBehaviour> parseConfig(std::istream& in, const std::string& name,
                                         std::set<uint32_t>& seen);

std::optional<uint32_t> parseIpv4(const std::string& text);
std::string formatIpv4(uint32_t address);

} // namespace netsim
