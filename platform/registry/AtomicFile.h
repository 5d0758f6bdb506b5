#pragma once
// Reading a registry file whole, and replacing it atomically: a temporary file
// in the same folder, flushed to disk, renamed over the old one, with the old
// file's mode. A file changed by someone else while we prepared our version
// is read again and the change made anew, never overwritten blindly.
#include <QByteArray>
#include <QString>
#include <functional>

namespace platform::reg {

// A version of a file: its identity, size and times. Another one after a
// rename over it, and after a write in place (to the file system's clock).
struct FileVersion {
    bool valid = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileVersion&) const = default;
};

// The version there now (resolved through symlinks); not valid for a missing file.
FileVersion versionOf(const QString& path);

struct FileSnapshot {
    bool exists = false;
    bool readable = false;
    QString error; // why it could not be read
    QByteArray bytes;
    FileVersion version; // of the bytes read; not valid when the file changed while it was read
};

FileSnapshot readWholeFile(const QString& path);

// The identity of a file (device and inode); not valid for a missing file.
struct FileStamp {
    bool valid = false;
    quint64 dev = 0, ino = 0;
    bool operator==(const FileStamp&) const = default;
};

// Whether rewriteFile could replace the file now: its folder takes a new
// file and the file itself is not marked read-only. Throws the registry
// layer's error, worded as rewriteFile's, when not; nothing is written.
void checkReplaceable(const QString& path, const QString& what);

// Calls `edit` with the file's current bytes (empty and exists == false for a
// missing file) and stores what it returns. `edit` may throw; nothing is
// written then. Throws ERegistryException with `what` in its message when the
// system refuses the write, or when the file is missing and not
// `createMissing`.
//
// Writers of one file exclude each other from the read to the rename through
// an advisory lock (flock) on the folder that holds it, so that a write
// either lands or fails; nothing is created for it. Writers of two files in
// one folder (system.reg and user.reg) share it; none takes it twice. Each
// temporary file is locked by its writer while it exists; one that nobody
// holds was left by a killed writer and is removed by the next write.
// Returns the identity of the file that holds the result.
FileStamp rewriteFile(const QString& path, const QString& what,
                      const std::function<QByteArray(const QByteArray& current, bool exists)>& edit,
                      bool createMissing = true);

// The identity of the file there now (resolved through symlinks).
FileStamp stampOf(const QString& path);

// What writers of `path` (resolved through symlinks) take their lock on: the
// folder that holds it.
QString writersLockOf(const QString& path);

} // namespace platform::reg
