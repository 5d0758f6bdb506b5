// Program entry: the application object, its three windows, the message loop.
#include "cmdline/CommandLine.h"
#include "main/MainWindow.h"
#include "main/StartUp.h"
#include "platform/core/FileLimit.h"
#include "platform/app/Application.h"

namespace {
// The window's own status where it finds no display (README's exit-status
// table); the command line's are in cmdline/.
constexpr int kExitNoDisplay = 9;
} // namespace

int main(int argc, char** argv)
{
    if (WantsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (const int status = CheckWindowArguments(argc, argv))
        return status;
    platform::RaiseFileLimit();
    platform::PreferXwayland();
    platform::ExitWhereNoDisplay("BNetFerrolan", kExitNoDisplay,
                                 "the window needs one; BNetFerrolan --optimize sorts the list without a display");
    platform::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QString::fromLatin1(kApplicationTitle));
    // The menu entry's name: docks and task bars group the window with it
    // (the Wayland app id; X11 goes by StartupWMClass in the entry).
    QGuiApplication::setDesktopFileName(QStringLiteral(FERROLAN_APP_ID));
    TStartUp windows;
    windows.Form1->show();
    return windows.Finish(app.Run());
}
