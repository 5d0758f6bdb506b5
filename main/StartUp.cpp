#include "main/StartUp.h"

#include "main/MainWindow.h"
#include "ping/PingWorker.h"
#include "prefs/PreferencesWindow.h"
#include "ui/AboutWindow.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

void RaiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void CreateWindows()
{
    new TForm1;
    frm_about = new Tfrm_about;
    frm_options = new Tfrm_options(Form1);
}

void DestroyWindows()
{
    delete frm_options;
    frm_options = nullptr;
    delete frm_about;
    frm_about = nullptr;
    delete Form1;
}

int FinishApplication(int rc)
{
    if (TMyPingThread::LiveCount() > 0) {
        std::fflush(nullptr);
        _exit(rc);
    }
    DestroyWindows();
    return rc;
}
