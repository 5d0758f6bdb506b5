#pragma once
// Opening a link with the desktop's program for it (mail program, browser),
// as the shell's "open" does. Tests replace the opening with a recorder, so
// no program is started.
#include <QString>
#include <functional>

namespace platform {

// Hands `link` to the desktop's URL handler; whether it could is not reported.
void ShellOpen(const QString& link);

// When set, links are handed to the hook instead of being opened.
void SetLinkOpenerHook(std::function<void(const QString&)> hook);

} // namespace platform
