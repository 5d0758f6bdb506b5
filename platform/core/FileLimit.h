#pragma once
// The process's limit of open files: one echo socket per server measured at
// once needs as many as the system lets us have.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

// Descriptors the table is made ready for at the start: a run's worker holds
// two (its event queue and its echo socket), so 2,000 servers; 32 KB of the
// kernel's memory.
constexpr rlim_t kDescriptorsAhead = 4096;

// Raises the soft limit to the hard one; a refusal leaves it as it was. Then
// grows the descriptor table now, while the process has one thread: Linux
// grows it by doubling (256, 512, 1024 descriptors), and in a process with
// more threads each growth waits for an RCU grace period, 12-36 ms here,
// inside whatever open needed it. A run's workers met two of them while the
// window started them, on the first run of each window. Call it before the
// first thread starts.
inline void RaiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // A descriptor put at the highest number grows the table to hold it; the
    // table keeps its size once that descriptor is closed.
    const int highest = int(std::min(limit.rlim_cur, kDescriptorsAhead)) - 1;
    if (highest < 3 || ::fcntl(highest, F_GETFD) != -1)
        return; // the table holds it already
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0)
        return;
    if (::dup2(any, highest) == highest)
        ::close(highest);
    ::close(any);
}

} // namespace platform
