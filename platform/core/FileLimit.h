#pragma once
// The process's limit of open files: one echo socket per server measured at
// once needs as many as the system lets us have.
#include <sys/resource.h>

namespace platform {

// Raises the soft limit to the hard one; a refusal leaves it as it was.
inline void RaiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace platform
