#include "main/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstring>

namespace {

// Options that only the command line knows; anything else (Qt's own
// -platform, -style, ...) goes to the window.
constexpr const char* kOurs[] = {"-h", "--help", "-v", "--version"};

} // namespace

bool WantsCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : kOurs)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

int RunCommandLine(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BNetFerrolan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERROLAN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sorts the Battle.net gateways that StarCraft, Diablo and Warcraft II read, fastest first.\n"
                       "Without options, the window opens."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app); // --help and --version print and exit here
    return 0;
}
