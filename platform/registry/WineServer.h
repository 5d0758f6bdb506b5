#pragma once
// A running wineserver holds the prefix's registry in memory and saves it
// over the files later, so while it runs we go through Wine itself.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

class QProcess;

namespace platform::reg {

// True while a wineserver holds the lock of the prefix's server folder
// (upstream: /tmp/.wine-<uid>/server-<dev>-<ino>; Debian: the folder named in
// the prefix's `wineserver` file, under $TMPDIR). Creates nothing.
bool wineServerRunning(const QString& prefix);
// The process id of the server that holds that lock, 0 when none does.
qint64 wineServerPid(const QString& prefix);
// Waits until server `pid` no longer holds the prefix's lock (it saves its
// hives as it exits), or until `deadline`; true when it has gone. The
// window's thread is served meanwhile, as while Wine runs.
bool waitServerGone(const QString& prefix, qint64 pid, QDeadlineTimer deadline);
// How long a store waits for a server that our own Wine program started: it
// exits about 3 s after its last program.
constexpr int kServerSaveWaitMs = 15000;

struct RegRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The whole of one operation on the registry through Wine: a stopped or
// hung wineserver makes it fail within this time, however many programs it
// runs, rather than each of them waiting on its own.
constexpr int kOperationLimitMs = 10000;

// Sets up `proc` to run a Wine program in `prefix`: WINEPREFIX set, quiet
// debug output unless WINEDEBUG says otherwise, and the UTF-8 locale
// (C.UTF-8), so that names outside ASCII reach Wine exactly whatever the
// caller's locale; in a process group of its own (a Ctrl+C to ours must not
// cut a store short: ours ends the store before it ends), and ended with
// ours however we end (left running, it would change the registry after we
// said what we had done).
void prepareWineProcess(QProcess& proc, const QString& prefix);

// The program that runs a 64-bit Windows program for `wine` (the prefix's
// Wine as named): its own 64-bit loader where it has one, else `wine`
// itself. Wine with its 32-bit half (Debian's wine32, the launchers' builds)
// names its 32-bit loader `wine`, which starts a 64-bit program only by
// starting its `wine64` in turn: 100-120 ms a program instead of 40-50. The
// loader is the one beside it (`bin/wine64` of a build), or for Debian's
// `wine` script (`/usr/bin/wine-stable`, `wine-development`) the one it
// runs from `/usr/lib/wine/`. Same build, so the same wineserver version.
QString loaderFor64BitProgram(const QString& wine);

// A Wine program that met a wineserver of another Wine version in `prefix`
// says so and stops: the error for the player, naming both versions (the
// protocol numbers Wine prints, the program's own `--version`, the server's
// program where it can be read) and what to set; empty when `r` says no such
// thing. The session throws it: a refusal is never a value read as absent.
QString versionMismatch(const QString& prefix, const QString& wine, const RegRun& r);

// What a Wine program said, for an error message.
QString regOutput(const RegRun& r);

} // namespace platform::reg
