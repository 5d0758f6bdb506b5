#pragma once
// Starting programs as the Windows shell would start them for a player whose
// games live in a Wine prefix: a Windows program (.exe) runs through Wine in
// the prefix in use, anything else runs directly. Always an argument vector,
// never a shell, so nothing in a path or argument is interpreted.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace platform {

// The Windows directory of the prefix, as a Windows path.
QString WindowsDirectory();

struct TCommand {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// `path` with `args`: a Windows program, a path ending in ".exe", ".bat" or
// ".cmd" (any case), becomes `$WINE path args...` (else `wine`), with
// WINEPREFIX set to the prefix in use; any other path is run as it is.
TCommand CommandFor(const QString& path, const QStringList& args = {});

// Starts the command in the current directory without waiting for it. False,
// with the system's reason in `error`, when it could not be started. Wine
// starts even when the Windows program it is given is missing, and says so
// only by its exit status: when the command ends with a failure within
// kEarlyFailureMs, `onEarlyFailure` runs later, on this thread's event loop.
// A command still running when this program ends is left running.
inline constexpr int kEarlyFailureMs = 10000;
bool StartDetached(const TCommand& command, std::function<void()> onEarlyFailure = {}, QString* error = nullptr);

inline constexpr uint32_t kInfinite = 0xFFFFFFFF; // wait without a time limit
inline constexpr int32_t kWaitObject0 = 0;        // the process ended within the wait
inline constexpr int32_t kWaitTimeout = 258;      // it still runs

// How a waited-for command ended.
struct TProcessEnd {
    bool ended = false;   // within the wait
    bool crashed = false; // ended by a signal
    int exitStatus = 0;
    qint64 ranMs = 0;
    QString reason;   // why it could not be started, if it was not
    QString lastLine; // the last line it wrote, on either output
    // It could not be started, or ended with a failure within
    // kEarlyFailureMs, as Wine does for a program it cannot start.
    bool FailedAtStart() const
    {
        return !reason.isEmpty() || (ended && ranMs < kEarlyFailureMs && (crashed || exitStatus != 0));
    }
};

// Starts the command in the current directory and waits up to `waitMs` for
// it to end. The application keeps painting meanwhile but takes no user
// input. kWaitObject0 or kWaitTimeout, or the Windows error code when the
// process could not be created (2 for a missing file, 5 for one that may not
// be run). Its output still goes to ours; `end`, when given, says how it ended.
int32_t RunAndWait(const TCommand& command, uint32_t waitMs, TProcessEnd* end = nullptr);

} // namespace platform
