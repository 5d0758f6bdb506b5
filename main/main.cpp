// Program entry: the application object, its three windows, the message loop.
#include "cmdline/CommandLine.h"
#include "main/MainWindow.h"
#include "main/StartUp.h"
#include "platform/core/FileLimit.h"
#include "platform/app/Application.h"

int main(int argc, char** argv)
{
    if (WantsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (const int status = CheckWindowArguments(argc, argv))
        return status;
    platform::RaiseFileLimit();
    platform::PreferXwayland();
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
