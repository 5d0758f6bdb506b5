#pragma once
// The file-exists test: true for an existing file, false for a directory or
// an empty name. A Windows path (C:\...) is looked up inside the Wine prefix
// through its dosdevices links, each component matched exactly first and then
// without regard to case, as Wine does.
#include <QString>

namespace platform {

bool FileExists(const QString& path);

// The Unix path that a Windows path names in the prefix, or the path itself
// when it is not a Windows path; empty when a component does not exist.
QString UnixPathFor(const QString& path);

// The Windows path by which the prefix reaches a Unix file: through the
// drive whose folder holds it most closely (C: before the Z: of the whole
// file system), each component as it is spelled on disk. Empty when no
// drive of the prefix reaches it.
QString WindowsPathFor(const QString& unixPath);

// The Wine prefix whose drives Windows paths name.
QString DrivePrefix();

} // namespace platform
