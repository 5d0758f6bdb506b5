// What each step of the real window costs in the registry while a wineserver
// runs for the prefix: the Wine programs it starts (counted by a wrapper
// named in $WINE) and the longest time the window's event loop went
// unserved (a 2 ms timer); then the same steps on the files, once the
// server has gone, with the times system.reg was read and parsed for them. The window is driven through its controls,
// offscreen: start-up, Preferences shown, OK, the end of an optimization run
// (loopback addresses: no name lookup, nothing leaves the machine), a launch
// with the selected server (Wine's own hostname.exe as the game, itself one
// Wine program), Exit, and the command line's --optimize. First on a player's first run (the prefix holds the
// games' list and nothing of ours), then on a later run. A throw-away prefix
// made by wineboot; skips (77) without Wine.
#include "main/MainWindow.h"
#include "main/ServerGridView.h"
#include "context/ServerListStore.h"
#include "main/StartUp.h"
#include "platform/app/Application.h"
#include "platform/app/MessageBox.h"
#include "platform/registry/RegistrySession.h"
#include "prefs/PreferencesWindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString countFile;

// The Wine programs started so far, each as its first two words ("reg
// import", "cmd /c").
QStringList wineCalls()
{
    QFile f(countFile);
    QStringList calls;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                calls << QString::fromUtf8(line).section(u' ', 0, 1);
    return calls;
}

int run(const QStringList& command)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList messages;

void measure(const char* name, const std::function<void()>& step)
{
    QElapsedTimer last, total;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, last.restart()); });
    const qsizetype before = wineCalls().size();
    const qsizetype told = messages.size();
    const quint64 parsed = platform::reg::hiveParses();
    tick.start(2);
    total.start();
    last.start();
    step();
    longest = std::max(longest, last.elapsed());
    tick.stop();
    const QStringList calls = wineCalls().mid(before);
    std::printf("%-30s %2d Wine programs %6lld ms, longest stall %4lld ms, %2llu file reads  (%s)\n", name,
                int(calls.size()), qlonglong(total.elapsed()), qlonglong(longest),
                static_cast<unsigned long long>(platform::reg::hiveParses() - parsed),
                qPrintable(calls.join(QStringLiteral(", "))));
    for (qsizetype i = told; i < messages.size(); ++i)
        std::printf("    message: %s\n", qPrintable(messages[i].left(200)));
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform's notes on every window shown say nothing here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("wineserver")).isEmpty()) {
        std::puts("SKIP: Wine is not installed");
        return 77;
    }
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    qputenv("WINEDEBUG", "-all");
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    if (run({wine, QStringLiteral("wineboot"), QStringLiteral("--init")}) != 0
        || run({QStringLiteral("wineserver"), QStringLiteral("-w")}) != 0) {
        std::puts("SKIP: wineboot cannot make a prefix here");
        return 77;
    }
    platform::TApplication app(argc, argv);
    app.Initialize();
    platform::SetMessageBoxHook([](const platform::TMessageRecord& r) { messages << r.text; });

    // Every Wine program the program starts goes through this wrapper.
    countFile = dir.filePath(QStringLiteral("calls"));
    const QString wrapper = dir.filePath(QStringLiteral("wine"));
    QFile w(wrapper);
    w.open(QIODevice::WriteOnly);
    w.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' \"$@\"\n").arg(countFile, wine).toUtf8());
    w.close();
    w.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("WINE", QFile::encodeName(wrapper));
    run({QStringLiteral("wineserver"), QStringLiteral("-p")}); // stays up, as after a game
    // The program of the --optimize step ($FERROLAN_BENCH_PROGRAM: another
    // build's, to compare), and what one Wine program costs here: the
    // registry program, asked nothing.
    QString program = qEnvironmentVariable("FERROLAN_BENCH_PROGRAM");
    if (program.isEmpty())
        program = QStringLiteral(PROGRAM);

    // The games' list, as a game's installer leaves it: nothing of ours yet.
    QStringList entries;
    for (int i = 0; i < 500; ++i)
        entries << QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
    if (run({wine, QStringLiteral("reg"), QStringLiteral("add"),
             QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"), QStringLiteral("/v"),
             QStringLiteral("Server List"), QStringLiteral("/d"), entries.join(u';'), QStringLiteral("/f"),
             QStringLiteral("/reg:32")})
        != 0) {
        std::puts("ERROR: the games' list could not be stored");
        return 1;
    }

    for (const char* round : {"first run (nothing of ours in the prefix)", "later run", "on the files"}) {
        const bool files = round[0] == 'o';
        if (files) {
            // The files alone are read and written once the server is gone.
            run({QStringLiteral("wineserver"), QStringLiteral("-k")});
            run({QStringLiteral("wineserver"), QStringLiteral("-w")});
        }
        std::printf("%s\n", round);
        if (!files)
            measure("one Wine program (nothing asked)", [&] {
                QProcess p;
                p.setStandardInputFile(QProcess::nullDevice());
                p.start(wrapper, {platform::reg::registryHelper(prefix)});
                p.waitForFinished(60000);
            });
        TStartUp windows;
        TForm1* Form1 = windows.Form1.get();
        measure("start-up (first show)", [&] {
            Form1->show();
            app.processEvents();
        });
        measure("Preferences shown", [&] {
            Form1->btn_options->click();
            app.processEvents();
        });
        measure("Preferences OK", [&] {
            windows.frm_options->btn_OK->click();
            app.processEvents();
        });
        measure("end of a run (500 servers)", [&] {
            Form1->btn_optimize->click();
            while (Form1->LiveWorkers() > 0 || Form1->StatusPanel0->text() != QStringLiteral("Optimization complete"))
                app.processEvents(QEventLoop::AllEvents, 10);
        });
        if (!files) // a game would start a wineserver
            measure("launch (swap, game, put back)", [&] {
                Form1->SCPath = QStringLiteral("C:\\windows\\system32\\hostname.exe");
                Form1->sg_servers->SetCurrentRow(1);
                Form1->Usingselectedserver1->trigger();
                app.processEvents();
            });
        measure("Exit (list, then settings)", [&] {
            Form1->btn_exit->click();
            app.processEvents();
        });
        // The command line's run on the same list: its read, the
        // measurement and its store, in a process of its own.
        measure("--optimize (read, run, store)", [&] {
            const int rc = run({program, QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix,
                                QStringLiteral("--pings"), QStringLiteral("1"), QStringLiteral("--timeout"),
                                QStringLiteral("1000"), QStringLiteral("--json")});
            if (rc != 0)
                std::printf("    --optimize ended with %d\n", rc);
        });
    }
    run({QStringLiteral("wineserver"), QStringLiteral("-k")});
    run({QStringLiteral("wineserver"), QStringLiteral("-w")});
    return 0;
}
