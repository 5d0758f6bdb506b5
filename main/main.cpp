// Program entry: the application object, its three windows, the message loop.
#include "main/CommandLine.h"
#include "main/MainWindow.h"
#include "main/StartUp.h"
#include "platform/app/Application.h"

int main(int argc, char** argv)
{
    if (WantsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (const int status = CheckWindowArguments(argc, argv))
        return status;
    RaiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QString::fromLatin1(kApplicationTitle));
    TStartUp windows;
    windows.Form1->show();
    return windows.Finish(app.Run());
}
