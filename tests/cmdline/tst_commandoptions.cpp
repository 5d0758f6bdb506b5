// The command line's arguments parsed into its options, without running
// anything: the split at "--", what a failure still needs (JSON, the command
// to run), values that are options, and values given empty.
#include "cmdline/CommandOptions.h"

#include <QTest>

#include <vector>

namespace {

// The options in words: what is set, the values as given, the command, the
// error.
QString described(const cmdline::TOptions& o)
{
    // The order here is fixed: flags, then values, then the command, then the error. Expected
    // strings follow it whatever the order of the arguments, so "--json" typed after "--optimize"
    // would still be described as "optimize json".
    QStringList words;
    const std::pair<bool, const char*> flags[] = {
        {o.help, "help"},      {o.version, "version"}, {o.optimize, "optimize"}, {o.listPrefixes, "list-prefixes"},
        {o.dryRun, "dry-run"}, {o.prune, "prune"},     {o.noPrune, "no-prune"},  {o.json, "json"},
        {o.wrapper, "wrapper"}};
    for (const auto& [set, name] : flags)
        if (set)
            words << QLatin1String(name);
    // The pairs hold references to the optionals, so nothing is copied. A value that is set but
    // empty prints as "timeout=", while an unset one prints nothing; the rows rely on that
    // difference.
    const std::pair<const std::optional<QString>&, const char*> values[] = {
        {o.timeout, "timeout"}, {o.pings, "pings"}, {o.prefix, "prefix"}};
    for (const auto& [value, name] : values)
        if (value)
            words << QLatin1String(name) + u'=' + *value;
    // Arguments are joined with one space, so an empty last argument shows as a trailing space, as
    // in "command=game --json --list-prefixes ".
    if (!o.command.empty()) {
        QStringList command;
        for (const char* arg : o.command)
            command << QString::fromLocal8Bit(arg);
        words << QStringLiteral("command=") + command.join(u' ');
    }
    if (!o.error.isEmpty())
        words << QStringLiteral("error: ") + o.error;
    return words.join(u' ');
}

} // namespace

class TestCommandOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("options");
        // Joined with "=", even a value that looks like an option is taken as given; the same text
        // as a separate argument is refused in the rows further down.
        QTest::newRow("values joined, empty or odd, kept as given")
            << QStringList{"--optimize", "--timeout=", "--prefix=--odd"} << "optimize timeout= prefix=--odd";
        QTest::newRow("the last value of an option given twice")
            << QStringList{"--optimize", "--pings", "3", "--pings", "0"} << "optimize pings=0";
        QTest::newRow("what follows -- is the command's")
            << QStringList{"--optimize", "--prefix", "p", "--", "game", "--json", "--list-prefixes", ""}
            << "optimize wrapper prefix=p command=game --json --list-prefixes ";
        // The command is described although parsing failed, but "wrapper" and "optimize" are not:
        // here "--optimize" belongs to the command.
        QTest::newRow("--json before -- still known when -- is wrong")
            << QStringList{"--json", "--", "game", "--optimize"}
            << "json command=game --optimize error: \"--\" COMMAND runs a command after the optimization: give "
               "--optimize before \"--\"";
        QTest::newRow("nothing after --")
            << QStringList{"--optimize", "--"} << "error: nothing after \"--\": give the command to run";
        // "--json" is refused as the timeout's value yet still counts as set, so the failure can
        // be reported as JSON.
        QTest::newRow("an option where a value belongs, with a command")
            << QStringList{"--optimize", "--timeout", "--json", "--", "game"}
            << "json wrapper command=game error: --timeout needs a value, not the option \"--json\"";
        QTest::newRow("Qt's option where a value belongs")
            << QStringList{"--optimize", "--prefix", "-platform"}
            << "error: --prefix needs a value, not the option \"-platform\"";
        QTest::newRow("a value missing at the end")
            << QStringList{"--optimize", "--prefix"} << "error: Missing value after '--prefix'.";
        QTest::newRow("--prefix empty") << QStringList{"--list-prefixes", "--prefix="}
                                        << "list-prefixes prefix= error: --prefix needs a folder, not an empty value "
                                           "(is the variable it came from unset?)";
        QTest::newRow("--help asks for nothing else")
            << QStringList{"--help", "--prune", "--no-prune", "stray"} << "help prune no-prune";
        QTest::newRow("a stray argument")
            << QStringList{"--optimize", "stray"} << "optimize error: unexpected argument \"stray\"";
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, options);
        // These arrays own the characters that argv points into, and the parsed command is a list
        // of char pointers too, so they must live until the comparison is done. The first entry
        // takes the place of the program's name.
        std::vector<QByteArray> bytes{"BNetFerrolan"};
        for (const QString& arg : args)
            bytes.push_back(arg.toLocal8Bit());
        std::vector<char*> argv;
        // Taken by reference: data() of a copy would dangle after each turn of the loop.
        for (QByteArray& arg : bytes)
            argv.push_back(arg.data());
        // Ends argv with a null as main's does, but argc leaves it out: "--optimize stray" gives
        // argc 3 and four pointers.
        argv.push_back(nullptr);
        QCOMPARE(described(cmdline::ParseOptions(int(bytes.size()), argv.data())), options);
    }
};

QTEST_GUILESS_MAIN(TestCommandOptions)
#include "tst_commandoptions.moc"
