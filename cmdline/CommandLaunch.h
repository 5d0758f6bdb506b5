#pragma once
// The command after "--" (BNetFerrolan --optimize -- COMMAND [ARGS...]): run
// in place of this process once the optimization has ended, however it ended,
// with what this process was given when it started.
#include <cstddef>

// Takes, before anything else is opened or changed, what COMMAND is to
// inherit: the environment, the open descriptors, the signal mask, the
// dispositions of the signals we change, the open-file limit; and where
// COMMAND is found, as execvp(3) looks for it. `command` is the null-ended
// rest of argv, used as it is.
void PrepareCommandLaunch(char** command);

// Replaces this process with COMMAND; when it cannot be run, says so on
// stderr and exits 127 (not found) or 126 (found, not runnable), as env(1)
// does. Async-signal-safe: the interrupt handler calls it too.
[[noreturn]] void LaunchCommand() noexcept;

// Writes all of bytes to fd, as far as it takes them; async-signal-safe.
void WriteAll(int fd, const char* bytes, size_t size) noexcept;
