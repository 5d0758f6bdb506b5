#include "cmdline/CommandOptions.h"

#include "cmdline/CommandLaunch.h"
#include "context/Context.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace cmdline {

namespace {

// Every option of the command line, once: the parser is made from this table
// (so --help and the manual page list them in its order), each fills its
// field of TOptions, and the test that sends the arguments to the command
// line rather than the window reads it too.
struct TOptionRow {
    const char* shortName;   // given as -x; null where there is none
    const char* name;        // given as --name
    const char* valueName;   // null for a switch
    const char* description; // null: Qt's own --version, with Qt's text
    bool TOptions::*flag = nullptr;
    std::optional<QString> TOptions::*value = nullptr;
};
constexpr TOptionRow kOptions[] = {
    // Our own, not addHelpOption(): that one also lists --help-all, Qt's
    // options, which only the window takes.
    {"h", "help", nullptr, "Show this help, the exit statuses, and exit.", &TOptions::help},
    {"v", "version", nullptr, nullptr, &TOptions::version},
    {nullptr, "optimize", nullptr, "Measure every server, sort the list fastest first and store it.",
     &TOptions::optimize},
    {nullptr, "timeout", "ms", "Ping timeout for this run, 1000 to 10000 ms.", nullptr, &TOptions::timeout},
    {nullptr, "pings", "n", "Pings per server for this run, 1 to 10.", nullptr, &TOptions::pings},
    {nullptr, "prune", nullptr, "Remove servers that never answered.", &TOptions::prune},
    {nullptr, "no-prune", nullptr, "Keep servers that never answered.", &TOptions::noPrune},
    // Read before parsing (TOptions::json).
    {nullptr, "json", nullptr, "Print the result as one JSON document."},
    {nullptr, "dry-run", nullptr, "Measure and print, write nothing.", &TOptions::dryRun},
    {nullptr, "prefix", "dir",
     "The Wine prefix, for this run or the window (default: $WINEPREFIX, else the one chosen in the window, else "
     "~/.wine).",
     nullptr, &TOptions::prefix},
    {nullptr, "list-prefixes", nullptr, "List the Wine prefixes found on this account, those with the games first.",
     &TOptions::listPrefixes},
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
    parser.setApplicationDescription(
        QStringLiteral("Sorts the Battle.net gateways that StarCraft, Diablo and Warcraft II read, fastest first.\n"
                       "Without options, the window opens; it takes Qt's own options (-platform, -style, ...)."));
    for (const TOptionRow& option : kOptions) {
        if (!option.description) {
            parser.addVersionOption();
            continue;
        }
        QStringList names;
        if (option.shortName)
            names << QString::fromLatin1(option.shortName);
        names << QString::fromLatin1(option.name);
        parser.addOption(
            QCommandLineOption(names, QString::fromUtf8(option.description), QString::fromLatin1(option.valueName)));
    }
    parser.addPositionalArgument(
        QStringLiteral("-- COMMAND"),
        QStringLiteral(
            "With --optimize: then run COMMAND [ARGS...] as it is given, with this environment, and exit with "
            "its status, however the optimization ended (a game launcher's command prefix). The table or "
            "JSON then goes to stderr: stdout is COMMAND's."),
        QStringLiteral("[-- COMMAND [ARGS...]]"));
}

// Qt's own options, which the window takes (qt6options(7), and -name of X11),
// and how each takes its value.
enum class QtValue { None, Next, Joined, NextOrJoined };
struct TQtOption {
    const char* name;
    QtValue value;
};
constexpr TQtOption kQtOptions[] = {
    {"platform", QtValue::Next},
    {"platformpluginpath", QtValue::Next},
    {"platformtheme", QtValue::Next},
    {"plugin", QtValue::Next},
    {"qwindowgeometry", QtValue::Next},
    {"qwindowicon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},
    {"session", QtValue::Next},
    {"display", QtValue::Next},
    {"geometry", QtValue::Next},
    {"name", QtValue::Next},
    {"style", QtValue::NextOrJoined},
    {"stylesheet", QtValue::NextOrJoined},
    {"qmljsdebugger", QtValue::Joined},
    {"reverse", QtValue::None},
    {"widgetcount", QtValue::None},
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

// The value of the option that argv[i] names: after its "=", else the next
// argument unless that is an option (i then moves on to it); null for none.
const char* optionValue(int argc, char** argv, int& i)
{
    if (const char* joined = std::strchr(argv[i], '='))
        return joined + 1;
    if (i + 1 < argc && !looksLikeOption(argv[i + 1]))
        return argv[++i];
    return nullptr;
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

// One line of ours on stderr.
QByteArray lineOf(const QString& message) { return "BNetFerrolan: " + message.toLocal8Bit() + '\n'; }

// What an interrupt writes, made before the handlers are installed: a
// handler may neither allocate nor format.
struct TInterrupted {
    QByteArray lines[2];     // on stderr: nothing stored, stored
    QByteArray documents[2]; // with --json, on the report's output
    int fd = STDOUT_FILENO;
    bool wrapper = false;
};
TInterrupted g_interrupted;
// Once the report has begun to go out, a document of the interrupt after it
// would make neither one readable.
volatile std::sig_atomic_t g_reportStarted = 0;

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
    "  9    The window found no display to open on; --optimize needs none.\n"
    "  126  With -- COMMAND: COMMAND was found but could not be run; otherwise the status is COMMAND's.\n"
    "  127  With -- COMMAND: COMMAND was not found.\n"
    "  130  Interrupted; stderr says whether the sorted list was stored.\n"
    "\n"
    "More in the manual page: man BNetFerrolan\n";

// What parses but asks for no run, or for two things at once; empty when
// the options may run.
QString checkOptions(const TOptions& o, const QStringList& positional)
{
    if (!o.optimize && !o.listPrefixes)
        return QStringLiteral("nothing to do: give --optimize or --list-prefixes, or no option to open the window");
    if (o.listPrefixes && o.optimize)
        return QStringLiteral("--list-prefixes and --optimize exclude each other");
    if (o.prune && o.noPrune)
        return QStringLiteral("--prune and --no-prune exclude each other");
    if (o.prefix && o.prefix->isEmpty())
        return emptyPrefixText();
    if (!positional.isEmpty())
        return QStringLiteral("unexpected argument \"%1\"").arg(positional.constFirst());
    return {};
}

} // namespace

TOptions ParseOptions(int argc, char** argv)
{
    TOptions o;
    // "--" ends our options: what follows is the command to run once the
    // optimization has ended, read neither by Qt nor by us.
    int ours = 1;
    bool optimize = false;
    for (; ours < argc && std::strcmp(argv[ours], "--") != 0; ++ours) {
        o.json = o.json || std::strcmp(argv[ours], "--json") == 0;
        optimize = optimize || std::strcmp(argv[ours], "--optimize") == 0;
    }
    if (ours < argc)
        o.command = std::span(argv + ours + 1, size_t(argc - ours - 1));
    o.wrapper = optimize && !o.command.empty();
    if (ours < argc && !o.wrapper) {
        o.error = o.command.empty() ? QStringLiteral("nothing after \"--\": give the command to run")
                                    : QStringLiteral("\"--\" COMMAND runs a command after the optimization: give "
                                                     "--optimize before \"--\"");
        return o;
    }
    // Qt's parser would take the option as the value.
    for (int i = 1; i + 1 < ours; ++i)
        for (const TOptionRow& option : kOptions)
            if (option.valueName && namesOption(argv[i], option.name) && !std::strchr(argv[i], '=')
                && looksLikeOption(argv[i + 1])) {
                o.error = valueIsOptionText(argv[i], argv[i + 1]);
                return o;
            }

    QCommandLineParser parser;
    addOptions(parser);
    QStringList arguments;
    for (int i = 0; i < ours; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        o.error = parser.errorText();
        return o;
    }
    for (const TOptionRow& option : kOptions) {
        const QString name = QLatin1String(option.name);
        if (option.flag)
            o.*option.flag = parser.isSet(name);
        else if (option.value && parser.isSet(name))
            o.*option.value = parser.value(name);
    }
    if (!o.help && !o.version)
        o.error = checkOptions(o, parser.positionalArguments());
    return o;
}

QString HelpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    return parser.helpText() + QLatin1String(kHelpEnd);
}

TOutput::TOutput(const TOptions& options)
    : json_(options.json), wrapper_(options.wrapper), file_(options.wrapper ? stderr : stdout)
{
}

void Fail(const QString& message) { std::fputs(lineOf(message).constData(), stderr); }

int TOutput::FailWith(int status, const QString& message) const
{
    Fail(message);
    if (json_)
        std::fputs(runreport::ErrorDocument(status, message).constData(), file_);
    return status;
}

int TOutput::PrintReport(const TRunReport& report) const
{
    const QByteArray text = json_ ? runreport::Json(report) : runreport::Table(report);
    g_reportStarted = 1;
    std::fwrite(text.constData(), 1, size_t(text.size()), file_);
    if (std::fflush(file_) == 0 && !std::ferror(file_))
        return report.status;
    Fail(QStringLiteral("cannot write the result (%1); %2")
             .arg(QString::fromLocal8Bit(std::strerror(errno)),
                  report.stored ? QStringLiteral("the sorted list was stored") : QStringLiteral("nothing was stored")));
    return kExitOutput;
}

void TOutput::PrepareInterrupt() const
{
    for (const bool stored : {false, true}) {
        const QString message = QString::fromLatin1(stored ? "interrupted; the sorted list was stored"
                                                           : "interrupted, nothing written");
        g_interrupted.lines[stored] = lineOf(message);
        if (json_)
            g_interrupted.documents[stored] = runreport::InterruptedDocument(kExitInterrupted, message, stored);
    }
    g_interrupted.fd = ::fileno(file_);
    g_interrupted.wrapper = wrapper_;
}

void EndInterrupted(bool stored) noexcept
{
    const QByteArray& line = g_interrupted.lines[stored];
    WriteAll(STDERR_FILENO, line.constData(), size_t(line.size()));
    if (!g_reportStarted) {
        const QByteArray& doc = g_interrupted.documents[stored];
        WriteAll(g_interrupted.fd, doc.constData(), size_t(doc.size()));
    }
    if (g_interrupted.wrapper)
        LaunchCommand();
    _exit(kExitInterrupted);
}

bool RangedOption(const std::optional<QString>& given, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value, const TOutput& out)
{
    if (!given)
        return true;
    bool ok = false;
    const int n = given->toInt(&ok);
    if (!ok || n < range.Min || n > range.Max) {
        out.FailWith(kExitBadOptions,
                     QStringLiteral("--%1 must be a whole number from %2 to %3, not \"%4\"")
                         .arg(name)
                         .arg(range.Min)
                         .arg(range.Max)
                         .arg(*given));
        return false;
    }
    value = n;
    return true;
}

} // namespace cmdline

using namespace cmdline;

bool WantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Only the command line runs a command; what follows is the command's.
        if (std::strcmp(argv[i], "--") == 0)
            return true;
        if (namesOption(argv[i], kPrefixOption))
            optionValue(argc, argv, i);
        else if (isOurs(argv[i]))
            return true;
    }
    return false;
}

int CheckWindowArguments(int argc, char** argv)
{
    const auto fail = [](const QString& message) {
        Fail(message);
        return kExitBadOptions;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // --prefix opens the window on that prefix.
        if (namesOption(argv[i], kPrefixOption)) {
            const char* folder = optionValue(argc, argv, i);
            if (!folder)
                return fail(i + 1 == argc ? QStringLiteral("%1 needs a value").arg(arg)
                                          : valueIsOptionText(argv[i], argv[i + 1]));
            if (*folder == 0)
                return fail(emptyPrefixText());
            context::Context::NamePrefix(QFile::decodeName(folder));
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
            return fail(message + QStringLiteral("; see BNetFerrolan --help"));
        }
        if (!joined && option->value != QtValue::None && ++i == argc)
            return fail(QStringLiteral("%1 needs a value").arg(arg));
    }
    return 0;
}
