#pragma once
// A child process that holds what only another process can see (a lock),
// for tests that play a running wineserver.
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// A child process that takes something only another process can see (a
// lock) with `take`, and holds it until it is killed. Its pid once it holds
// it; -1 when it could not take it. The caller kills and reaps it.
inline pid_t holdInChild(const std::function<bool()>& take)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never left holding it after a crash of the test
        const char ok = take() ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    const bool told = child > 0 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (told && ok == 'y')
        return child;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

} // namespace testutil
