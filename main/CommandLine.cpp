#include "main/CommandLine.h"

#include "main/Measurement.h"
#include "main/ServerGridModel.h"
#include "main/ServerListStore.h"
#include "main/SortRows.h"
#include "platform/core/Exception.h"
#include "platform/net/EchoService.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Exit statuses a launcher can tell apart.
constexpr int kExitStored = 0;
constexpr int kExitBadOptions = 2;
constexpr int kExitRegistry = 3;
constexpr int kExitNoIcmp = 4;
constexpr int kExitInterrupted = 130;

// Options that only the command line knows; anything else (Qt's own
// -platform, -style, ...) goes to the window.
constexpr const char* kOurs[] = {"-h", "--help", "-v", "--version", "--optimize", "--dry-run", "--json",
                                 "--timeout", "--pings", "--prune", "--no-prune", "--prefix"};

bool isOurs(const char* arg)
{
    for (const char* option : kOurs) {
        const size_t n = std::strlen(option);
        if (std::strncmp(arg, option, n) == 0 && (arg[n] == 0 || arg[n] == '='))
            return true;
    }
    return false;
}

void fail(const QString& message)
{
    std::fprintf(stderr, "BNetFerrolan: %s\n", qPrintable(message));
}

// An integer option within a stored value's range, or the stored setting.
bool rangedOption(const QCommandLineParser& parser, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int n = parser.value(name).toInt(&ok);
    if (!ok || n < range.Min || n > range.Max) {
        fail(QStringLiteral("--%1 must be a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(range.Min)
                 .arg(range.Max)
                 .arg(parser.value(name)));
        return false;
    }
    value = n;
    return true;
}

struct TResultRow {
    QStringList cells; // server, samples..., average
    bool kept = false;
};

// The rows as measured and sorted, each marked kept or removed by pruning.
QList<TResultRow> sortAndPrune(TServerGridModel& table, int pings, int timeout, bool prune, int& kept)
{
    const int sorted = SortRows(table, pings, timeout, false);
    QList<TResultRow> rows;
    for (int r = 1; r <= sorted; ++r)
        rows.append({table.RowCells(r), false});
    kept = prune ? SortRows(table, pings, timeout, true) : sorted;
    // Pruning keeps rows in its own order; match them back by their cells.
    for (int r = 1; r <= kept; ++r)
        for (TResultRow& row : rows)
            if (!row.kept && row.cells == table.RowCells(r)) {
                row.kept = true;
                break;
            }
    return rows;
}

void printTable(const QList<TResultRow>& rows, int pings)
{
    int width = QStringLiteral("Server").size();
    for (const TResultRow& row : rows)
        width = std::max<int>(width, row.cells.value(0).size());
    QString header = QStringLiteral("Server").leftJustified(width);
    for (int i = 1; i <= pings; ++i)
        header += QStringLiteral("  %1").arg(QStringLiteral("Ping %1").arg(i), 12);
    header += QStringLiteral("  %1  %2").arg(QStringLiteral("Average"), 12).arg(QStringLiteral("Result"));
    std::printf("%s\n", qPrintable(header));
    for (const TResultRow& row : rows) {
        QString line = row.cells.value(0).leftJustified(width);
        for (int c = 1; c <= pings + 1; ++c)
            line += QStringLiteral("  %1").arg(row.cells.value(c), 12);
        line += row.kept ? QStringLiteral("  kept") : QStringLiteral("  removed");
        std::printf("%s\n", qPrintable(line));
    }
}

QByteArray jsonOf(const QList<TResultRow>& rows, int pings, int timeout, bool prune, bool stored,
                  const QString& list)
{
    QJsonArray servers;
    for (const TResultRow& row : rows) {
        QJsonArray samples;
        for (int c = 1; c <= pings; ++c)
            samples.append(row.cells.value(c));
        servers.append(QJsonObject{{QStringLiteral("server"), row.cells.value(0)},
                                   {QStringLiteral("samples"), samples},
                                   {QStringLiteral("average"), row.cells.value(pings + 1)},
                                   {QStringLiteral("kept"), row.kept}});
    }
    const QJsonObject doc{{QStringLiteral("registry"), platform::RegistryLocation::current().describe()},
                          {QStringLiteral("pings"), pings},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("prune"), prune},
                          {QStringLiteral("stored"), stored},
                          {QStringLiteral("list"), list},
                          {QStringLiteral("servers"), servers}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

extern "C" void interrupted(int)
{
    // Nothing has been written before the store, and the store is one atomic
    // replacement: ending here leaves the registry as it was.
    static const char message[] = "BNetFerrolan: interrupted, nothing written\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(kExitInterrupted);
}

} // namespace

bool WantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (isOurs(argv[i]))
            return true;
    return false;
}

int RunCommandLine(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BNetFerrolan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERROLAN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sorts the Battle.net gateways that StarCraft, Diablo and Warcraft II read, fastest first.\n"
        "Without options, the window opens."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("optimize"), QStringLiteral("Measure every server, sort the list fastest first and store it.")},
        {QStringLiteral("timeout"), QStringLiteral("Ping timeout for this run, 1000 to 10000 ms."), QStringLiteral("ms")},
        {QStringLiteral("pings"), QStringLiteral("Pings per server for this run, 1 to 10."), QStringLiteral("n")},
        {QStringLiteral("prune"), QStringLiteral("Remove servers that never answered.")},
        {QStringLiteral("no-prune"), QStringLiteral("Keep servers that never answered.")},
        {QStringLiteral("json"), QStringLiteral("Print the result as one JSON document.")},
        {QStringLiteral("dry-run"), QStringLiteral("Measure and print, write nothing.")},
        {QStringLiteral("prefix"), QStringLiteral("The Wine prefix (default: $WINEPREFIX, else ~/.wine)."),
         QStringLiteral("dir")},
    });
    if (!parser.parse(app.arguments())) {
        fail(parser.errorText());
        return kExitBadOptions;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.isSet(QStringLiteral("optimize"))) {
        fail(QStringLiteral("nothing to do: give --optimize, or no option to open the window"));
        return kExitBadOptions;
    }
    if (parser.isSet(QStringLiteral("prune")) && parser.isSet(QStringLiteral("no-prune"))) {
        fail(QStringLiteral("--prune and --no-prune exclude each other"));
        return kExitBadOptions;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
        return kExitBadOptions;
    }
    if (parser.isSet(QStringLiteral("prefix")))
        qputenv("WINEPREFIX", QFile::encodeName(parser.value(QStringLiteral("prefix"))));

    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);

    // The stored settings and the list, read without writing anything.
    prefs::StoredOptions options;
    QString list;
    try {
        const platform::RegistryOperation registry(platform::RootKey::LocalMachine,
                                                   prefs::KeysRead() + serverlist::KeysRead());
        prefs::LoadOptions(options, true);
        list = serverlist::GetServerList(true);
    } catch (const platform::Exception& e) {
        fail(QString::fromUtf8(e.what()));
        return kExitRegistry;
    }
    if (!rangedOption(parser, QStringLiteral("timeout"), prefs::kTimeOut, options.TimeOut)
        || !rangedOption(parser, QStringLiteral("pings"), prefs::kPingsToPerform, options.PingsToPerform))
        return kExitBadOptions;
    // Stored values out of range are brought in as the window's track bars do.
    options.TimeOut = std::clamp(options.TimeOut, prefs::kTimeOut.Min, prefs::kTimeOut.Max);
    options.PingsToPerform = std::clamp(options.PingsToPerform, prefs::kPingsToPerform.Min, prefs::kPingsToPerform.Max);
    if (parser.isSet(QStringLiteral("prune")))
        options.RemoveTimeOuts = true;
    if (parser.isSet(QStringLiteral("no-prune")))
        options.RemoveTimeOuts = false;

    {
        // Without an ICMP socket nothing can be measured: say how to allow it.
        const platform::net::UniqueEchoHandle probe(platform::net::CurrentEchoService());
        if (!probe) {
            const QString why = platform::net::EchoUnavailableText();
            fail(why.isEmpty() ? QStringLiteral("no ICMP socket can be opened") : why.simplified());
            return kExitNoIcmp;
        }
    }

    TServerGridModel table;
    const int count = table.Rebuild(list, options.PingsToPerform);
    TMeasurement measurement(table, count, options.PingsToPerform, options.TimeOut);
    const bool progress = isatty(STDERR_FILENO);
    QObject::connect(&measurement, &TMeasurement::RowReported, [progress](int done, int total) {
        if (progress)
            std::fprintf(stderr, "\rMeasuring: %d / %d servers", done, total);
    });
    QObject::connect(&measurement, &TMeasurement::Finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    measurement.Start();
    if (measurement.Reported() < count)
        app.exec();
    if (progress)
        std::fprintf(stderr, "\n");

    int kept = 0;
    const QList<TResultRow> rows =
        sortAndPrune(table, options.PingsToPerform, options.TimeOut, options.RemoveTimeOuts, kept);
    const QString sortedList = table.ListFromGrid(kept);
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    int status = kExitStored;
    if (!dryRun) {
        try {
            serverlist::SetServerList(sortedList);
        } catch (const platform::Exception& e) {
            fail(QString::fromUtf8(e.what()));
            status = kExitRegistry;
        }
    }
    if (parser.isSet(QStringLiteral("json")))
        std::fputs(jsonOf(rows, options.PingsToPerform, options.TimeOut, options.RemoveTimeOuts,
                          !dryRun && status == kExitStored, sortedList)
                       .constData(),
                   stdout);
    else
        printTable(rows, options.PingsToPerform);
    std::fflush(stdout);
    // Workers that have reported may still be leaving their threads.
    while (measurement.LiveWorkers() > 0)
        app.processEvents(QEventLoop::AllEvents, 10);
    return status;
}
