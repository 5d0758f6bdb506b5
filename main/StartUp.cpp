#include "main/StartUp.h"

#include "main/MainWindow.h"
#include "prefs/PreferencesWindow.h"
#include "ui/AboutWindow.h"

#include <cstdio>
#include <unistd.h>

TStartUp::TStartUp()
    : Form1(std::make_unique<TForm1>()), frm_about(std::make_unique<Tfrm_about>()),
      frm_options(std::make_unique<Tfrm_options>(*Form1))
{
    Form1->SetSecondaryWindows(frm_about.get(), frm_options.get());
}

// The secondary windows go first, as the members are declared after Form1.
TStartUp::~TStartUp() = default;

int TStartUp::Finish(int rc)
{
    // Closing during a run stored the list already, and the run's workers may
    // still wait in a receive that nothing interrupts, up to TimeOut. Rather
    // than wait for them, or tear Qt and the statics down under them, end at once.
    if (Form1 && Form1->LiveWorkers() > 0) {
        std::fflush(nullptr);
        _exit(rc);
    }
    frm_options.reset();
    frm_about.reset();
    Form1.reset();
    return rc;
}
