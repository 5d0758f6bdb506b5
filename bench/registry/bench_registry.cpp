// What each step of the real window costs in the registry while a wineserver
// runs for the prefix: the Wine programs it starts (stamped by a wrapper
// named in $WINE) and the longest time the window's event loop went
// unserved (a 2 ms timer); then the same steps on the files, once the
// server has gone, with the times system.reg was read and parsed for them.
// The window is driven through its controls, offscreen: start-up,
// Preferences shown, OK, an optimization run (loopback addresses: no name
// lookup, nothing leaves the machine), a launch with the selected server
// (Wine's own hostname.exe as the game, itself one Wine program), Exit, and
// the command line's --optimize. The run is two steps: from the click to
// the last result a worker wrote into the table, and the end of the run as
// the player sees it, from that result to the sorted list stored, read back
// and the controls given back. First on a player's first run (the prefix
// holds the games' list and nothing of ours), then on a later run; each
// round is a process of its own, as each start of the program is. A
// throw-away prefix made by wineboot; skips (77) without Wine.
#include "main/MainWindow.h"
#include "main/ServerGridView.h"
#include "context/ServerListStore.h"
#include "main/StartUp.h"
#include "platform/app/Application.h"
#include "platform/app/MessageBox.h"
#include "platform/core/FileLimit.h"
#include "platform/registry/RegistrySession.h"
#include "platform/registry/WineServer.h"
#include "prefs/PreferencesWindow.h"
#include "table/ServerGridModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// The time of day in ms: the wrapper's stamps are bash's $EPOCHREALTIME,
// which needs no process of its own.
double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct WineCall {
    double at = 0; // ms, when the wrapper ran
    QString what;  // the program and its first argument
};

// The Wine programs started so far ($FERROLAN_BENCH_CALLS, the wrapper's file).
std::vector<WineCall> wineCalls()
{
    QFile f(qEnvironmentVariable("FERROLAN_BENCH_CALLS"));
    std::vector<WineCall> calls;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) {
                const QString text = QString::fromUtf8(line);
                // The stamp's decimal point is the locale's.
                calls.push_back(
                    {text.section(u' ', 0, 0).replace(u',', u'.').toDouble() * 1e3, text.section(u' ', 1, 2)});
            }
    return calls;
}

// Runs a program to its end; what it prints on its output is dropped unless
// `shown`.
int run(const QStringList& command, bool shown = false)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(shown ? QProcess::ForwardedChannels : QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList messages;

// Where a step of two parts divides: the moment its second part begins.
struct Split {
    double at = -1;
    quint64 parses = 0;
    void mark()
    {
        at = nowMs();
        parses = platform::reg::hiveParses();
    }
};

// Runs `step` and prints for each of its parts (one, or two divided where
// the step marks its Split) the Wine programs started in it, its time, the
// longest time the event loop went unserved in it (a 2 ms timer) and the
// times system.reg was read and parsed.
void measure(const std::vector<const char*>& names, const std::function<void(Split&)>& step)
{
    std::vector<std::pair<double, double>> unserved;
    double last = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = nowMs();
        unserved.emplace_back(last, now);
        last = now;
    });
    const qsizetype told = messages.size();
    Split split;
    const quint64 parsed = platform::reg::hiveParses();
    tick.start(2);
    const double begin = nowMs();
    last = begin;
    step(split);
    const double end = nowMs();
    unserved.emplace_back(last, end);
    tick.stop();
    const std::vector<WineCall> calls = wineCalls();
    const quint64 parsedAll = platform::reg::hiveParses();
    for (size_t part = 0; part < names.size(); ++part) {
        const bool first = part == 0;
        const bool divided = names.size() > 1 && split.at >= 0;
        const double from = first ? begin : (divided ? split.at : end);
        const double to = first && divided ? split.at : end;
        double longest = 0;
        for (const auto& [a, b] : unserved)
            longest = std::max(longest, std::min(b, to) - std::max(a, from));
        QStringList started;
        for (const WineCall& c : calls)
            if (c.at >= from && c.at < to)
                started << c.what;
        const quint64 reads = first ? (divided ? split.parses : parsedAll) - parsed : parsedAll - split.parses;
        std::printf("%-30s %2d Wine programs %6.0f ms, longest stall %4.0f ms, %2llu file reads  (%s)\n", names[part],
                    int(started.size()), to - from, longest, static_cast<unsigned long long>(reads),
                    qPrintable(started.join(QStringLiteral(", "))));
    }
    for (qsizetype i = told; i < messages.size(); ++i)
        std::printf("    message: %s\n", qPrintable(messages[i].left(200)));
}

void measure(const char* name, const std::function<void()>& step)
{
    measure({name}, [&](Split&) { step(); });
}

// One round of the window's steps and the command line's, in this process.
int runRound(int argc, char** argv, const QString& round)
{
    const bool files = round == QStringLiteral("files");
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    platform::TApplication app(argc, argv);
    app.Initialize();
    platform::SetMessageBoxHook([](const platform::TMessageRecord& r) { messages << r.text; });
    // The program of the --optimize step ($FERROLAN_BENCH_PROGRAM: another
    // build's, to compare), and what one Wine program costs here: the
    // registry program, asked nothing.
    QString program = qEnvironmentVariable("FERROLAN_BENCH_PROGRAM");
    if (program.isEmpty())
        program = QStringLiteral(PROGRAM);
    if (!files)
        measure("one Wine program (nothing asked)", [&] {
            QProcess p;
            p.setStandardInputFile(QProcess::nullDevice());
            const auto command = platform::reg::registryHelperCommand(platform::reg::registryHelper(prefix));
            p.start(command.program, {command.argument}); // as the route runs it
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
    measure({"run (click to last result)", "end of a run (500 servers)"}, [&](Split& split) {
        // The last result a worker writes into the table: a cell changed
        // while reports are still due (the sort moves rows only after the
        // last report).
        const QMetaObject::Connection written = QObject::connect(Form1->Grid, &QAbstractItemModel::dataChanged, [&] {
            if (Form1->CompletedCount < Form1->ServerCount)
                split.mark();
        });
        Form1->btn_optimize->click();
        // The run ends with the list stored and read back, and the controls
        // given back.
        while (Form1->Running())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(written);
    });
    if (Form1->StatusPanel0->text() != QStringLiteral("Optimization complete"))
        std::printf("    status: %s\n", qPrintable(Form1->StatusPanel0->text()));
    while (Form1->LiveWorkers() > 0) // the workers' threads, deleted on a sweep after the run
        app.processEvents(QEventLoop::AllEvents, 10);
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
    // The command line's run on the same list: its read, the measurement and
    // its store, in a process of its own.
    measure("--optimize (read, run, store)", [&] {
        const int rc = run({program, QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix,
                            QStringLiteral("--pings"), QStringLiteral("1"), QStringLiteral("--timeout"),
                            QStringLiteral("1000"), QStringLiteral("--json")});
        if (rc != 0)
            std::printf("    --optimize ended with %d\n", rc);
    });
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::RaiseFileLimit(); // as the program does, before any thread
    // The offscreen platform's notes on every window shown say nothing here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && qstrcmp(argv[1], "--round") == 0)
        return runRound(1, argv, QString::fromLatin1(argv[2]));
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

    // Every Wine program the program starts goes through this wrapper, which
    // stamps it with the time it started.
    const QString calls = dir.filePath(QStringLiteral("calls"));
    qputenv("FERROLAN_BENCH_CALLS", QFile::encodeName(calls));
    // A wine64 beside it for Wine's own 64-bit loader, which the route runs
    // the 64-bit registry program with.
    const QString wrapper = dir.filePath(QStringLiteral("wine"));
    for (const auto& [name, target] :
         {std::pair{wrapper, wine},
          std::pair{dir.filePath(QStringLiteral("wine64")), platform::reg::loaderFor64BitProgram(wine)}}) {
        QFile w(name);
        w.open(QIODevice::WriteOnly);
        w.write(QStringLiteral("#!/bin/bash\necho \"$EPOCHREALTIME $*\" >> '%1'\nexec '%2' \"$@\"\n")
                    .arg(calls, target)
                    .toUtf8());
        w.close();
        w.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("WINE", QFile::encodeName(wrapper));
    run({QStringLiteral("wineserver"), QStringLiteral("-p")}); // stays up, as after a game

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

    const QString self = QFile::decodeName(argv[0]);
    for (const auto& [round, title] : {std::pair{"first", "first run (nothing of ours in the prefix)"},
                                       std::pair{"later", "later run"}, std::pair{"files", "on the files"}}) {
        if (qstrcmp(round, "files") == 0) {
            // The files alone are read and written once the server is gone.
            run({QStringLiteral("wineserver"), QStringLiteral("-k")});
            run({QStringLiteral("wineserver"), QStringLiteral("-w")});
        }
        std::printf("%s\n", title);
        std::fflush(stdout);
        if (run({self, QStringLiteral("--round"), QString::fromLatin1(round)}, true) != 0)
            std::puts("    the round did not end well");
    }
    run({QStringLiteral("wineserver"), QStringLiteral("-k")});
    run({QStringLiteral("wineserver"), QStringLiteral("-w")});
    return 0;
}
