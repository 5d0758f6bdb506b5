#include "cmdline/CommandOptions.h"

#include "cmdline/RunReport.h"
#include "context/Context.h"

#include <QCommandLineOption>
#include <QFile>
#include <QStringList>

#include <cstring>
#include <unistd.h>

namespace cmdline {

namespace {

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
        parser.addOption(
            QCommandLineOption(names, QString::fromUtf8(option.description), QString::fromLatin1(option.valueName)));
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

} // namespace

void Fail(const QString& message) { std::fprintf(stderr, "BNetFerrolan: %s\n", qPrintable(message)); }

bool g_json = false;
FILE* g_out = stdout;
int g_outFd = STDOUT_FILENO;
bool g_wrapper = false;

bool AsksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

int FailWith(int status, const QString& message)
{
    Fail(message);
    if (g_json)
        std::fputs(runreport::ErrorDocument(status, message).constData(), g_out);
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

bool RangedOption(const QCommandLineParser& parser, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int n = parser.value(name).toInt(&ok);
    if (!ok || n < range.Min || n > range.Max) {
        FailWith(kExitBadOptions,
                 QStringLiteral("--%1 must be a whole number from %2 to %3, not \"%4\"")
                     .arg(name)
                     .arg(range.Min)
                     .arg(range.Max)
                     .arg(parser.value(name)));
        return false;
    }
    value = n;
    return true;
}

bool GivesOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

int CheckOptionValues(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        for (const TOptionRow& option : kOptions)
            if (option.valueName && std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i] + 2, option.name) == 0
                && looksLikeOption(argv[i + 1]))
                return FailWith(kExitBadOptions, valueIsOptionText(argv[i], argv[i + 1]));
    return 0;
}

std::optional<int> ParseOptions(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.setApplicationDescription(
        QStringLiteral("Sorts the Battle.net gateways that StarCraft, Diablo and Warcraft II read, fastest first.\n"
                       "Without options, the window opens; it takes Qt's own options (-platform, -style, ...)."));
    addOptions(parser);
    parser.addPositionalArgument(
        QStringLiteral("-- COMMAND"),
        QStringLiteral(
            "With --optimize: then run COMMAND [ARGS...] as it is given, with this environment, and exit with "
            "its status, however the optimization ended (a game launcher's command prefix). The table or "
            "JSON then goes to stderr: stdout is COMMAND's."),
        QStringLiteral("[-- COMMAND [ARGS...]]"));
    if (!parser.parse(arguments))
        return FailWith(kExitBadOptions, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText() + QLatin1String(kHelpEnd)), g_out);
        return kExitStored;
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    return std::nullopt;
}

int CheckOptions(const QCommandLineParser& parser)
{
    const bool list = parser.isSet(QStringLiteral("list-prefixes"));
    if (!parser.isSet(QStringLiteral("optimize")) && !list)
        return FailWith(kExitBadOptions,
                        QStringLiteral("nothing to do: give --optimize or --list-prefixes, or no "
                                       "option to open the window"));
    if (list && parser.isSet(QStringLiteral("optimize")))
        return FailWith(kExitBadOptions, QStringLiteral("--list-prefixes and --optimize exclude each other"));
    if (parser.isSet(QStringLiteral("prune")) && parser.isSet(QStringLiteral("no-prune")))
        return FailWith(kExitBadOptions, QStringLiteral("--prune and --no-prune exclude each other"));
    if (parser.isSet(QStringLiteral("prefix")) && parser.value(QStringLiteral("prefix")).isEmpty())
        return FailWith(kExitBadOptions, emptyPrefixText());
    if (!parser.positionalArguments().isEmpty())
        return FailWith(kExitBadOptions,
                        QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    return 0;
}

} // namespace cmdline

using namespace cmdline;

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
                Fail(QStringLiteral("%1 needs a value").arg(arg));
                return kExitBadOptions;
            }
            if (*value == 0 && looksLikeOption(argv[i])) {
                Fail(valueIsOptionText(argv[i - 1], argv[i]));
                return kExitBadOptions;
            }
            const char* folder = *value == 0 ? argv[i] : value + 1;
            if (*folder == 0) {
                Fail(emptyPrefixText());
                return kExitBadOptions;
            }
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
            Fail(message + QStringLiteral("; see BNetFerrolan --help"));
            return kExitBadOptions;
        }
        if (!joined && option->value != QtValue::None && ++i == argc) {
            Fail(QStringLiteral("%1 needs a value").arg(arg));
            return kExitBadOptions;
        }
    }
    return 0;
}
