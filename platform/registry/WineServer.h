#pragma once
// A running wineserver holds the prefix's registry in memory and saves it
// over the files later, so while it runs we go through Wine's `reg` program.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace platform::reg {

// True while a wineserver holds the lock of the prefix's server folder
// (upstream: /tmp/.wine-<uid>/server-<dev>-<ino>; Debian: the folder named in
// the prefix's `wineserver` file, under $TMPDIR). Creates nothing.
bool wineServerRunning(const QString& prefix);

// The Wine program: $WINE, else `wine`.
QString wineProgram();

struct RegRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `$WINE reg <args>` (else `wine reg`) with WINEPREFIX set, as an
// argument vector, within a time limit. The child runs in a UTF-8 locale
// (C.UTF-8), so that names and text outside ASCII reach Wine exactly whatever
// the caller's locale. Throws ERegistryException, naming
// `what`, when the program cannot be started, crashes or takes too long.
RegRun runWineReg(const QString& prefix, const QStringList& args, const QString& what);

// What `reg` said, for an error message.
QString regOutput(const RegRun& r);

// A file for Wine's `reg` to read or write, in a folder of its own on the
// prefix's C: drive (in C:\windows\temp where there is one): every prefix has
// that drive, while Z: may have been removed. The folder goes with the object.
struct DriveCFile {
    std::shared_ptr<QTemporaryDir> dir;
    QString unixPath;
    QString windowsPath;
};
DriveCFile fileOnDriveC(const QString& prefix, const QString& name, const QString& what);

} // namespace platform::reg
