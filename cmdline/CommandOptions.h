#pragma once
// The command line's options: the table they are made from, parsing them
// once into one value, the exit statuses, and how the run speaks (an error
// line on stderr, the report, with --json also as a document).
#include "cmdline/RunReport.h"
#include "prefs/SettingsTable.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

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

// What the arguments ask for.
struct TOptions {
    // From the split at "--" alone, and so known whatever else is wrong:
    // every failure then reaches a script in its format, and the command
    // still runs.
    bool json = false;        // "--json" before "--"
    bool wrapper = false;     // "--optimize" before "--" and a command after it
    std::span<char*> command; // after "--", null-ended as argv is

    // --help and --version ask for nothing else, and are not checked further.
    bool help = false, version = false;
    bool optimize = false, listPrefixes = false, dryRun = false, prune = false, noPrune = false;
    // As given: checked against the settings' ranges once they are read, as
    // they take the stored values' place.
    std::optional<QString> timeout, pings;
    std::optional<QString> prefix; // never empty: that is an error

    // A usage error (kExitBadOptions), the run's one line; empty when the
    // options may run.
    QString error;
};

// The arguments, once: "--" and what follows it, the values that are options
// (--prefix --dry-run), Qt's parser over the rest, and what parses but asks
// for no run or for two things at once.
TOptions ParseOptions(int argc, char** argv);

// --help: the options and the exit statuses.
QString HelpText();

// One line on stderr.
void Fail(const QString& message);

// How the run speaks: one line on stderr for each failure, and the report
// (the table, or with --json one document) on stdout, or on stderr when the
// command after "--" owns stdout. Made before anything can fail.
class TOutput {
public:
    explicit TOutput(const TOptions& options);
    bool Json() const { return json_; }
    FILE* File() const { return file_; }

    // An error that ends the run before anything was measured: one line on
    // stderr, and with --json one document; returns the status.
    int FailWith(int status, const QString& message) const;
    // The table or the document; the run's status, or the output's own when
    // it could not be written.
    int PrintReport(const TRunReport& report) const;
    // What EndInterrupted writes, made before the handlers are installed.
    void PrepareInterrupt() const;

private:
    bool json_;
    bool wrapper_;
    FILE* file_;
};

// Ends an interrupted run: its line on stderr, with --json its document
// unless the report has begun to go out, then the command after "--" if
// there is one. Async-signal-safe: it writes what PrepareInterrupt made.
[[noreturn]] void EndInterrupted(bool stored) noexcept;

// An integer option over the stored setting; false, and said as a usage
// error, when it is no whole number within the stored value's range.
bool RangedOption(const std::optional<QString>& given, const QString& name, const prefs::TStoredValue& range,
                  int32_t& value, const TOutput& out);

} // namespace cmdline
