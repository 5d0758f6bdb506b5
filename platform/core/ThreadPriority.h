#pragma once
// Thread priorities, as a Windows program lowers a background thread's
// (THREAD_PRIORITY_LOWEST): such a thread yields the processor to the
// window's thread whenever both want it.
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

// Lowers the calling thread only: Linux keeps a nice value per thread, and
// threads it starts inherit it. Raising it back needs a privilege, so this is
// for threads that end with their work.
inline void LowerCurrentThreadPriority() { ::setpriority(PRIO_PROCESS, ::gettid(), 19); }

} // namespace platform
