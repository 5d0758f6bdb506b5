#include "cmdline/CommandLaunch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Everything LaunchCommand reads is made here before the run: a signal
// handler may neither allocate nor look things up.
struct TLaunch {
    char** argv = nullptr;
    std::vector<std::string> envStrings; // the environment as it was at start
    std::vector<char*> envp;
    std::vector<std::string> candidates; // the paths execvp would try, in its order
    std::vector<int> inherited;          // descriptors open at start, ascending
    sigset_t mask{};
    // A script without "#!": the shell's arguments, the script's path put in
    // at [1] before each try (as execvp(3) runs it through /bin/sh).
    std::vector<char*> shellArgv;
    struct sigaction dispositions[5]{};
    rlimit files{};
    bool haveFiles = false;
    std::string notFound; // the stderr lines, made ready
    std::string notRunnable;
};

TLaunch g_launch;
constexpr int kSignals[5] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
char kShell[] = "/bin/sh";

std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return {0, 1, 2};
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

// As execvp(3): a name with a slash is a path; else each entry of PATH (an
// empty one is the current folder), with glibc's default without PATH.
std::vector<std::string> candidatesFor(const char* name)
{
    if (std::strchr(name, '/'))
        return {name};
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> found;
    size_t from = 0;
    while (true) {
        const size_t end = dirs.find(':', from);
        const std::string dir = dirs.substr(from, end == std::string::npos ? std::string::npos : end - from);
        found.push_back((dir.empty() ? std::string(".") : dir) + '/' + name);
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return found;
}

void closeOnExec(unsigned from, unsigned to) noexcept
{
    if (::close_range(from, to, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    rlimit limit{};
    const unsigned last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < to ? unsigned(limit.rlim_cur)
                                                                                         : to;
    for (unsigned fd = from; fd <= last && fd < unsigned(INT32_MAX); ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

// Descriptors of ours close at the exec; those COMMAND was given stay as
// they came.
void closeOurDescriptors() noexcept
{
    int from = 0;
    for (const int fd : g_launch.inherited) {
        if (fd > from)
            closeOnExec(unsigned(from), unsigned(fd - 1));
        from = fd + 1;
    }
    closeOnExec(unsigned(from), ~0U);
}

} // namespace

void WriteAll(int fd, const char* bytes, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= size_t(n);
    }
}

void PrepareCommandLaunch(char** command)
{
    g_launch.argv = command;
    for (char** e = environ; e && *e; ++e)
        g_launch.envStrings.emplace_back(*e);
    for (std::string& e : g_launch.envStrings)
        g_launch.envp.push_back(e.data());
    g_launch.envp.push_back(nullptr);
    g_launch.candidates = candidatesFor(command[0]);
    g_launch.shellArgv.push_back(kShell);
    g_launch.shellArgv.push_back(nullptr); // the script's path, at each try
    for (char** a = command + 1; *a; ++a)
        g_launch.shellArgv.push_back(*a);
    g_launch.shellArgv.push_back(nullptr);
    g_launch.inherited = openDescriptors();
    ::sigprocmask(SIG_SETMASK, nullptr, &g_launch.mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], nullptr, &g_launch.dispositions[i]);
    g_launch.haveFiles = ::getrlimit(RLIMIT_NOFILE, &g_launch.files) == 0;
    g_launch.notFound = std::string("BNetFerrolan: ") + command[0] + ": command not found\n";
    g_launch.notRunnable = std::string("BNetFerrolan: ") + command[0]
        + ": cannot be run (not an executable program, or not allowed)\n";
}

void LaunchCommand() noexcept
{
    // A second interrupt now is COMMAND's, not ours: ignored until the exec
    // (which drops a pending one), then as it was when we started.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &ignore, nullptr);
    ::sigprocmask(SIG_SETMASK, &g_launch.mask, nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_launch.dispositions[i], nullptr);
    // We raised the open-file limit for our echo sockets; COMMAND gets it as it was.
    if (g_launch.haveFiles)
        ::setrlimit(RLIMIT_NOFILE, &g_launch.files);
    closeOurDescriptors();
    bool denied = false;
    for (const std::string& path : g_launch.candidates) {
        ::execve(path.c_str(), g_launch.argv, g_launch.envp.data());
        if (errno == ENOEXEC) {
            // A file without "#!" runs through the shell, as env(1) runs it.
            g_launch.shellArgv[1] = const_cast<char*>(path.c_str());
            ::execve(kShell, g_launch.shellArgv.data(), g_launch.envp.data());
            denied = true;
            break;
        }
        // As execvp: a refusal is remembered, other misses go on to the next entry.
        if (errno == EACCES)
            denied = true;
        else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
            denied = true;
            break;
        }
    }
    const std::string& line = denied ? g_launch.notRunnable : g_launch.notFound;
    WriteAll(STDERR_FILENO, line.data(), line.size());
    _exit(denied ? 126 : 127);
}
