// netsim: answers ICMP echo requests on a TUN device for simulated servers.
// Usage: netsim --config FILE [--config FILE...] --tun NAME [--seed N] [--ready-file PATH]
//               [--log FILE] [--stats FILE] [--spin-us N] [--dns ADDRESS]
// --dns ADDRESS also answers every DNS query to ADDRESS:53 with NXDOMAIN.
#include "DnsResponder.h"
#include "ReplyQueue.h"
#include "ServerConfig.h"
#include "Simulator.h"
#include "TunDevice.h"

#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

using namespace netsim;

namespace {

struct Options {
    std::vector<std::string> configs;
    std::string tun, readyFile, log, stats, dns;
    uint64_t seed = 1;
    int64_t spinUs = 50;
};

[[noreturn]] void usage(const std::string& why)
{
    std::cerr << "netsim: " << why << "\n"
              << "usage: netsim --config FILE... --tun NAME [--seed N] [--ready-file PATH]"
                 " [--log FILE] [--stats FILE]\n"
                 "              [--spin-us N] [--dns ADDRESS]\n";
    std::exit(2);
}

// Every option takes exactly one value, so the loop consumes arguments in pairs. --config adds to
// a list; any other option given twice keeps its last value. Bad input ends the program through
// usage, so the caller needs no error handling.
Options parseArgs(int argc, char** argv)
{
    Options o;
    // Points into o, so a plain string option needs only an entry here.
    std::map<std::string, std::string*> valued{
        {"--tun", &o.tun}, {"--ready-file", &o.readyFile},
        {"--log", &o.log}, {"--stats", &o.stats},
        {"--dns", &o.dns}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checked before the option is looked up, so a lone last word is reported as lacking a
        // value even if it is unknown.
        if (i + 1 >= argc)
            usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--config") {
            o.configs.push_back(value);
        } else if (auto it = valued.find(arg); it != valued.end()) {
            *it->second = value;
        } else if (arg == "--spin-us") {
            try {
                std::size_t used = 0;
                o.spinUs = std::stoll(value, &used);
                // stoll stops at the first character that doesn't fit: "50x" uses 2 of 3
                // characters and becomes -1, which the range check below refuses together with
                // numbers out of range.
                if (used != value.size())
                    o.spinUs = -1;
            } catch (const std::exception&) {
                o.spinUs = -1;
            }
            if (o.spinUs < 0 || o.spinUs > 1000)
                usage("--spin-us wants 0 to 1000");
        } else if (arg == "--seed") {
            try {
                std::size_t used = 0;
                o.seed = std::stoull(value, &used);
                if (used != value.size())
                    throw std::invalid_argument(value);
            } catch (const std::exception&) {
                usage("bad seed '" + value + "'");
            }
        } else {
            usage("unknown option " + arg);
        }
    }
    if (o.configs.empty() || o.tun.empty())
        usage("--config and --tun are required");
    return o;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool writeAtomically(const std::string& path, const std::string& text)
{
    // Same directory as the target, as rename can't cross filesystems.
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream before the rename. A failed open or write shows up at
        // the flush, and returning there leaves the old target untouched.
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options opt = parseArgs(argc, argv);

    std::ofstream log;
    if (!opt.log.empty()) {
        log.open(opt.log, std::ios::app);
        if (!log)
            usage("cannot open log " + opt.log);
    }
    // Does nothing without --log; endl flushes each line, so the log can be followed while netsim
    // runs.
    auto note = [&](const std::string& line) {
        if (log.is_open())
            log << line << std::endl;
    };

    std::vector<ServerBehaviour> servers;
    try {
        // Shared by all the config files, so an address repeated in a second file is refused as
        // well.
        std::set<uint32_t> seen;
        for (const auto& file : opt.configs) {
            std::ifstream in(file);
            if (!in)
                throw ConfigError(file + ": cannot open");
            auto more = parseConfig(in, file, seen);
            servers.insert(servers.end(), more.begin(), more.end());
        }
    } catch (const ConfigError& e) {
        std::cerr << "netsim: " << e.what() << "\n";
        return 2;
    }

    // The default 50 us timer slack would blur the reply delays, and on a
    // busy machine a compiler can hold the CPU for milliseconds: netsim is
    // idle but for short bursts, so a real-time priority costs others little.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param rt{};
    rt.sched_priority = 10;
    // Failure, as without the needed privilege, isn't fatal: the start-up note just says which
    // priority is in use.
    const bool realtime = sched_setscheduler(0, SCHED_FIFO, &rt) == 0;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    // Blocked so that the signals wait to be read from the signalfd; unblocked, their default
    // action would end the process without the final statistics.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int sigFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);

    try {
        TunDevice tun(opt.tun);
        ReplyQueue queue(opt.spinUs * 1000);
        Simulator sim(servers, opt.seed);
        std::optional<DnsResponder> dns;
        if (!opt.dns.empty())
            dns.emplace(opt.dns);

        const int ep = epoll_create1(EPOLL_CLOEXEC);
        // Without --dns the last entry is -1 and gets skipped.
        for (int fd : {tun.fd(), queue.fd(), sigFd, dns ? dns->fd() : -1}) {
            if (fd < 0)
                continue;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) < 0)
                throw std::runtime_error(std::string("epoll_ctl: ") + std::strerror(errno));
        }

        auto saveStats = [&] {
            if (opt.stats.empty())
                return;
            std::ostringstream text;
            sim.writeStats(text);
            if (!writeAtomically(opt.stats, text.str()))
                std::cerr << "netsim: cannot write " << opt.stats << "\n";
        };

        note("netsim: " + std::to_string(servers.size()) + " servers on " + opt.tun
             + (realtime ? ", real-time priority" : ", normal priority"));
        // Announced only now that the device exists and is being polled, so a waiting script can
        // start sending.
        if (opt.readyFile.empty()) {
            std::cout << "ready" << std::endl;
        } else if (!writeAtomically(opt.readyFile, "ready\n")) {
            throw std::runtime_error("cannot write " + opt.readyFile);
        }

        uint64_t sent = 0, sendErrors = 0;
        // A failed write is counted and the packet dropped; flushDue pops it either way.
        auto send = [&](const Packet& p) {
            if (tun.write(p))
                ++sent;
            else
                ++sendErrors;
        };

        // Large enough for any IPv4 packet, whose length ends at 65,535 bytes.
        std::array<uint8_t, 65536> buffer;
        // Empties the device, stamping each packet with its own time. It also serves as flushDue's
        // idle callback, so requests arriving during a spin are queued and can even go out before
        // the deadline being waited for.
        auto readRequests = [&] {
            while (std::size_t len = tun.read(buffer))
                sim.handlePacket({buffer.data(), len}, monotonicNowNs(), queue);
        };
        bool running = true;
        while (running) {
            std::array<epoll_event, 8> events;
            // No timeout is needed: pending deadlines wake the loop through the queue's timerfd.
            // That descriptor has no branch below because flushDue, run after the events are
            // handled, drains it. On EINTR n is -1, so the event loop is skipped.
            const int n = epoll_wait(ep, events.data(), int(events.size()), -1);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
            for (int i = 0; i < n; ++i) {
                const int fd = events[std::size_t(i)].data.fd;
                if (fd == tun.fd()) {
                    readRequests();
                } else if (dns && fd == dns->fd()) {
                    dns->answerPending();
                } else if (fd == sigFd) {
                    signalfd_siginfo si{};
                    // SIGUSR1 writes the statistics and carries on; SIGTERM and SIGINT let this
                    // round finish, flush included, before the loop ends.
                    while (read(sigFd, &si, sizeof si) == ssize_t(sizeof si)) {
                        if (si.ssi_signo == SIGUSR1)
                            saveStats();
                        else
                            running = false;
                    }
                }
            }
            // Also after reading: replies with no delay leave right away.
            queue.flushDue(send, readRequests);
        }

        // Replies whose deadline hasn't come are not waited for; they show up as still queued in
        // the note below.
        saveStats();
        note("netsim: requests " + std::to_string(sim.requests()) + ", other packets "
             + std::to_string(sim.ignored()) + ", sent " + std::to_string(sent) + ", send errors "
             + std::to_string(sendErrors) + ", still queued " + std::to_string(queue.size()));
        const auto& late = queue.lateness();
        // The count guard avoids dividing by zero when nothing was sent. For example, 3,000,000 ns
        // over 4 packets is 750,000 ns, shown as 750 us.
        note("netsim: lateness mean " + std::to_string(late.count ? late.totalNs / int64_t(late.count) / 1000 : 0)
             + " us, max " + std::to_string(late.maxNs / 1000) + " us, over 1 ms "
             + std::to_string(late.overOneMs) + " of " + std::to_string(late.count));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // 2 s and 345,678 us come out as 2345 ms.
        note("netsim: cpu user " + std::to_string(usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000)
             + " ms, system " + std::to_string(usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000) + " ms");
        if (log.is_open()) {
            std::ostringstream text;
            sim.writeStats(text);
            log << text.str() << std::flush;
        }
        close(ep);
    } catch (const std::exception& e) {
        std::cerr << "netsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
