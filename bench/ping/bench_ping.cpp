// Measures the ping workers against simulated servers of known delay: the
// error of the reported round-trip times, the CPU time per ping, and the same
// servers measured by fping in the same namespace for comparison.
// Run it through run-bench, which starts the test network.
#include "platform/net/Address.h"
#include "tests/common/WorkerRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// User plus system time, summed over the process's threads for RUSAGE_SELF. The counters only
// grow, so callers take a reading before and after and subtract.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Collects the errors of one measuring program. Timeouts are counted apart and enter neither the
// quantiles nor the mean.
struct Errors {
    std::vector<double> abs;   // |measured - configured|, ms
    double signedSum = 0;
    int timeouts = 0;

    void add(double measured, double configured)
    {
        abs.push_back(std::fabs(measured - configured));
        signedSum += measured - configured;
    }
    // Nearest-rank quantile, with q from 0 to 1. With 300 samples, q = 0.99 gives 0.99 * 299 + 0.5
    // = 296.51, so index 296 of the sorted list. Sorting in place loses the order of arrival,
    // which nothing here reads.
    double quantile(double q)
    {
        if (abs.empty())
            return NAN;
        std::sort(abs.begin(), abs.end());
        return abs[std::min(abs.size() - 1, size_t(q * double(abs.size() - 1) + 0.5))];
    }
    void print(const char* who, double cpuPerPingUs, double wallS)
    {
        // The signed mean shows a constant lean to high or low readings, which the absolute errors
        // hide.
        const double bias = abs.empty() ? NAN : signedSum / double(abs.size());
        const double median = quantile(0.5), p99 = quantile(0.99), max = quantile(1.0);
        std::printf("  %-22s samples %4zu  timeouts %2d  |error| ms: median %.3f  p99 %.3f  max %.3f"
                    "  (mean %+.3f)  CPU/ping %5.1f us  wall %.2f s\n",
                    who, abs.size(), timeouts, median, p99, max, bias, cpuPerPingUs, wallS);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"count", "workers", "N", "100"},
                       {"first", "first server address", "IP", "198.18.0.1"},
                       {"from-us", "first server's delay", "US", "1000"},
                       {"to-us", "last server's delay", "US", "100000"},
                       {"pings", "pings per server", "P", "3"},
                       {"timeout", "ms", "T", "2000"},
                       {"no-fping", "skip the fping comparison"}});
    parser.addHelpOption();
    parser.process(app);
    // Tested after the options are parsed, so --help works without the test network.
    if (qEnvironmentVariableIsEmpty("FERROLAN_TESTNET")) {
        std::fprintf(stderr, "bench_ping: run it through bench/ping/run-bench (needs the test network)\n");
        return 77;
    }
    const int n = parser.value("count").toInt();
    const int pings = parser.value("pings").toInt();
    const int timeOut = parser.value("timeout").toInt();
    const double fromUs = parser.value("from-us").toDouble();
    const double toUs = parser.value("to-us").toDouble();
    const uint32_t first = ntohl(platform::net::ParseAddress(parser.value("first")));

    // A thousand workers need more descriptors than the usual soft limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // The same spread as tools/testnet/gen-servers.
    QStringList servers;
    std::vector<double> delayMs;
    for (int i = 0; i < n; ++i) {
        servers << platform::net::FormatAddress(htonl(first + uint32_t(i)));
        // Spreads the delays evenly with both ends included, in whole microseconds. With 8 servers
        // from 1000 to 100000, the second gets 1000 + floor(99000 / 7) = 15142. A single server
        // takes the first delay, which avoids dividing by zero.
        const double us = n > 1 ? fromUs + std::floor((toUs - fromUs) * i / (n - 1)) : fromUs;
        delayMs.push_back(us / 1000.0);
    }

    WorkerRun workers;
    // Read before Start so that the cost of starting the workers is counted too.
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    workers.Start(servers, pings, timeOut);
    // Allows for every ping of a server timing out in turn, plus a minute: 66 s with the defaults.
    if (!workers.Wait(pings * timeOut + 60000)) {
        std::fprintf(stderr, "bench_ping: the workers did not finish\n");
        return 1;
    }
    const double wallS = wall.elapsed() / 1000.0;
    const double cpuS = cpuSeconds(RUSAGE_SELF) - cpu0;

    // Against the configured delay, and against that delay rounded to whole
    // milliseconds, which is what an exact measurement would show.
    Errors ours, oursRounded;
    for (int i = 0; i < n; ++i) {
        const QStringList cells = workers.Rows[size_t(i)]->Cells();
        // The ping results begin at cell 1. A cell that does not read as an integer counts as a
        // timeout.
        for (int c = 1; c <= pings; ++c) {
            bool ok = false;
            const int ms = cells[c].toInt(&ok);
            if (ok) {
                ours.add(ms, delayMs[size_t(i)]);
                // A configured 15.142 ms reported as 15 is an error of 0.142 above but 0 here,
                // which separates the loss from whole milliseconds from real measuring error.
                oursRounded.add(ms, std::floor(delayMs[size_t(i)] + 0.5));
            } else {
                ++ours.timeouts;
                ++oursRounded.timeouts;
            }
        }
    }
    std::printf("%d servers, %d pings each, delays %.1f..%.1f ms, mode %s\n", n, pings,
                fromUs / 1000, toUs / 1000, qgetenv("FERROLAN_TESTNET_MODE").constData());
    // Divides by the pings asked for, so timed-out ones share the cost.
    const double cpuPerPing = cpuS * 1e6 / (double(n) * pings);
    ours.print("ferrolan", cpuPerPing, wallS);
    oursRounded.print("ferrolan vs rounded", cpuPerPing, wallS);

    if (parser.isSet("no-fping"))
        return 0;
    QProcess fping;
    // A child's CPU time is added to this counter only once it has been waited for, so the second
    // reading must follow waitForFinished.
    const double childCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    wall.restart();
    fping.start("fping", QStringList{"-C", QString::number(pings), "-q", "-t", QString::number(timeOut)} + servers);
    if (!fping.waitForFinished(600000)) {
        std::printf("  fping did not finish\n");
        return 1;
    }
    const double fpingWallS = wall.elapsed() / 1000.0;
    const double fpingCpuS = cpuSeconds(RUSAGE_CHILDREN) - childCpu0;
    Errors theirs;
    int index = 0;
    for (const QByteArray& line : fping.readAllStandardError().split('\n')) {
        // "198.18.0.1 : 1.05 1.02 -"
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() != 2)
            continue;
        // Results are matched by address, not by line order, since the index also selects the
        // configured delay. Other lines that happen to hold one colon drop out here.
        const int i = int(servers.indexOf(QString::fromLatin1(parts[0].trimmed())));
        if (i < 0)
            continue;
        ++index;
        // simplified() collapses runs of spaces; otherwise split would yield empty words, each
        // counted as a timeout. A "-" fails to parse and is counted as one.
        for (const QByteArray& word : parts[1].simplified().split(' ')) {
            bool ok = false;
            const double ms = word.toDouble(&ok);
            if (ok)
                theirs.add(ms, delayMs[size_t(i)]);
            else
                ++theirs.timeouts;
        }
    }
    theirs.print("fping", fpingCpuS * 1e6 / (double(n) * pings), fpingWallS);
    // A server without a result line adds neither samples nor timeouts above, so the shortfall is
    // reported separately.
    if (index != n)
        std::printf("  (fping reported %d of %d servers)\n", index, n);
    return 0;
}
