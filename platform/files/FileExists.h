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

} // namespace platform
