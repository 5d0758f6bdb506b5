// The run without a window, as a launcher's pre-launch command starts it: the
// real program in the test network, its options, what it prints, what it
// stores, and its exit statuses.
#include "tests/common/TestPrefix.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

const QByteArray kList = "slow.gw.test;198.18.7.2;mid.gw.test;198.18.7.4;lan.gw.test";

// The section is appended to a system.reg text, so it opens with a line break of its own, and
// `values` has to bring whole lines, each with its ending. The key lies under Wow6432Node, the
// 32-bit view of a win64 prefix. The doubled backslashes are the file's own escaping.
QByteArray storedOptions(const QByteArray& values)
{
    return "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n" + values;
}

// The status stays -1 when the program did not start, did not finish in time or crashed, so it can
// match none of the exit statuses the tests expect.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and collects what it printed. The fixed options come first and
// `args` follow, so a test names just what it varies.
Run runProgram(const QString& prefix, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both display variables and the Qt platform choice gone, the run has no desktop to lean
    // on, even when the tests themselves are started from one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The data folder is placed inside the test's prefix, so the run does not meet the data of the
    // user who runs the tests.
    env.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/xdg"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROGRAM), QStringList{QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix} + args);
    // A minute is the limit for one run. After that an empty Run goes back, and the QProcess kills
    // the program as it is destroyed.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Takes the list out of the raw system.reg text, without the program's own registry code, so a
// mistake there cannot hide itself. The first "Server List" in the file counts, and a file without
// one gives an empty string.
QString storedList(const QByteArray& systemReg)
{
    const qsizetype at = systemReg.indexOf("\"Server List\"=\"");
    if (at < 0)
        return {};
    // The text searched for is 15 characters long: 13 for the quoted name, one for the equals sign
    // and one for the opening quote. The list runs from there to the next quote.
    const qsizetype from = at + 15;
    return QString::fromLatin1(systemReg.mid(from, systemReg.indexOf('"', from) - from));
}

bool refusedMode() { return qgetenv("FERROLAN_TESTNET_MODE") == "refused"; }

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and data row, and a skip here skips that test
    // too. Without the network no row starts the program.
    void init()
    {
        if (!qEnvironmentVariableIsSet("FERROLAN_TESTNET"))
            QSKIP("needs the test network (run through testnet-run)");
    }

    // `pings` and `timeout` are the values the run should end up using, whether they come from the
    // defaults, the registry or the command line.
    void options_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("pings");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("list"); // what is stored
        // Fastest first, with the server that does not answer at the end. `pruned` is the same
        // order without that last entry.
        const QString all = QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.4");
        const QString pruned = QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test");
        QTest::newRow("defaults") << QByteArray() << QStringList() << 3 << 2000 << all;
        // The stored numbers are hexadecimal: 3e8 is 1000 milliseconds, 2 is the number of pings,
        // and the 1 asks for pruning without any option given.
        QTest::newRow("stored preferences")
            << storedOptions("\"TimeOut\"=dword:000003e8\n\"PingsToPerform\"=dword:00000002\n\"RemoveTimeOuts\"=dword:00000001\n")
            << QStringList() << 2 << 1000 << pruned;
        // Hexadecimal 64 is 100, below the lowest timeout, and becomes 1000. Hexadecimal 19 is 25,
        // above the most pings, and becomes 10. Stored values are moved to the nearest limit,
        // while the same values given as options are refused.
        QTest::newRow("stored out of range, brought in")
            << storedOptions("\"TimeOut\"=dword:00000064\n\"PingsToPerform\"=dword:00000019\n") << QStringList() << 10 << 1000
            << all;
        QTest::newRow("--pings") << QByteArray() << QStringList{"--pings", "1"} << 1 << 2000 << all;
        QTest::newRow("--timeout") << QByteArray() << QStringList{"--timeout=1000"} << 3 << 1000 << all;
        QTest::newRow("--prune") << QByteArray() << QStringList{"--prune", "--timeout", "1000"} << 3 << 1000 << pruned;
        QTest::newRow("--no-prune over the stored choice")
            << storedOptions("\"RemoveTimeOuts\"=dword:00000001\n") << QStringList{"--no-prune", "--timeout", "1000"} << 3
            << 1000 << all;
    }
    void options()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, args);
        QFETCH(int, pings);
        QFETCH(int, timeout);
        QFETCH(QString, list);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList) + stored);
        // The JSON option is added to this row's own copy of `args`, so the other rows are not
        // affected.
        const Run run = runProgram(prefix.path(), args << QStringLiteral("--json"));
        QVERIFY2(run.status == 0, run.err.constData());
        QJsonParseError error{};
        const QJsonObject doc = QJsonDocument::fromJson(run.out, &error).object();
        // This has to come before the values are read: output that is not JSON gives an empty
        // object, whose zeros and empty strings would fail further down with a less useful
        // message.
        QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
        QCOMPARE(doc.value(QStringLiteral("pings")).toInt(), pings);
        QCOMPARE(doc.value(QStringLiteral("timeout")).toInt(), timeout);
        QCOMPARE(doc.value(QStringLiteral("stored")).toBool(), true);
        const QJsonArray servers = doc.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 5); // every row, kept or removed
        // A server that never answers still has one sample for each ping. With stored preferences
        // that means two samples in each of five rows, though just four servers are stored.
        for (const QJsonValue& row : servers)
            QCOMPARE(row.toObject().value(QStringLiteral("samples")).toArray().size(), pings);
        QCOMPARE(servers[0].toObject().value(QStringLiteral("server")).toString(), QStringLiteral("lan.gw.test"));
        // The file and the report are each compared with the expected list, so a run that reports
        // one thing and stores another fails.
        QCOMPARE(storedList(prefix.machine()), list);
        QCOMPARE(doc.value(QStringLiteral("list")).toString(), list);
    }

    void tableAndDryRun()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        const Run run = runProgram(prefix.path(), {QStringLiteral("--dry-run"), QStringLiteral("--prune"),
                                                   QStringLiteral("--timeout"), QStringLiteral("1000")});
        QCOMPARE(run.status, 0);
        QCOMPARE(prefix.machine(), before); // byte for byte
        // Trimming drops the last line break, which would otherwise add an empty seventh line to
        // the split.
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 6); // a header and five servers
        QVERIFY2(lines[0].startsWith("Server"), lines[0].constData());
        QVERIFY2(lines[1].startsWith("lan.gw.test") && lines[1].endsWith("kept"), lines[1].constData());
        QVERIFY2(lines[5].startsWith("198.18.7.4") && lines[5].endsWith("removed"), lines[5].constData());
    }

    // The numbers lie just outside the limits: 999 and 10001 around 1000 to 10000, and 0 below 1.
    // The messages are parts to look for, not the whole line.
    void badOptionsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("timeout low") << QStringList{"--timeout", "999"} << QByteArray("--timeout must be a whole number from 1000 to 10000");
        QTest::newRow("timeout high") << QStringList{"--timeout", "10001"} << QByteArray("--timeout must be a whole number from 1000 to 10000");
        QTest::newRow("pings zero") << QStringList{"--pings", "0"} << QByteArray("--pings must be a whole number from 1 to 10");
        QTest::newRow("pings not a number") << QStringList{"--pings", "x"} << QByteArray("--pings must be a whole number from 1 to 10");
        QTest::newRow("both prune options") << QStringList{"--prune", "--no-prune"} << QByteArray("exclude each other");
        QTest::newRow("unknown option") << QStringList{"--fast"} << QByteArray("Unknown option");
    }
    // There is no skip for refused mode here, because a bad option has to give status 2 whether or
    // not ICMP is available.
    void badOptionsChangeNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        const Run run = runProgram(prefix.path(), args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1); // one line
        QCOMPARE(prefix.machine(), before);
    }

    // The file is made read-only, so storing the result fails with status 3. When ICMP is refused
    // there is nothing to store, and status 4 is expected instead, with the kernel setting named
    // in the message.
    void registryErrorAndNoIcmp()
    {
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        QFile::setPermissions(prefix.machineFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = prefix.machine();
        const Run run = runProgram(prefix.path(), {QStringLiteral("--timeout"), QStringLiteral("1000")});
        QCOMPARE(run.status, refusedMode() ? 4 : 3);
        QCOMPARE(run.err.count('\n'), 1);
        if (refusedMode())
            QVERIFY2(run.err.contains("ping_group_range"), run.err.constData());
        QCOMPARE(prefix.machine(), before);
    }

    // The program is started directly, not through runProgram, which would wait for its end and
    // leave no moment to send the signal.
    void interruptWritesNothing()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        QProcess p;
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("10000")});
        QVERIFY(p.waitForStarted());
        QTest::qWait(1500); // the silent gateway keeps the run going for ten seconds
        ::kill(pid_t(p.processId()), SIGINT);
        // After 1.5 of the 10 seconds about 8.5 are left, so an end within 5 seconds shows that
        // the signal stopped the run. Status 130 is 128 plus SIGINT's number, 2.
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(prefix.machine(), before);
    }
};

// The guiless main makes a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
