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

extern "C" void interrupted(int)
{
    if (g_storing) {
        g_interruptPending = 1;
        return;
    }
    EndInterrupted(g_stored);
}

// The steps of a run, in their order; each that can end it returns the exit
// status to end with, or 0 to go on.

// The prefix in use, for the registry and for the Wine programs it starts,
// with its launcher's Wine; said whenever no option or variable of this run
// named it, so that a launcher that forgot its prefix hears of it.
void usePrefixOption(context::Context& context, const TOptions& options)
{
    if (options.prefix)
        context::Context::NamePrefix(*options.prefix);
    for (const QString& line : context.SettlePrefix())
        Fail(line);
    const platform::RegistryLocation loc = context.Prefix();
    // Proton's layout taken for the folder named, or Steam's own variable.
    if (!loc.note.isEmpty())
        Fail(loc.note);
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

// A name or folder as one cell of a line: one holding a line break, a tab
// or a quote is quoted, its control characters escaped.
QString cellText(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c < u' ' || c == u'"' || c == QChar(0x7f); }))
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\' + QString(c);
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else if (c < u' ' || c == QChar(0x7f))
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + u'"';
}

// --list-prefixes: what the search finds, as a table or one JSON document;
// the files it could not read on stderr.
int listPrefixes(const context::Context& context, const TOutput& out)
{
    const platform::launchers::PrefixSearch found = context.FindPrefixes();
    for (const QString& line : found.diagnostics)
        Fail(line);
    if (out.Json()) {
        QJsonArray prefixes;
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            prefixes.append(QJsonObject{
                {QStringLiteral("folder"), p.folder},
                {QStringLiteral("launcher"), platform::launchers::launcherName(p.launcher)},
                {QStringLiteral("name"), p.name},
                {QStringLiteral("wine"), p.wine.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(p.wine)},
                {QStringLiteral("wine_missing"),
                 p.wineMissing.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(p.wineMissing)},
                {QStringLiteral("has_games"), p.hasGames}});
        const QJsonObject doc{{QStringLiteral("version"), kPrefixesJsonVersion},
                              {QStringLiteral("prefixes"), prefixes}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), out.File());
    } else {
        const QStringList header{QStringLiteral("Games"), QStringLiteral("Launcher"), QStringLiteral("Name"),
                                 QStringLiteral("Wine"), QStringLiteral("Folder")};
        QList<QStringList> rows{header};
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            rows.append({p.hasGames ? QStringLiteral("yes") : QStringLiteral("no"),
                         platform::launchers::launcherName(p.launcher), cellText(p.name),
                         !p.wineMissing.isEmpty() ? QStringLiteral("not found: %1").arg(cellText(p.wineMissing))
                             : p.wine.isEmpty()   ? QStringLiteral("-")
                                                  : cellText(p.wine),
                         cellText(p.folder)});
        QList<qsizetype> widths(header.size(), 0);
        for (const QStringList& row : rows)
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        for (const QStringList& row : rows) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
            std::fprintf(out.File(), "%s\n", qPrintable(line));
        }
    }
    if (std::fflush(out.File()) != 0 || std::ferror(out.File())) {
        Fail(QStringLiteral("cannot write the list (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitOutput;
    }
    return kExitStored;
}

void setUpProcess(const TOutput& out)
{
    out.PrepareInterrupt();
    // From here an interrupt ends the run, but never in the middle of the store.
    // A launcher that closes its terminal sends HUP: an interrupt like the others.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, interrupted);
    // A closed output is an error to report, not a signal that ends us unseen.
    std::signal(SIGPIPE, SIG_IGN);
    // One echo socket per server measured at once, as in the window.
    platform::RaiseFileLimit();
}

// What the run measures and with which settings.
struct TRunInput {
    prefs::OptimizerSettings options;
    QString list; // as read: the context's store checks that it is still the one there
};

// The stored settings and the list, read without writing anything, then this
// run's options over the settings.
int readRegistry(context::Context& context, const TOptions& given, const TOutput& out, TRunInput& input)
{
    prefs::OptimizerSettings& options = input.options;
    try {
        if (context.ReadForRun(options, input.list) == context::Context::RunRead::GamePending)
            return out.FailWith(kExitGamePending, gamePendingText());
    } catch (const platform::Exception& e) {
        return out.FailWith(kExitRegistry, QString::fromUtf8(e.what()));
    }
    if (!RangedOption(given.timeout, QStringLiteral("timeout"), prefs::kTimeOut, options.TimeOut, out)
        || !RangedOption(given.pings, QStringLiteral("pings"), prefs::kPingsToPerform, options.PingsToPerform, out))
        return kExitBadOptions;
    // Stored values out of range are brought in as the window's track bars do.
    options.TimeOut = std::clamp(options.TimeOut, prefs::kTimeOut.Min, prefs::kTimeOut.Max);
    options.PingsToPerform = std::clamp(options.PingsToPerform, prefs::kPingsToPerform.Min, prefs::kPingsToPerform.Max);
    if (given.prune)
        options.RemoveTimeOuts = true;
    if (given.noPrune)
        options.RemoveTimeOuts = false;
    return 0;
}

// What the run needs of this machine, found before it measures.
int probeMachine(const TOutput& out)
{
    {
        // Without an ICMP socket nothing can be measured: say how to allow it.
        const platform::net::UniqueEchoHandle probe(platform::net::CurrentEchoService());
        if (!probe) {
            const QString why = platform::net::EchoUnavailableText();
            return out.FailWith(kExitNoIcmp,
                                why.isEmpty() ? QStringLiteral("no ICMP socket can be opened") : why.simplified());
        }
    }
    // Where the sorted list is to go must take it: found now, not after the
    // run, and by a dry run too, which answers as the storing run would.
    try {
        platform::CheckMachineWritable();
    } catch (const platform::Exception& e) {
        return out.FailWith(kExitRegistry, QString::fromUtf8(e.what()));
    }
    return 0;
}

TRunReport reportFor(const context::Context& context, const TRunInput& input, bool dryRun)
{
    TRunReport report;
    report.pings = input.options.PingsToPerform;
    report.timeout = input.options.TimeOut;
    report.prune = input.options.RemoveTimeOuts;
    report.dryRun = dryRun;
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
        EndInterrupted(g_stored);
}

// Workers that have reported may still be leaving their threads.
void waitForWorkers(QCoreApplication& app, const TMeasurement& measurement)
{
    while (measurement.LiveWorkers() > 0)
        app.processEvents(QEventLoop::AllEvents, 10);
}

// The options, then --list-prefixes or the optimization; its exit status.
int runOurs(QCoreApplication& app, const TOptions& options, const TOutput& out)
{
    if (!options.error.isEmpty())
        return out.FailWith(kExitBadOptions, options.error);
    if (options.help) {
        std::fputs(qPrintable(HelpText()), out.File());
        return kExitStored;
    }
    if (options.version)
        QCommandLineParser().showVersion();
    context::Context context;
    if (options.listPrefixes)
        return listPrefixes(context, out);
    usePrefixOption(context, options);
    TRunInput input;
    if (const int status = readRegistry(context, options, out, input))
        return status;
    if (const int status = probeMachine(out))
        return status;

    TRunReport report = reportFor(context, input, options.dryRun);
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
    } else if (!options.dryRun) {
        storeIfUnchanged(context, report);
    }
    const int status = out.PrintReport(report);
    waitForWorkers(app, measurement);
    return status;
}

} // namespace

int RunCommandLine(int argc, char** argv)
{
    const TOptions options = ParseOptions(argc, argv);
    // Taken before anything of ours is open or changed.
    if (options.wrapper)
        PrepareCommandLaunch(options.command.data());
    int appArgc = 1; // the arguments are parsed: Qt is given none of them
    QCoreApplication app(appArgc, argv);
    // Ours, so English throughout, the platform's errors too; after the
    // application object, which sets the user's locale.
    platform::selectTextLanguage(platform::TextLanguage::English);
    QCoreApplication::setApplicationName(QStringLiteral("BNetFerrolan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERROLAN_VERSION));
    const TOutput out(options);
    setUpProcess(out);
    const int status = runOurs(app, options, out);
    if (!options.wrapper)
        return status;
    // A failed optimization never keeps the game from starting.
    if (status != kExitStored)
        Fail(QStringLiteral("the optimization ended with status %1; running the command all the same").arg(status));
    std::fflush(nullptr);
    LaunchCommand();
}
