#pragma once
// A running wineserver holds the prefix's registry in memory and saves it
// over the files later, so while it runs we go through Wine's `reg` program.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform::reg {

// True while a wineserver holds the lock of the prefix's server folder
// (upstream: /tmp/.wine-<uid>/server-<dev>-<ino>; Debian: the folder named in
// the prefix's `wineserver` file, under $TMPDIR). Creates nothing.
bool wineServerRunning(const QString& prefix);

struct RegRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `$WINE reg <args>` (else `wine reg`) with WINEPREFIX set, as an
// argument vector, within a time limit. Throws ERegistryException, naming
// `what`, when the program cannot be started, crashes or takes too long.
RegRun runWineReg(const QString& prefix, const QStringList& args, const QString& what);

// A Windows path for a Unix path, through Wine's drive Z: (which maps /).
QString windowsPathOf(const QString& unixPath);

} // namespace platform::reg
