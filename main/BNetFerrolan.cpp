// Program entry: the application object, its three windows, the message loop.
#include "main/StartUp.h"
#include "main/Unit1.h"
#include "ping/MyPingThread.h"
#include "platform/app/Application.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {
// One echo socket per server measured at once: allow as many as the system lets us.
void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
} // namespace

int main(int argc, char** argv)
{
    raiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QString::fromLatin1(kApplicationTitle));
    CreateWindows();
    Form1->show();
    const int rc = app.Run();
    if (TMyPingThread::LiveCount() > 0) {
        // Closed during a run: the list is stored already; workers still
        // waiting for replies are simply left behind with the process.
        _exit(rc);
    }
    DestroyWindows();
    return rc;
}
