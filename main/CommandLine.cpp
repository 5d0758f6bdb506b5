#include "main/CommandLine.h"

#include "main/CommandLaunch.h"
#include "main/Measurement.h"
#include "main/ServerGridModel.h"
#include "main/ServerListStore.h"
#include "main/SortRows.h"
#include "ping/RowMarks.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLimit.h"
#include "platform/core/TextLanguage.h"
#include "platform/launchers/PrefixChoice.h"
#include "platform/launchers/PrefixSearch.h"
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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// Exit statuses a launcher can tell apart.
constexpr int kExitStored = 0;
constexpr int kExitBadOptions = 2;
constexpr int kExitRegistry = 3;
constexpr int kExitNoIcmp = 4;
constexpr int kExitListChanged = 5; // the list changed while it was measured: nothing stored
constexpr int kExitGamePending = 6; // a game's one-server list is in the value: nothing stored
constexpr int kExitOutput = 7;      // the result could not be written out
constexpr int kExitNothingMeasured = 8; // no server could be measured: nothing stored
constexpr int kExitInterrupted = 130;

// The JSON document's format; a script checks it before reading the rest.
constexpr int kJsonVersion = 1;
// The format of --list-prefixes --json, a document of its own.
constexpr int kPrefixesJsonVersion = 1;

// Every option of the command line, once: the parser is made from this table
// (so --help and the manual page list them in its order), and so is the test
// that sends the arguments to the command line rather than the window.
struct TOptionRow {
    const char* shortName;   // given as -x; null where there is none
    const char* name;        // given as --name
    const char* valueName;   // null for a switch
    const char* description; // null: Qt's own --version, with Qt's text
};
constexpr TOptionRow kOptions[] = {
    // Our own, not addHelpOption(): that one also lists --help-all, Qt's
    // options, which only the window takes.
    {"h", "help", nullptr, "Show this help, the exit statuses, and exit."},
    {"v", "version", nullptr, nullptr},
    {nullptr, "optimize", nullptr, "Measure every server, sort the list fastest first and store it."},
    {nullptr, "timeout", "ms", "Ping timeout for this run, 1000 to 10000 ms."},
    {nullptr, "pings", "n", "Pings per server for this run, 1 to 10."},
    {nullptr, "prune", nullptr, "Remove servers that never answered."},
    {nullptr, "no-prune", nullptr, "Keep servers that never answered."},
    {nullptr, "json", nullptr, "Print the result as one JSON document."},
    {nullptr, "dry-run", nullptr, "Measure and print, write nothing."},
    {nullptr, "prefix", "dir",
     "The Wine prefix, for this run or the window (default: $WINEPREFIX, else the one chosen in the window, else "
     "~/.wine)."},
    {nullptr, "list-prefixes", nullptr, "List the Wine prefixes found on this account, those with the games first."},
};

// The option that names the prefix: the window takes it too.
constexpr const char* kPrefixOption = "prefix";

// Whether arg is the option of this name ("-x", "--name"), with or without
// "=value".
bool namesOption(const char* arg, const char* name)
{
    const size_t n = std::strlen(name);
    const size_t dashes = n == 1 ? 1 : 2;
    return std::strncmp(arg, "--", dashes) == 0 && std::strncmp(arg + dashes, name, n) == 0
        && (arg[dashes + n] == 0 || arg[dashes + n] == '=');
}

// Whether arg is one of our options; anything else (Qt's own -platform,
// -style, ...) goes to the window.
bool isOurs(const char* arg)
{
    for (const TOptionRow& option : kOptions)
        if ((option.shortName && namesOption(arg, option.shortName)) || namesOption(arg, option.name))
            return true;
    return false;
}

void addOptions(QCommandLineParser& parser)
{
    for (const TOptionRow& option : kOptions) {
        if (!option.description) {
            parser.addVersionOption();
            continue;
        }
        QStringList names;
        if (option.shortName)
            names << QString::fromLatin1(option.shortName);
        names << QString::fromLatin1(option.name);
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(option.description),
                                            QString::fromLatin1(option.valueName)));
    }
}

// Qt's own options, which the window takes (qt6options(7), and -name of X11),
// and how each takes its value.
enum class QtValue { None, Next, Joined, NextOrJoined };
struct TQtOption {
    const char* name;
    QtValue value;
};
constexpr TQtOption kQtOptions[] = {
    {"platform", QtValue::Next},        {"platformpluginpath", QtValue::Next},
    {"platformtheme", QtValue::Next},   {"plugin", QtValue::Next},
    {"qwindowgeometry", QtValue::Next}, {"qwindowicon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},    {"session", QtValue::Next},
    {"display", QtValue::Next},         {"geometry", QtValue::Next},
    {"name", QtValue::Next},            {"style", QtValue::NextOrJoined},
    {"stylesheet", QtValue::NextOrJoined}, {"qmljsdebugger", QtValue::Joined},
    {"reverse", QtValue::None},         {"widgetcount", QtValue::None},
};

// The Qt option that arg is (Qt takes -name and --name alike), or null;
// joined tells whether its value came with it, after "=".
const TQtOption* qtOption(const char* arg, bool& joined)
{
    if (arg[0] != '-')
        return nullptr;
    const char* name = arg + (arg[1] == '-' ? 2 : 1);
    for (const TQtOption& option : kQtOptions) {
        const size_t n = std::strlen(option.name);
        if (std::strncmp(name, option.name, n) != 0)
            continue;
        joined = name[n] == '=';
        if ((name[n] == 0 && option.value != QtValue::Joined)
            || (joined && (option.value == QtValue::Joined || option.value == QtValue::NextOrJoined)))
            return &option;
    }
    return nullptr;
}

// Whether arg, where an option's value is expected, is an option instead:
// one of ours or Qt's, or anything given as "--name". A value that begins
// with "--" can still be given joined, as --prefix=--odd.
bool looksLikeOption(const char* arg)
{
    bool joined = false;
    return std::strncmp(arg, "--", 2) == 0 || isOurs(arg) || qtOption(arg, joined);
}

QString valueIsOptionText(const char* option, const char* value)
{
    return QStringLiteral("%1 needs a value, not the option \"%2\"")
        .arg(QString::fromLocal8Bit(option), QString::fromLocal8Bit(value));
}

// `--prefix "$WINEPREFIX"` with the variable unset: never taken as "no
// prefix named", which would quietly use another one.
QString emptyPrefixText()
{
    return QStringLiteral("--prefix needs a folder, not an empty value (is the variable it came from unset?)");
}

void fail(const QString& message)
{
    std::fprintf(stderr, "BNetFerrolan: %s\n", qPrintable(message));
}

// Whether the arguments ask for JSON, read before they are parsed, so that
// even an option error reaches a script in its format.
bool g_json = false;

// Where the report goes: stdout, but stderr when a command follows "--", since
// stdout then belongs to the command.
FILE* g_out = stdout;
int g_outFd = STDOUT_FILENO;
bool g_wrapper = false;

bool asksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

QJsonObject errorJson(int status, const QString& message)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("message"), message}};
}

// An error that ends the run before anything was measured: one line on
// stderr, and with --json one document on stdout.
int failWith(int status, const QString& message)
{
    fail(message);
    if (g_json) {
        const QJsonObject doc{{QStringLiteral("version"), kJsonVersion},
                              {QStringLiteral("error"), errorJson(status, message)}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), g_out);
    }
    return status;
}

// After the options in --help, and so in the manual page made from it.
constexpr const char kHelpEnd[] =
    "\n"
    "Exit status:\n"
    "  0    The list was stored (or measured, with --dry-run).\n"
    "  2    Bad options; nothing was measured or written.\n"
    "  3    A registry error; nothing was written.\n"
    "  4    This machine lets the program send no echo requests.\n"
    "  5    The list changed while it was measured; nothing was written.\n"
    "  6    A game started from the window holds one server in the list; nothing was written.\n"
    "  7    The table or JSON could not be written out; stderr says whether the list was stored.\n"
    "  8    No server could be measured (no network, no name lookup, no echo socket); nothing was written.\n"
    "  126  With -- COMMAND: COMMAND was found but could not be run; otherwise the status is COMMAND's.\n"
    "  127  With -- COMMAND: COMMAND was not found.\n"
    "  130  Interrupted; stderr says whether the sorted list was stored.\n"
    "\n"
    "More in the manual page: man BNetFerrolan\n";

// An integer option within a stored value's range, or the stored setting.
bool rangedOption(const QCommandLineParser& parser, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int n = parser.value(name).toInt(&ok);
    if (!ok || n < range.Min || n > range.Max) {
        failWith(kExitBadOptions, QStringLiteral("--%1 must be a whole number from %2 to %3, not \"%4\"")
                                      .arg(name)
                                      .arg(range.Min)
                                      .arg(range.Max)
                                      .arg(parser.value(name)));
        return false;
    }
    value = n;
    return true;
}

// What a run did, for scripts.
struct TRunReport {
    QList<TSortedRow> rows;
    int pings = 0;
    int timeout = 0;
    bool prune = false;
    bool dryRun = false;
    bool stored = false;
    QString list;
    QStringList notices;
    int status = 0; // an exit status; with its message when it is not 0
    QString error;
};

// The rows as measured and sorted, each marked kept or removed by pruning,
// and the list to store: the kept rows, in order.
void sortAndPrune(TServerGridModel& table, TRunReport& report)
{
    TSortOutcome sorted = SortRows(table, report.pings, report.timeout, report.prune);
    report.rows = std::move(sorted.Rows);
    report.list = table.ListFromGrid(sorted.Kept);
}

// What became of a row, in one word: the server answered, stayed silent, has
// no such name, or could not be measured from this machine (and why).
QString rowState(const TSortedRow& row, int pings)
{
    const TRowCell average = row.Cells.value(pings + 1);
    if (average.IsNumber())
        return QStringLiteral("answered");
    if (average.Kind == TRowCell::TKind::Mark)
        return QString::fromLatin1(rowmarks::WordsOf(average.Mark).State);
    return QStringLiteral("timeout");
}

// A sample or average for people: "12 ms", "timeout", or "-" where nothing was measured.
QString cellText(const TRowCell& cell)
{
    if (cell.IsNumber())
        return QStringLiteral("%1 ms").arg(cell.Number);
    return cell.Is(rowmarks::TMark::Timeout) ? cell.Shown() : QStringLiteral("-");
}

QJsonValue cellJson(const TRowCell& cell)
{
    if (cell.IsNumber())
        return qint64(cell.Number);
    return QJsonValue::Null;
}

void printTable(const QList<TSortedRow>& rows, int pings)
{
    int width = QStringLiteral("Server").size();
    for (const TSortedRow& row : rows)
        width = std::max<int>(width, row.Cells.value(0).Shown().size());
    QString header = QStringLiteral("Server").leftJustified(width);
    for (int i = 1; i <= pings; ++i)
        header += QStringLiteral("  %1").arg(QStringLiteral("Ping %1").arg(i), 9);
    header += QStringLiteral("  %1  %2  %3").arg(QStringLiteral("Average"), 9).arg(QStringLiteral("State"), -12).arg(QStringLiteral("Result"));
    std::fprintf(g_out, "%s\n", qPrintable(header));
    for (const TSortedRow& row : rows) {
        QString line = row.Cells.value(0).Shown().leftJustified(width);
        for (int c = 1; c <= pings + 1; ++c)
            line += QStringLiteral("  %1").arg(cellText(row.Cells.value(c)), 9);
        line += QStringLiteral("  %1  %2").arg(rowState(row, pings), -12).arg(row.Kept ? QStringLiteral("kept") : QStringLiteral("removed"));
        std::fprintf(g_out, "%s\n", qPrintable(line));
    }
}

QJsonValue prefixJson()
{
    const QString prefix = platform::RegistryLocation::current().prefix;
    return prefix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(prefix);
}

QByteArray jsonOf(const TRunReport& r)
{
    QJsonArray servers;
    for (const TSortedRow& row : r.rows) {
        QJsonArray samples;
        for (int c = 1; c <= r.pings; ++c)
            samples.append(cellJson(row.Cells.value(c)));
        servers.append(QJsonObject{{QStringLiteral("server"), row.Cells.value(0).Shown()},
                                   {QStringLiteral("state"), rowState(row, r.pings)},
                                   {QStringLiteral("samples_ms"), samples},
                                   {QStringLiteral("average_ms"), cellJson(row.Cells.value(r.pings + 1))},
                                   {QStringLiteral("kept"), row.Kept}});
    }
    const QJsonObject doc{{QStringLiteral("version"), kJsonVersion},
                          {QStringLiteral("prefix"), prefixJson()},
                          {QStringLiteral("registry"), platform::RegistryLocation::current().machineFile},
                          {QStringLiteral("pings"), r.pings},
                          {QStringLiteral("timeout_ms"), r.timeout},
                          {QStringLiteral("prune"), r.prune},
                          {QStringLiteral("dry_run"), r.dryRun},
                          {QStringLiteral("stored"), r.stored},
                          {QStringLiteral("list"), r.list},
                          {QStringLiteral("notices"), QJsonArray::fromStringList(r.notices)},
                          {QStringLiteral("servers"), servers}};
    QJsonObject withError = doc;
    if (r.status != 0)
        withError.insert(QStringLiteral("error"), errorJson(r.status, r.error));
    return QJsonDocument(withError).toJson(QJsonDocument::Indented);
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
    const QJsonObject doc{{QStringLiteral("version"), kJsonVersion},
                          {QStringLiteral("stored"), stored},
                          {QStringLiteral("error"),
                           errorJson(kExitInterrupted, QString::fromLatin1(stored ? kInterruptedStored : kInterruptedNothing))}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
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
// status to end with, or 0 (nullopt) to go on.

// Whether the arguments before "--" give this option as it is spelt.
bool givesOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

// An option that takes a value followed by another option: the parser would
// take that option as the value (--prefix --dry-run as a folder).
int checkOptionValues(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        for (const TOptionRow& option : kOptions)
            if (option.valueName && std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i] + 2, option.name) == 0
                && looksLikeOption(argv[i + 1]))
                return failWith(kExitBadOptions, valueIsOptionText(argv[i], argv[i + 1]));
    return 0;
}

// The parser made from kOptions, over the arguments: --help prints and ends
// the run, --version prints and exits within Qt.
std::optional<int> parseOptions(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.setApplicationDescription(QStringLiteral(
        "Sorts the Battle.net gateways that StarCraft, Diablo and Warcraft II read, fastest first.\n"
        "Without options, the window opens; it takes Qt's own options (-platform, -style, ...)."));
    addOptions(parser);
    parser.addPositionalArgument(
        QStringLiteral("-- COMMAND"),
        QStringLiteral("With --optimize: then run COMMAND [ARGS...] as it is given, with this environment, and exit with "
                       "its status, however the optimization ended (a game launcher's command prefix). The table or "
                       "JSON then goes to stderr: stdout is COMMAND's."),
        QStringLiteral("[-- COMMAND [ARGS...]]"));
    if (!parser.parse(arguments))
        return failWith(kExitBadOptions, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText() + QLatin1String(kHelpEnd)), g_out);
        return kExitStored;
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    return std::nullopt;
}

// Options that parse but ask for no run, or for two things at once. The
// values of --timeout and --pings are checked with the stored settings.
int checkOptions(const QCommandLineParser& parser)
{
    const bool list = parser.isSet(QStringLiteral("list-prefixes"));
    if (!parser.isSet(QStringLiteral("optimize")) && !list)
        return failWith(kExitBadOptions, QStringLiteral("nothing to do: give --optimize or --list-prefixes, or no "
                                                        "option to open the window"));
    if (list && parser.isSet(QStringLiteral("optimize")))
        return failWith(kExitBadOptions, QStringLiteral("--list-prefixes and --optimize exclude each other"));
    if (parser.isSet(QStringLiteral("prune")) && parser.isSet(QStringLiteral("no-prune")))
        return failWith(kExitBadOptions, QStringLiteral("--prune and --no-prune exclude each other"));
    if (parser.isSet(QStringLiteral("prefix")) && parser.value(QStringLiteral("prefix")).isEmpty())
        return failWith(kExitBadOptions, emptyPrefixText());
    if (!parser.positionalArguments().isEmpty())
        return failWith(kExitBadOptions,
                        QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    return 0;
}

// The prefix in use, for the registry and for the Wine programs it starts,
// with its launcher's Wine; said whenever no option or variable of this run
// named it, so that a launcher that forgot its prefix hears of it.
void usePrefixOption(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("prefix")))
        platform::RegistryLocation::setPrefixOption(parser.value(QStringLiteral("prefix")));
    platform::launchers::useLauncherWine(platform::launchers::findPrefixes());
    const platform::RegistryLocation loc = platform::RegistryLocation::current();
    if (!loc.refusal.isEmpty())
        return; // the registry's error names it
    switch (loc.source) {
    case platform::PrefixSource::Remembered:
        fail(QStringLiteral("using the Wine prefix %1, chosen in the window (%2)")
                 .arg(loc.prefix, platform::rememberedPrefixFile()));
        break;
    case platform::PrefixSource::HomeWine:
        fail(QStringLiteral("using the Wine prefix ~/.wine (%1): neither --prefix nor WINEPREFIX names one, and none "
                            "was chosen in the window")
                 .arg(loc.prefix));
        break;
    case platform::PrefixSource::OwnFile:
        fail(QStringLiteral("no Wine prefix (no --prefix, WINEPREFIX, choice in the window or ~/.wine): using "
                            "Ferrolan's own registry file %1, which the games do not read")
                 .arg(loc.machineFile));
        break;
    default:
        break;
    }
}

// --list-prefixes: what the search finds, as a table or one JSON document;
// the files it could not read on stderr.
int listPrefixes()
{
    const platform::launchers::PrefixSearch found = platform::launchers::findPrefixes();
    for (const QString& line : found.diagnostics)
        fail(line);
    if (g_json) {
        QJsonArray prefixes;
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            prefixes.append(QJsonObject{{QStringLiteral("folder"), p.folder},
                                        {QStringLiteral("launcher"), platform::launchers::launcherName(p.launcher)},
                                        {QStringLiteral("name"), p.name},
                                        {QStringLiteral("wine"), p.wine.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(p.wine)},
                                        {QStringLiteral("has_games"), p.hasGames}});
        const QJsonObject doc{{QStringLiteral("version"), kPrefixesJsonVersion}, {QStringLiteral("prefixes"), prefixes}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        const QStringList header{QStringLiteral("Games"), QStringLiteral("Launcher"), QStringLiteral("Name"),
                                 QStringLiteral("Wine"), QStringLiteral("Folder")};
        QList<QStringList> rows{header};
        for (const platform::launchers::FoundPrefix& p : found.prefixes)
            rows.append({p.hasGames ? QStringLiteral("yes") : QStringLiteral("no"), platform::launchers::launcherName(p.launcher),
                         p.name, p.wine.isEmpty() ? QStringLiteral("-") : p.wine, p.folder});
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
        fail(QStringLiteral("cannot write the list (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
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
    QString list; // as read: the store checks that it is still the one there
};

// The stored settings and the list, read without writing anything, then this
// run's options over the settings.
int readRegistry(const QCommandLineParser& parser, TRunInput& input)
{
    prefs::OptimizerSettings& options = input.options;
    try {
        const platform::RegistryOperation registry(platform::RootKey::LocalMachine, serverlist::KeysRead());
        prefs::LoadRunSettings(options);
        input.list = serverlist::GetServerList(true);
        // The value holds the one server a game was started with: measuring
        // it would store that one over the player's whole list.
        if (!input.dryRun && serverlist::ReadBackup())
            return failWith(kExitGamePending, gamePendingText());
    } catch (const platform::Exception& e) {
        return failWith(kExitRegistry, QString::fromUtf8(e.what()));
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
            return failWith(kExitNoIcmp, why.isEmpty() ? QStringLiteral("no ICMP socket can be opened") : why.simplified());
        }
    }
    // Where the sorted list is to go must take it: found now, not after the run.
    if (!dryRun) {
        try {
            platform::CheckMachineWritable();
        } catch (const platform::Exception& e) {
            return failWith(kExitRegistry, QString::fromUtf8(e.what()));
        }
    }
    return 0;
}

TRunReport reportFor(const TRunInput& input)
{
    TRunReport report;
    report.pings = input.options.PingsToPerform;
    report.timeout = input.options.TimeOut;
    report.prune = input.options.RemoveTimeOuts;
    report.dryRun = input.dryRun;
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
        fail(cause.simplified());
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
void storeIfUnchanged(const QString& measured, TRunReport& report)
{
    g_storing = 1;
    try {
        if (serverlist::ReadBackup()) {
            report.status = kExitGamePending;
            report.error = gamePendingText();
        } else if (serverlist::SetServerListIf(measured, report.list)) {
            report.status = kExitListChanged;
            report.error = QStringLiteral("the server list changed while it was measured: nothing stored");
        } else {
            g_stored = 1;
            report.stored = true;
        }
    } catch (const platform::Exception& e) {
        report.status = kExitRegistry;
        report.error = QString::fromUtf8(e.what());
    }
    g_storing = 0;
    if (!report.error.isEmpty())
        fail(report.error);
    if (g_interruptPending)
        endInterrupted();
}

// The table, or the JSON document; the run's status, or the output's own
// when it could not be written.
int printReport(const TRunReport& report)
{
    int status = report.status;
    const QByteArray json = g_json ? jsonOf(report) : QByteArray();
    g_reportStarted = 1;
    if (g_json)
        std::fputs(json.constData(), g_out);
    else
        printTable(report.rows, report.pings);
    if (std::fflush(g_out) != 0 || std::ferror(g_out)) {
        fail(QStringLiteral("cannot write the result (%1); %2")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)),
                      report.stored ? QStringLiteral("the sorted list was stored") : QStringLiteral("nothing was stored")));
        status = kExitOutput;
    }
    return status;
}

// Whether any server was measured: asked, whether it answered or stayed
// silent. A name that does not exist was never asked, nor was a server this
// machine could not reach for a cause of its own (no name server, no echo
// socket, no thread): when that is every row, this machine is offline or
// cannot measure, and the list's order says nothing.
bool measuredAny(const TRunReport& report)
{
    if (report.rows.isEmpty())
        return true; // an empty list: nothing to measure, nothing failed
    return std::any_of(report.rows.cbegin(), report.rows.cend(), [&report](const TSortedRow& row) {
        const TRowCell average = row.Cells.value(report.pings + 1);
        return average.Kind != TRowCell::TKind::Mark || rowmarks::WordsOf(average.Mark).Asked;
    });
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
    if (const int status = checkOptionValues(argc, argv))
        return status;
    if (const std::optional<int> status = parseOptions(parser, app.arguments()))
        return *status;
    if (const int status = checkOptions(parser))
        return status;
    if (parser.isSet(QStringLiteral("list-prefixes")))
        return listPrefixes();
    TRunInput input;
    input.dryRun = parser.isSet(QStringLiteral("dry-run"));
    usePrefixOption(parser);
    if (const int status = readRegistry(parser, input))
        return status;
    if (const int status = probeMachine(input.dryRun))
        return status;

    TRunReport report = reportFor(input);
    TServerGridModel table;
    const int count = table.Rebuild(input.list, input.options.PingsToPerform);
    TMeasurement measurement(table, count, input.options.PingsToPerform, input.options.TimeOut);
    measure(app, measurement, count, report);
    sortAndPrune(table, report);
    if (!measuredAny(report)) {
        report.status = kExitNothingMeasured;
        report.error = QStringLiteral("no server could be measured (no network, no name lookup, no echo socket): "
                                      "nothing written");
        fail(report.error);
    } else if (!input.dryRun) {
        storeIfUnchanged(input.list, report);
    }
    const int status = printReport(report);
    waitForWorkers(app, measurement);
    return status;
}

} // namespace

bool WantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Only the command line runs a command; what follows is the command's.
        if (std::strcmp(argv[i], "--") == 0)
            return true;
        if (namesOption(argv[i], kPrefixOption)) {
            // Its value is the next argument, unless that is an option.
            if (argv[i][std::strlen(kPrefixOption) + 2] == 0 && i + 1 < argc && !looksLikeOption(argv[i + 1]))
                ++i;
            continue;
        }
        if (isOurs(argv[i]))
            return true;
    }
    return false;
}

int CheckWindowArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // --prefix opens the window on that prefix.
        if (namesOption(argv[i], kPrefixOption)) {
            const char* value = argv[i] + std::strlen(kPrefixOption) + 2;
            if (*value == 0 && ++i == argc) {
                fail(QStringLiteral("%1 needs a value").arg(arg));
                return kExitBadOptions;
            }
            if (*value == 0 && looksLikeOption(argv[i])) {
                fail(valueIsOptionText(argv[i - 1], argv[i]));
                return kExitBadOptions;
            }
            const char* folder = *value == 0 ? argv[i] : value + 1;
            if (*folder == 0) {
                fail(emptyPrefixText());
                return kExitBadOptions;
            }
            platform::RegistryLocation::setPrefixOption(QFile::decodeName(folder));
            continue;
        }
        bool joined = false;
        const TQtOption* option = qtOption(argv[i], joined);
        if (!option) {
            QString message = arg.startsWith(u'-') ? QStringLiteral("unknown option \"%1\"").arg(arg)
                                                   : QStringLiteral("unexpected argument \"%1\"").arg(arg);
            // "-optimize" is a slip for "--optimize", not a wish for the window.
            const QByteArray doubled = QByteArray("-") + argv[i];
            if (argv[i][0] == '-' && argv[i][1] != '-' && isOurs(doubled.constData()))
                message += QStringLiteral(" (did you mean \"%1\"?)").arg(QString::fromLocal8Bit(doubled));
            fail(message + QStringLiteral("; see BNetFerrolan --help"));
            return kExitBadOptions;
        }
        if (!joined && option->value != QtValue::None && ++i == argc) {
            fail(QStringLiteral("%1 needs a value").arg(arg));
            return kExitBadOptions;
        }
    }
    return 0;
}

int RunCommandLine(int argc, char** argv)
{
    // "--" ends our options: what follows is the command to run once the
    // optimization has ended, read neither by Qt nor by us.
    int ours = 1;
    while (ours < argc && std::strcmp(argv[ours], "--") != 0)
        ++ours;
    g_wrapper = ours + 1 < argc && givesOption(ours, argv, "--optimize");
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
    g_json = asksForJson(ours, argv);
    if (ours < argc && !g_wrapper)
        return failWith(kExitBadOptions,
                        ours + 1 == argc ? QStringLiteral("nothing after \"--\": give the command to run")
                                         : QStringLiteral("\"--\" COMMAND runs a command after the optimization: give "
                                                          "--optimize before \"--\""));
    setUpProcess();
    const int status = runOurs(app, ours, argv);
    if (!g_wrapper)
        return status;
    // A failed optimization never keeps the game from starting.
    if (status != kExitStored)
        fail(QStringLiteral("the optimization ended with status %1; running the command all the same").arg(status));
    std::fflush(nullptr);
    LaunchCommand();
}
