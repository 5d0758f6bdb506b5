#include "cmdline/CommandLine.h"

#include "cmdline/CommandLaunch.h"
#include "cmdline/CommandOptions.h"
#include "context/Context.h"
#include "table/Measurement.h"
#include "table/ServerGridModel.h"
#include "cmdline/RunReport.h"
#include "table/SortRows.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLimit.h"
#include "platform/core/TextLanguage.h"
#include "platform/net/EchoService.h"
#include "platform/registry/Registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

using namespace cmdline;

// The format of --list-prefixes --json, a document of its own.
constexpr int kPrefixesJsonVersion = 1;

// The rows as measured and sorted, each marked kept or removed by pruning,
// and the list to store: the kept rows, in order.
void sortAndPrune(TServerGridModel& table, TRunReport& report)
{
    TSortOutcome sorted = SortRows(table, report.pings, report.timeout, report.prune);
    report.rows = std::move(sorted.Rows);
    report.list = table.ListFromGrid(sorted.Kept);
}

// Why a list that holds a game's one server is not measured or stored over.
QString gamePendingText()
{
    return QStringLiteral("a game started from Ferrolan's window holds one server in the list (\"Server List Backup\" "
                          "is set): nothing stored; the window puts the whole list back when it starts");
}

// Ctrl+C or a TERM: before the store nothing has been written, and the store
// itself is not cut short: an interrupt during it is handled once it is done,
// and then says that the list is where the games read it.
volatile std::sig_atomic_t g_storing = 0;
volatile std::sig_atomic_t g_stored = 0;
volatile std::sig_atomic_t g_interruptPending = 0;
// Once the report has begun to go out, a document of the interrupt after it
// would make neither one readable.
volatile std::sig_atomic_t g_reportStarted = 0;

constexpr char kInterruptedNothing[] = "interrupted, nothing written";
constexpr char kInterruptedStored[] = "interrupted; the sorted list was stored";
// With --json, the documents an interrupt prints, made before any can come.
QByteArray g_interruptedJson[2]; // nothing stored, stored

QByteArray interruptedJson(bool stored)
{
    return runreport::InterruptedDocument(
        kExitInterrupted, QString::fromLatin1(stored ? kInterruptedStored : kInterruptedNothing), stored);
}

void writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= size_t(n);
    }
}

// Ends the run; with a command after "--", the command runs all the same.
[[noreturn]] void endInterrupted()
{
    static const char nothing[] = "BNetFerrolan: interrupted, nothing written\n";
    static const char stored[] = "BNetFerrolan: interrupted; the sorted list was stored\n";
    if (g_stored)
        writeAll(STDERR_FILENO, stored, sizeof stored - 1);
    else
        writeAll(STDERR_FILENO, nothing, sizeof nothing - 1);
    if (g_json && !g_reportStarted) {
        const QByteArray& doc = g_interruptedJson[g_stored ? 1 : 0];
        writeAll(g_outFd, doc.constData(), size_t(doc.size()));
    }
    if (g_wrapper)
        LaunchCommand();
    _exit(kExitInterrupted);
}

extern "C" void interrupted(int)
{
    if (g_storing) {
        g_interruptPending = 1;
        return;
    }
    endInterrupted();
}

// The steps of a run, in their order; each that can end it returns the exit
// status to end with, or 0 to go on.

// The prefix in use, for the registry and for the Wine programs it starts,
// with its launcher's Wine; said whenever no option or variable of this run
// named it, so that a launcher that forgot its prefix hears of it.
void usePrefixOption(context::Context& context, const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("prefix")))
        context::Context::NamePrefix(parser.value(QStringLiteral("prefix")));
    context.SettlePrefix();
    const platform::RegistryLocation loc = context.Prefix();
    if (!loc.refusal.isEmpty())
        return; // the registry's error names it
    switch (loc.source) {
    case platform::PrefixSource::Remembered:
        Fail(QStringLiteral("using the Wine prefix %1, chosen in the window (%2)")
                 .arg(loc.prefix, platform::rememberedPrefixFile()));
        break;
    case platform::PrefixSource::HomeWine:
        Fail(QStringLiteral("using the Wine prefix ~/.wine (%1): neither --prefix nor WINEPREFIX names one, and none "
                            "was chosen in the window")
                 .arg(loc.prefix));
        break;
    case platform::PrefixSource::OwnFile:
        Fail(QStringLiteral("no Wine prefix (no --prefix, WINEPREFIX, choice in the window or ~/.wine): using "
                            "Ferrolan's own registry file %1, which the games do not read")
                 .arg(loc.machineFile));
        break;
    default:
        break;
    }
}

// --list-prefixes: what the search finds, as a table or one JSON document;
// the files it could not read on stderr.
int listPrefixes(const context::Context& context)
{
    const platform::launchers::PrefixSearch found = context.FindPrefixes();
    for (const QString& line : found.diagnostics)
        Fail(line);
    if (g_json) {
        QJsonArray prefixes;
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            prefixes.append(QJsonObject{
                {QStringLiteral("folder"), p.folder},
                {QStringLiteral("launcher"), platform::launchers::launcherName(p.launcher)},
                {QStringLiteral("name"), p.name},
                {QStringLiteral("wine"), p.wine.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(p.wine)},
                {QStringLiteral("has_games"), p.hasGames}});
        const QJsonObject doc{{QStringLiteral("version"), kPrefixesJsonVersion},
                              {QStringLiteral("prefixes"), prefixes}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        const QStringList header{QStringLiteral("Games"), QStringLiteral("Launcher"), QStringLiteral("Name"),
                                 QStringLiteral("Wine"), QStringLiteral("Folder")};
        QList<QStringList> rows{header};
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            rows.append({p.hasGames ? QStringLiteral("yes") : QStringLiteral("no"),
                         platform::launchers::launcherName(p.launcher), p.name,
                         p.wine.isEmpty() ? QStringLiteral("-") : p.wine, p.folder});
        QList<qsizetype> widths(header.size(), 0);
        for (const QStringList& row : rows)
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        for (const QStringList& row : rows) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
            std::printf("%s\n", qPrintable(line));
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Fail(QStringLiteral("cannot write the list (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitOutput;
    }
    return kExitStored;
}

void setUpProcess()
{
    if (g_json) {
        g_interruptedJson[0] = interruptedJson(false);
        g_interruptedJson[1] = interruptedJson(true);
    }
    // From here an interrupt ends the run, but never in the middle of the store.
    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    // A closed output is an error to report, not a signal that ends us unseen.
    std::signal(SIGPIPE, SIG_IGN);
    // One echo socket per server measured at once, as in the window.
    platform::RaiseFileLimit();
}

// What the run measures and with which settings.
struct TRunInput {
    bool dryRun = false;
    prefs::OptimizerSettings options;
    QString list; // as read: the context's store checks that it is still the one there
};

// The stored settings and the list, read without writing anything, then this
// run's options over the settings.
int readRegistry(context::Context& context, const QCommandLineParser& parser, TRunInput& input)
{
    prefs::OptimizerSettings& options = input.options;
    try {
        if (context.ReadForRun(options, input.list, !input.dryRun) == context::Context::RunRead::GamePending)
            return FailWith(kExitGamePending, gamePendingText());
    } catch (const platform::Exception& e) {
        return FailWith(kExitRegistry, QString::fromUtf8(e.what()));
    }
    if (!RangedOption(parser, QStringLiteral("timeout"), prefs::kTimeOut, options.TimeOut)
        || !RangedOption(parser, QStringLiteral("pings"), prefs::kPingsToPerform, options.PingsToPerform))
        return kExitBadOptions;
    // Stored values out of range are brought in as the window's track bars do.
    options.TimeOut = std::clamp(options.TimeOut, prefs::kTimeOut.Min, prefs::kTimeOut.Max);
    options.PingsToPerform = std::clamp(options.PingsToPerform, prefs::kPingsToPerform.Min, prefs::kPingsToPerform.Max);
    if (parser.isSet(QStringLiteral("prune")))
        options.RemoveTimeOuts = true;
    if (parser.isSet(QStringLiteral("no-prune")))
        options.RemoveTimeOuts = false;
    return 0;
}

// What the run needs of this machine, found before it measures.
int probeMachine(bool dryRun)
{
    {
        // Without an ICMP socket nothing can be measured: say how to allow it.
        const platform::net::UniqueEchoHandle probe(platform::net::CurrentEchoService());
        if (!probe) {
            const QString why = platform::net::EchoUnavailableText();
            return FailWith(kExitNoIcmp,
                            why.isEmpty() ? QStringLiteral("no ICMP socket can be opened") : why.simplified());
        }
    }
    // Where the sorted list is to go must take it: found now, not after the run.
    if (!dryRun) {
        try {
            platform::CheckMachineWritable();
        } catch (const platform::Exception& e) {
            return FailWith(kExitRegistry, QString::fromUtf8(e.what()));
        }
    }
    return 0;
}

TRunReport reportFor(const context::Context& context, const TRunInput& input)
{
    TRunReport report;
    report.pings = input.options.PingsToPerform;
    report.timeout = input.options.TimeOut;
    report.prune = input.options.RemoveTimeOuts;
    report.dryRun = input.dryRun;
    const platform::RegistryLocation location = context.Prefix();
    report.prefix = location.prefix;
    report.registry = location.machineFile;
    return report;
}

// Every row measured at once, with the count on a terminal's stderr.
void measure(QCoreApplication& app, TMeasurement& measurement, int count, TRunReport& report)
{
    const bool progress = isatty(STDERR_FILENO);
    QObject::connect(&measurement, &TMeasurement::RowReported, [progress](int done, int total) {
        if (progress)
            std::fprintf(stderr, "\rMeasuring: %d / %d servers", done, total);
    });
    // Servers this machine could not measure (no socket, no thread left):
    // said at once, and kept in the report.
    QObject::connect(&measurement, &TMeasurement::Unavailable, [&report, progress](const QString& cause) {
        if (progress)
            std::fprintf(stderr, "\n");
        Fail(cause.simplified());
        report.notices.append(cause.simplified());
    });
    QObject::connect(&measurement, &TMeasurement::Finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    measurement.Start();
    if (measurement.Reported() < count)
        app.exec();
    if (progress)
        std::fprintf(stderr, "\n");
}

// The store, shielded from interrupts, once the list is known to be the one
// that was measured: another program (the window, a launcher, a game started
// with one server) may have changed it meanwhile, and its change wins.
void storeIfUnchanged(context::Context& context, TRunReport& report)
{
    g_storing = 1;
    try {
        switch (context.StoreRunResult(report.list)) {
        case context::Context::RunStore::GamePending:
            report.status = kExitGamePending;
            report.error = gamePendingText();
            break;
        case context::Context::RunStore::Changed:
            report.status = kExitListChanged;
            report.error = QStringLiteral("the server list changed while it was measured: nothing stored");
            break;
        case context::Context::RunStore::Stored:
            g_stored = 1;
            report.stored = true;
            break;
        }
    } catch (const platform::Exception& e) {
        report.status = kExitRegistry;
        report.error = QString::fromUtf8(e.what());
    }
    g_storing = 0;
    if (!report.error.isEmpty())
        Fail(report.error);
    if (g_interruptPending)
        endInterrupted();
}

// The table, or the JSON document; the run's status, or the output's own
// when it could not be written.
int printReport(const TRunReport& report)
{
    int status = report.status;
    const QByteArray text = g_json ? runreport::Json(report) : runreport::Table(report);
    g_reportStarted = 1;
    std::fwrite(text.constData(), 1, size_t(text.size()), g_out);
    if (std::fflush(g_out) != 0 || std::ferror(g_out)) {
        Fail(QStringLiteral("cannot write the result (%1); %2")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)),
                      report.stored ? QStringLiteral("the sorted list was stored")
                                    : QStringLiteral("nothing was stored")));
        status = kExitOutput;
    }
    return status;
}

// Workers that have reported may still be leaving their threads.
void waitForWorkers(QCoreApplication& app, const TMeasurement& measurement)
{
    while (measurement.LiveWorkers() > 0)
        app.processEvents(QEventLoop::AllEvents, 10);
}

// Everything before "--": the options, then --list-prefixes or the
// optimization; its exit status.
int runOurs(QCoreApplication& app, int argc, char** argv)
{
    QCommandLineParser parser;
    if (const int status = CheckOptionValues(argc, argv))
        return status;
    if (const std::optional<int> status = ParseOptions(parser, app.arguments()))
        return *status;
    if (const int status = CheckOptions(parser))
        return status;
    context::Context context;
    if (parser.isSet(QStringLiteral("list-prefixes")))
        return listPrefixes(context);
    TRunInput input;
    input.dryRun = parser.isSet(QStringLiteral("dry-run"));
    usePrefixOption(context, parser);
    if (const int status = readRegistry(context, parser, input))
        return status;
    if (const int status = probeMachine(input.dryRun))
        return status;

    TRunReport report = reportFor(context, input);
    TServerGridModel table;
    const int count = table.Rebuild(input.list, input.options.PingsToPerform);
    TMeasurement measurement(table, count, input.options.PingsToPerform, input.options.TimeOut);
    measure(app, measurement, count, report);
    sortAndPrune(table, report);
    if (!runreport::MeasuredAny(report)) {
        report.status = kExitNothingMeasured;
        report.error = QStringLiteral("no server could be measured (no network, no name lookup, no echo socket): "
                                      "nothing written");
        Fail(report.error);
    } else if (!input.dryRun) {
        storeIfUnchanged(context, report);
    }
    const int status = printReport(report);
    waitForWorkers(app, measurement);
    return status;
}

} // namespace

int RunCommandLine(int argc, char** argv)
{
    // "--" ends our options: what follows is the command to run once the
    // optimization has ended, read neither by Qt nor by us.
    int ours = 1;
    while (ours < argc && std::strcmp(argv[ours], "--") != 0)
        ++ours;
    g_wrapper = ours + 1 < argc && GivesOption(ours, argv, "--optimize");
    if (g_wrapper) {
        // Taken before anything of ours is open or changed.
        PrepareCommandLaunch(argv + ours + 1);
        g_out = stderr;
        g_outFd = STDERR_FILENO;
    }
    QCoreApplication app(ours, argv);
    // Ours, so English throughout, the platform's errors too; after the
    // application object, which sets the user's locale.
    platform::selectTextLanguage(platform::TextLanguage::English);
    QCoreApplication::setApplicationName(QStringLiteral("BNetFerrolan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERROLAN_VERSION));
    g_json = AsksForJson(ours, argv);
    if (ours < argc && !g_wrapper)
        return FailWith(kExitBadOptions,
                        ours + 1 == argc ? QStringLiteral("nothing after \"--\": give the command to run")
                                         : QStringLiteral("\"--\" COMMAND runs a command after the optimization: give "
                                                          "--optimize before \"--\""));
    setUpProcess();
    const int status = runOurs(app, ours, argv);
    if (!g_wrapper)
        return status;
    // A failed optimization never keeps the game from starting.
    if (status != kExitStored)
        Fail(QStringLiteral("the optimization ended with status %1; running the command all the same").arg(status));
    std::fflush(nullptr);
    LaunchCommand();
}
