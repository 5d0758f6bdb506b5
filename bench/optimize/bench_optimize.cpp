// Drives the real main window through one optimization run on the test
// network and prints its wall time against the physical limit (the name
// lookup plus PingCount times the slowest server's delay) and the longest
// time the main thread went without serving its event loop, and the
// process's peak resident memory.
//
// usage (inside testnet-run): bench_optimize --count N --first A.B.C.D --max-delay-us D
//   servers are named gw<i>.bench in /etc/hosts (or given as addresses with
//   --numeric); run-bench sets it all up.
#include "table/ServerGridModel.h"
#include "main/StartUp.h"
#include "platform/core/FileLimit.h"
#include "main/MainWindow.h"
#include "ping/PingWorker.h"
#include "platform/app/Application.h"
#include "platform/app/MessageBox.h"
#include "tests/common/TestPrefix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

QString argValue(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// A blocking lookup of one of the names, as each worker's lookup costs.
double lookupMs(const QByteArray& name)
{
    QElapsedTimer t;
    t.start();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &result) == 0)
        freeaddrinfo(result);
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    platform::RaiseFileLimit();
    platform::TApplication app(argc, argv);
    app.Initialize();
    const QStringList args = app.arguments();
    const int count = argValue(args, QStringLiteral("--count"), QStringLiteral("100")).toInt();
    const double maxDelayMs = argValue(args, QStringLiteral("--max-delay-us"), QStringLiteral("200000")).toDouble() / 1000.0;
    const int pings = argValue(args, QStringLiteral("--pings"), QStringLiteral("3")).toInt();

    QStringList names;
    const bool numeric = args.contains(QStringLiteral("--numeric"));
    const QString first = argValue(args, QStringLiteral("--first"), QStringLiteral("198.18.0.1"));
    const quint32 base = QHostAddress(first).toIPv4Address();
    for (int i = 1; i <= count; ++i)
        names << (numeric ? QHostAddress(base + quint32(i - 1)).toString() : QStringLiteral("gw%1.bench").arg(i));
    testutil::TestPrefix prefix(testutil::win64Header()
                                + testutil::serverListSection(names.join(u';').toLatin1()));
    prefix.useAsEnvironment();
    platform::SetMessageBoxHook([](const platform::TMessageRecord& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
    });

    TStartUp windows;
    TForm1* Form1 = windows.Form1.get();
    Form1->show();
    app.processEvents();
    Form1->PingsToPerform = pings;
    const double lookup = lookupMs(names.last().toLatin1());

    QElapsedTimer wall;
    QElapsedTimer sinceTick;
    qint64 longestStallNs = 0;
    double clickMs = 0;
    double stallEndMs = 0;
    double startedMs = 0; // when the last worker had been created
    int stallReports = 0;
    double stallCpuMs = 0;   // what the window's thread ran of its longest stall
    double cpuAtTick = 0;
    // When half, nine in ten, and all but one of the reports were in.
    double halfMs = 0, ninetyMs = 0, lastButOneMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double cpuNow = threadCpuMs();
        if (sinceTick.nsecsElapsed() > longestStallNs) {
            longestStallNs = sinceTick.nsecsElapsed();
            stallEndMs = double(wall.nsecsElapsed()) / 1e6;
            stallReports = Form1->CompletedCount;
            stallCpuMs = cpuNow - cpuAtTick;
        }
        cpuAtTick = cpuNow;
        sinceTick.restart();
        const double nowMs = double(wall.nsecsElapsed()) / 1e6;
        if (startedMs == 0 && Form1->LiveWorkers() >= count)
            startedMs = nowMs;
        const int in = Form1->CompletedCount;
        if (halfMs == 0 && 2 * in >= count)
            halfMs = nowMs;
        if (ninetyMs == 0 && 10 * in >= 9 * count)
            ninetyMs = nowMs;
        if (lastButOneMs == 0 && in >= count - 1)
            lastButOneMs = nowMs;
        if (Form1->StatusPanel0->text() == QStringLiteral("Optimization complete")) {
            const double wallMs = double(wall.nsecsElapsed()) / 1e6;
            const double limitMs = lookup + pings * maxDelayMs;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("servers=%d pings=%d wall_ms=%.1f limit_ms=%.1f over_limit=%.1f%% "
                        "longest_stall_ms=%.1f (cpu %.0f ms, ended at %.0f ms, %d reports in; optimize click %.1f ms; "
                        "all workers started by %.0f ms) peak_rss_mb=%.1f\n"
                        "  reports in: half by %.0f ms, 90%% by %.0f ms, all but one by %.0f ms\n",
                        count, pings, wallMs, limitMs, 100.0 * (wallMs - limitMs) / limitMs,
                        double(longestStallNs) / 1e6, stallCpuMs, stallEndMs, stallReports, clickMs, startedMs,
                        double(usage.ru_maxrss) / 1024.0, halfMs, ninetyMs, lastButOneMs);
            heartbeat.stop();
            app.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        wall.start();
        sinceTick.start();
        cpuAtTick = threadCpuMs();
        heartbeat.start();
        QElapsedTimer click;
        click.start();
        Form1->btn_optimize->click();
        clickMs = double(click.nsecsElapsed()) / 1e6;
    });
    const int rc = app.exec();
    // Measure only: the list stays as the prefix had it.
    while (Form1->LiveWorkers() > 0)
        app.processEvents(QEventLoop::AllEvents, 10);
    return rc;
}
