/*
 * Turns config text into ServerBehaviour records, one per non-blank line: an address followed by
 * options. parseConfig strips comments and checks for repeats, parseLine reads the words, and both
 * report trouble as std::invalid_argument, which parseConfig turns into a ConfigError with file
 * name and line number. Addresses are kept in host byte order, with parseIpv4 and formatIpv4
 * converting at the edges.
 */
#include "ServerConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <sstream>

namespace netsim {

std::optional<uint32_t> parseIpv4(const std::string& text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string formatIpv4(uint32_t address)
{
    in_addr a{htonl(address)};
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

namespace {

bool parseInt(const std::string& text, int64_t& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character it can't use, so the end check is what rejects
    // "10ms"; an empty text fails through ec.
    return ec == std::errc() && end == text.data() + text.size();
}

ServerBehaviour parseLine(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    words >> word;
    ServerBehaviour s;
    auto address = parseIpv4(word);
    if (!address)
        throw std::invalid_argument("not an IPv4 address: '" + word + "'");
    s.address = *address;

    while (words >> word) {
        auto eq = word.find('=');
        // "loss=0.5" splits into "loss" and "0.5"; without '=' eq is npos and substr returns the
        // whole word.
        std::string key = word.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        bool hasValue = eq != std::string::npos;
        auto needValue = [&] {
            if (!hasValue || value.empty())
                throw std::invalid_argument("'" + key + "' needs a value");
        };
        // Flags are switched on by their bare name, so "stale=0" is an error, not a way to turn
        // one off.
        auto flag = [&](bool& f) {
            if (hasValue)
                throw std::invalid_argument("'" + key + "' takes no value");
            f = true;
        };
        if (key == "delay_us" || key == "jitter_us") {
            needValue();
            int64_t v = 0;
            // At most one hour, 3,600,000,000 us; converted to nanoseconds that still fits easily
            // in int64_t.
            if (!parseInt(value, v) || v < 0 || v > 3600LL * 1000 * 1000)
                throw std::invalid_argument("bad microseconds for '" + key + "': '" + value + "'");
            (key == "delay_us" ? s.delayUs : s.jitterUs) = v;
        } else if (key == "loss") {
            needValue();
            std::size_t used = 0;
            double p = -1;
            try {
                p = std::stod(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // "0.5x" uses 3 of 4 characters and is refused. The range test is negated so that NaN,
            // which stod accepts, fails too.
            if (used != value.size() || !(p >= 0.0 && p <= 1.0))
                throw std::invalid_argument("loss must be a probability from 0 to 1: '" + value + "'");
            s.loss = p;
        } else if (key == "duplicate") {
            flag(s.duplicate);
        } else if (key == "stale") {
            flag(s.stale);
        } else if (key == "silent") {
            flag(s.silent);
        } else if (key == "wrong_source") {
            needValue();
            auto a = parseIpv4(value);
            if (!a)
                throw std::invalid_argument("wrong_source is not an IPv4 address: '" + value + "'");
            s.wrongSource = *a;
        } else if (key == "unreachable") {
            needValue();
            if (value == "host")
                s.unreachable = Unreachable::Host;
            else if (value == "net")
                s.unreachable = Unreachable::Net;
            else
                throw std::invalid_argument("unreachable must be host or net: '" + value + "'");
        } else {
            throw std::invalid_argument("unknown option '" + key + "'");
        }
    }
    return s;
}

} // namespace

std::vector<ServerBehaviour> parseConfig(std::istream& in, const std::string& name,
                                         std::set<uint32_t>& seen)
{
    std::vector<ServerBehaviour> servers;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so the number matches the line in the file.
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        try {
            ServerBehaviour s = parseLine(line);
            // insert reports false for an address already there, whether from this file or an
            // earlier one sharing the set.
            if (!seen.insert(s.address).second)
                throw std::invalid_argument("address listed twice: " + formatIpv4(s.address));
            servers.push_back(s);
        } catch (const std::invalid_argument& e) {
            throw ConfigError(name + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return servers;
}

} // namespace netsim
