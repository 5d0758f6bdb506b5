#pragma once
// The command line's options: the table they are made from, parsing, the
// checks of what they ask for, the exit statuses, and how the run speaks
// (an error line on stderr, with --json also a document).
#include "prefs/SettingsTable.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace cmdline {

// Exit statuses a launcher can tell apart.
constexpr int kExitStored = 0;
constexpr int kExitBadOptions = 2;
constexpr int kExitRegistry = 3;
constexpr int kExitNoIcmp = 4;
constexpr int kExitListChanged = 5;     // the list changed while it was measured: nothing stored
constexpr int kExitGamePending = 6;     // a game's one-server list is in the value: nothing stored
constexpr int kExitOutput = 7;          // the result could not be written out
constexpr int kExitNothingMeasured = 8; // no server could be measured: nothing stored
constexpr int kExitInterrupted = 130;

// Whether the arguments ask for JSON, read before they are parsed, so that
// even an option error reaches a script in its format.
extern bool g_json;
// Where the report goes: stdout, but stderr when a command follows "--", since
// stdout then belongs to the command.
extern FILE* g_out;
extern int g_outFd;
extern bool g_wrapper;

bool AsksForJson(int argc, char** argv);
// Whether the arguments before "--" give this option as it is spelt.
bool GivesOption(int argc, char** argv, const char* option);

// One line on stderr.
void Fail(const QString& message);
// An error that ends the run before anything was measured: one line on
// stderr, and with --json one document on the report's output.
int FailWith(int status, const QString& message);

// The steps of the options, in their order; each that can end the run
// returns the exit status to end with, or 0 (nullopt) to go on.

// An option that takes a value followed by another option: the parser would
// take that option as the value (--prefix --dry-run as a folder).
int CheckOptionValues(int argc, char** argv);
// The parser made from the option table, over the arguments: --help prints
// and ends the run, --version prints and exits within Qt.
std::optional<int> ParseOptions(QCommandLineParser& parser, const QStringList& arguments);
// Options that parse but ask for no run, or for two things at once. The
// values of --timeout and --pings are checked with the stored settings.
int CheckOptions(const QCommandLineParser& parser);
// An integer option within a stored value's range, or the stored setting.
bool RangedOption(const QCommandLineParser& parser, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value);

} // namespace cmdline
