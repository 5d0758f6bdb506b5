// The run without a window, as a launcher's pre-launch command starts it: the
// real program in the test network, its options, what it prints, what it
// stores, and its exit statuses.
#include "tests/common/DeadNameServer.h"
#include "tests/common/HoldInChild.h"
#include "tests/common/TestPrefix.h"
#include "tests/common/Requirement.h"
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kList = "slow.gw.test;198.18.7.2;mid.gw.test;198.18.7.4;lan.gw.test";

QByteArray storedOptions(const QByteArray& values)
{
    return "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n" + values;
}

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The program with these arguments alone, without a display; the prefix is
// the environment's, so that a run which should not have stored would store there.
Run runArguments(const QString& prefix, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/xdg"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), prefix + QStringLiteral("/xdg-config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROGRAM), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

Run runProgram(const QString& prefix, const QStringList& args)
{
    return runArguments(prefix, QStringList{QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix} + args);
}

QString storedList(const QByteArray& systemReg)
{
    const qsizetype at = systemReg.indexOf("\"Server List\"=\"");
    if (at < 0)
        return {};
    const qsizetype from = at + 15;
    return QString::fromLatin1(systemReg.mid(from, systemReg.indexOf('"', from) - from));
}

bool refusedMode() { return qgetenv("FERROLAN_TESTNET_MODE") == "refused"; }

// A French locale made for the test (glibc's LOCPATH), whatever locales the
// machine has generated: a run given it quotes the system's own texts
// (strerror) in French unless it chose otherwise. Empty when none can be made.
QString frenchLocalePath()
{
    static QTemporaryDir dir;
    static const bool made = QProcess::execute(QStringLiteral("localedef"),
                                               {QStringLiteral("-i"), QStringLiteral("fr_FR"), QStringLiteral("-f"),
                                                QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("fr_FR.UTF-8"))})
                                 == 0
                             && QFileInfo::exists(dir.filePath(QStringLiteral("fr_FR.UTF-8/LC_MESSAGES")));
    return made ? dir.path() : QString();
}

// Whether a message reads as French: a letter or quote outside ASCII (the
// paths of the tests have none), or a word that every French text here has.
bool looksFrench(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral("\\b(le|la|les|un|une|du|des|est|pas|dans|aucun|ne|sans|impossible|fichier|dossier|[dln]')\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QChar c : text)
        if (c.unicode() > 0x7e)
            return true;
    return text.contains(words);
}

// A prefix whose wineserver runs (a child holds its lock, as in the registry
// tests) and whose Wine is the stand-in fake-wine.sh, which runs the stand-in
// of our registry program: it keeps what was stored for later reads.
class ServedPrefix {
public:
    explicit ServedPrefix(const QByteArray& list)
    {
        QDir root(prefix.path());
        root.mkpath(QStringLiteral("drive_c/windows/temp"));
        root.mkpath(QStringLiteral("dosdevices"));
        QFile::link(QStringLiteral("../drive_c"), prefix.filePath(QStringLiteral("dosdevices/c:")));
        testutil::writeFile(prefix.filePath(QStringLiteral("wineserver")), "wine-test\n");
        struct stat st {};
        ::stat(QFile::encodeName(prefix.path()).constData(), &st);
        const QString server = tmp.filePath(QStringLiteral("wine-test/server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16));
        QDir().mkpath(server);
        QDir().mkpath(tmp.filePath(QStringLiteral("fake")));
        const QByteArray lock = QFile::encodeName(server + QStringLiteral("/lock"));
        testutil::writeFile(QFile::decodeName(lock), QByteArray());
        holder = testutil::holdInChild([lock] {
            const int fd = ::open(lock.constData(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
        });
        testutil::writeFile(fake("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\n"
                                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n");
        testutil::writeFile(fake("export.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                                "\"Server List\"=\"" + list + "\"\r\n");
        testutil::writeFile(fake("remember"), QByteArray());
    }
    ~ServedPrefix()
    {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    }
    bool ready() const { return holder > 0; }
    QString path() const { return prefix.path(); }
    QString fake(const char* name) const { return tmp.filePath(QStringLiteral("fake/") + QLatin1String(name)); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("WINE"), QStringLiteral(FAKE_WINE));
        env.insert(QStringLiteral("FAKE_WINE_DIR"), tmp.filePath(QStringLiteral("fake")));
        env.insert(QStringLiteral("FERROLAN_REG_HELPER_DIR"), QStringLiteral(FAKE_HELPER_DIR));
        env.insert(QStringLiteral("XDG_DATA_HOME"), prefix.filePath(QStringLiteral("xdg")));
        return env;
    }

private:
    QTemporaryDir tmp;
    testutil::TestPrefix prefix{testutil::win64Header()};
    pid_t holder = -1;
};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        FERROLAN_REQUIRE(qEnvironmentVariableIsSet("FERROLAN_TESTNET"), "the test network (run through testnet-run)");
    }

    void options_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("pings");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("list"); // what is stored
        const QString all = QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.4");
        const QString pruned = QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test");
        QTest::newRow("defaults") << QByteArray() << QStringList() << 3 << 2000 << all;
        QTest::newRow("stored preferences")
            << storedOptions("\"TimeOut\"=dword:000003e8\n\"PingsToPerform\"=dword:00000002\n\"RemoveTimeOuts\"=dword:00000001\n")
            << QStringList() << 2 << 1000 << pruned;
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
        const auto entries = [&] {
            return QDir(prefix.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries();
        const Run run = runProgram(prefix.path(), args << QStringLiteral("--json"));
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(entries(), before); // nothing of ours is left beside system.reg
        QJsonParseError error{};
        const QJsonObject doc = QJsonDocument::fromJson(run.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
        QCOMPARE(doc.value(QStringLiteral("pings")).toInt(), pings);
        QCOMPARE(doc.value(QStringLiteral("timeout_ms")).toInt(), timeout);
        QCOMPARE(doc.value(QStringLiteral("stored")).toBool(), true);
        const QJsonArray servers = doc.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 5); // every row, kept or removed
        for (const QJsonValue& row : servers)
            QCOMPARE(row.toObject().value(QStringLiteral("samples_ms")).toArray().size(), pings);
        QCOMPARE(servers[0].toObject().value(QStringLiteral("server")).toString(), QStringLiteral("lan.gw.test"));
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
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 6); // a header and five servers
        QVERIFY2(lines[0].startsWith("Server"), lines[0].constData());
        QVERIFY2(lines[1].startsWith("lan.gw.test") && lines[1].endsWith("kept"), lines[1].constData());
        QVERIFY2(lines[5].startsWith("198.18.7.4") && lines[5].endsWith("removed"), lines[5].constData());
    }

    void badOptionsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // The arguments follow --optimize --prefix, or are given as they are.
        QTest::addColumn<bool>("asGiven");
        QTest::newRow("timeout low") << QStringList{"--timeout", "999"} << QByteArray("--timeout must be a whole number from 1000 to 10000") << false;
        QTest::newRow("timeout high") << QStringList{"--timeout", "10001"} << QByteArray("--timeout must be a whole number from 1000 to 10000") << false;
        QTest::newRow("pings zero") << QStringList{"--pings", "0"} << QByteArray("--pings must be a whole number from 1 to 10") << false;
        QTest::newRow("pings not a number") << QStringList{"--pings", "x"} << QByteArray("--pings must be a whole number from 1 to 10") << false;
        QTest::newRow("both prune options") << QStringList{"--prune", "--no-prune"} << QByteArray("exclude each other") << false;
        QTest::newRow("unknown option") << QStringList{"--fast"} << QByteArray("Unknown option") << false;
        // "--" needs --optimize before it and a command after it.
        QTest::newRow("-- without --optimize") << QStringList{"--", "/bin/true"} << QByteArray("--optimize") << true;
        QTest::newRow("--optimize after --") << QStringList{"--", "/bin/true", "--optimize"} << QByteArray("--optimize") << true;
        QTest::newRow("--list-prefixes with a command") << QStringList{"--list-prefixes", "--", "/bin/true"}
                                                        << QByteArray("--optimize") << true;
        QTest::newRow("no command after --") << QStringList{"--optimize", "--"} << QByteArray("command") << true;
    }
    void badOptionsChangeNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        QFETCH(bool, asGiven);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        const Run run = asGiven ? runArguments(prefix.path(), args) : runProgram(prefix.path(), args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1); // one line
        QCOMPARE(prefix.machine(), before);
    }

    // What the run finds in the registry before measuring can end it with a
    // status of its own, and the file stays as it was: a setting it uses that
    // cannot be read, or a game's one-server list still in the value.
    void storesNothing_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("a setting that cannot be read")
            << testutil::serverListSection(kList) + storedOptions("\"TimeOut\"=\"fast\"\n") << 3 << QByteArray("TimeOut");
        QTest::newRow("a game's backup pending")
            << testutil::serverListSection("b.example") + storedOptions("\"Server List Backup\"=\"a.example;b.example\"\n")
            << 6 << QByteArray("Server List Backup");
        // Without ICMP the run ends before it looks at the file: 4, with or without --dry-run.
        QTest::newRow("a line that cannot be read")
            << QByteArray("\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n"
                          "\"Server List\"=\"a.example;b.example\n")
            << (refusedMode() ? 4 : 3) << (refusedMode() ? QByteArray("ping") : QByteArray("line 7"));
    }
    void storesNothing()
    {
        QFETCH(QByteArray, sections);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        testutil::TestPrefix prefix(testutil::win64Header() + sections);
        const QByteArray before = prefix.machine();
        // A dry run answers as the storing run would, apart from the store.
        for (const QStringList& options : {QStringList(), QStringList{QStringLiteral("--dry-run")}}) {
            const Run run = runProgram(prefix.path(), options);
            QCOMPARE(run.status, status);
            QVERIFY2(run.err.contains(message), run.err.constData());
            QCOMPARE(prefix.machine(), before);
        }
    }

    // Values the run does not use, whatever their type, do not stop it.
    void unusedValuesOfAnyType_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::newRow("WindowHeight as text") << storedOptions("\"WindowHeight\"=\"tall\"\n");
        QTest::newRow("SCPath as a number") << storedOptions("\"SCPath\"=dword:00000001\n");
        QTest::newRow("a game's Program as a number")
            << QByteArray("\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\Starcraft] 1700000000\n"
                          "\"Program\"=dword:00000001\n");
    }
    void unusedValuesOfAnyType()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(QByteArray, sections);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList) + sections);
        const Run run = runProgram(prefix.path(), {QStringLiteral("--timeout"), QStringLiteral("1000")});
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(storedList(prefix.machine()), QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.4"));
    }

    // A named prefix that is not one is the registry's error, before any
    // measurement, and nothing is written anywhere else.
    void prefixThatIsNotOne_data()
    {
        QTest::addColumn<QString>("named"); // below a temporary folder
        QTest::addColumn<bool>("fifo");     // its system.reg is a pipe
        QTest::newRow("misspelled") << "typo" << false;
        QTest::newRow("a tilde the shell left") << "~/pfx" << false;
        QTest::newRow("system.reg a pipe") << "pfx" << true;
    }
    void prefixThatIsNotOne()
    {
        QFETCH(QString, named);
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = named.startsWith(u'~') ? named : dir.filePath(named);
        if (fifo) {
            QVERIFY(QDir().mkpath(dir.filePath(named)));
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(named + QStringLiteral("/system.reg"))).constData(), 0600), 0);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), path, QStringLiteral("--json")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 3);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("wineboot") && err.contains(QFile::encodeName(QDir::cleanPath(dir.filePath(named)))), err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(doc.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toInt(), 3);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("xdg"))));
    }

    // --list-prefixes: the table and the JSON document of what is found in
    // a home (a launcher's game with the list, one without, a folder
    // without system.reg left out), a malformed file on stderr, nothing
    // written.
    void listPrefixes()
    {
        QTemporaryDir home;
        const QString h = QFileInfo(home.path()).canonicalFilePath();
        const auto write = [&h](const QString& relative, const QByteArray& bytes) {
            QVERIFY(QDir().mkpath(QFileInfo(h + u'/' + relative).absolutePath()));
            QVERIFY(testutil::writeFile(h + u'/' + relative, bytes));
        };
        write(QStringLiteral("Games/starcraft/system.reg"), testutil::win64Header() + testutil::serverListSection("a"));
        write(QStringLiteral(".wine/system.reg"), testutil::win64Header());
        QVERIFY(QDir().mkpath(h + QStringLiteral("/Games/notyet")));
        write(QStringLiteral(".config/lutris/games/starcraft-1.yml"),
              "game:\n  prefix: " + h.toUtf8() + "/Games/starcraft\nwine:\n  version: lutris-7.2\n");
        write(QStringLiteral(".config/lutris/games/notyet-2.yml"), "game:\n  prefix: " + h.toUtf8() + "/Games/notyet\n");
        write(QStringLiteral(".config/lutris/games/broken-3.yml"), "game:\n\tprefix: x\n");
        const QString lutrisWine = h + QStringLiteral("/.local/share/lutris/runners/wine/lutris-7.2/bin/wine");
        // The build the game names, on this machine: a Wine not found is shown as missing.
        write(QStringLiteral(".local/share/lutris/runners/wine/lutris-7.2/bin/wine"), "#!/bin/sh\n");

        for (const bool json : {false, true}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "WINE", "DISPLAY"})
                env.remove(QLatin1String(name));
            env.insert(QStringLiteral("HOME"), h);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(PROGRAM), json ? QStringList{"--list-prefixes", "--json"} : QStringList{"--list-prefixes"});
            QVERIFY(p.waitForFinished(20000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray err = p.readAllStandardError();
            QCOMPARE(err.count('\n'), 1);
            QVERIFY2(err.contains("broken-3.yml") && err.contains("a tab in the indentation"), err.constData());
            const QByteArray out = p.readAllStandardOutput();
            if (!json) {
                const QList<QByteArray> lines = out.trimmed().split('\n');
                QCOMPARE(lines.size(), 3);
                QCOMPARE(lines[0].simplified(), QByteArray("Games Launcher Name Wine Folder"));
                QCOMPARE(lines[1].simplified(), "yes Lutris starcraft " + lutrisWine.toUtf8() + ' ' + h.toUtf8() + "/Games/starcraft");
                QCOMPARE(lines[2].simplified(), "no Wine ~/.wine - " + h.toUtf8() + "/.wine");
                continue;
            }
            const QJsonObject doc = QJsonDocument::fromJson(out).object();
            QCOMPARE(doc.value(QStringLiteral("version")).toInt(), 1);
            const QJsonArray prefixes = doc.value(QStringLiteral("prefixes")).toArray();
            QCOMPARE(prefixes.size(), 2);
            QCOMPARE(prefixes[0].toObject(), (QJsonObject{{"folder", h + QStringLiteral("/Games/starcraft")},
                                                         {"launcher", "Lutris"}, {"name", "starcraft"},
                                                         {"wine", lutrisWine}, {"wine_missing", QJsonValue()},
                                                         {"has_games", true}}));
            QVERIFY(prefixes[1].toObject().value(QStringLiteral("wine")).isNull());
        }
        QVERIFY(!QFileInfo::exists(h + QStringLiteral("/.config/ferrolan")));
    }

    // Without --prefix and WINEPREFIX, --optimize takes the prefix chosen in
    // the window, and says so; one that has gone is an error naming it,
    // never ~/.wine in its place.
    void optimizeUsesTheRememberedPrefix_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::newRow("there") << false;
        QTest::newRow("gone") << true;
    }
    void optimizeUsesTheRememberedPrefix()
    {
        QFETCH(bool, gone);
        testutil::TestPrefix chosen(testutil::win64Header() + testutil::serverListSection(kList));
        QTemporaryDir home;
        const QString h = QFileInfo(home.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(h + QStringLiteral("/.wine")));
        QVERIFY(testutil::writeFile(h + QStringLiteral("/.wine/system.reg"), testutil::win64Header() + testutil::serverListSection("home")));
        QVERIFY(QDir().mkpath(h + QStringLiteral("/.config/ferrolan")));
        const QString named = gone ? h + QStringLiteral("/gone") : chosen.path();
        QVERIFY(testutil::writeFile(h + QStringLiteral("/.config/ferrolan/prefix.conf"), "prefix=" + QFile::encodeName(named) + "\n"));
        const QByteArray homeWine = testutil::readFile(h + QStringLiteral("/.wine/system.reg"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), h);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM), {"--optimize", "--timeout", "1000", "--pings", "1"});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(testutil::readFile(h + QStringLiteral("/.wine/system.reg")), homeWine);
        if (gone) {
            QCOMPARE(p.exitCode(), 3);
            QVERIFY2(err.contains(QFile::encodeName(named)), err.constData());
            QVERIFY(!QFileInfo::exists(named));
            return;
        }
        QVERIFY2(err.startsWith("BNetFerrolan: using the Wine prefix " + QFile::encodeName(chosen.path())), err.constData());
        QVERIFY2(p.exitCode() == (refusedMode() ? 4 : 0), err.constData());
        if (!refusedMode())
            QVERIFY(storedList(chosen.machine()) != QString::fromLatin1(kList)); // sorted and stored there
    }

    // Which arguments reach the window, the command line, or neither. Without
    // a display the window could not open: it exits 9.
    void whichMode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // 9: the window was tried and found no display
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Exit status:") << QByteArray();
        QTest::newRow("-h with --optimize") << QStringList{"-h", "--optimize"} << 0 << QByteArray("man BNetFerrolan")
                                            << QByteArray();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("BNetFerrolan ") << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << QByteArray("BNetFerrolan ") << QByteArray();
        QTest::newRow("--prefix=dir alone goes to the window")
            << QStringList{"--prefix=/nowhere"} << 9 << QByteArray() << QByteArray("platform plugin");
        QTest::newRow("--prefix dir with Qt's options")
            << QStringList{"--prefix", "/nowhere", "-platform", "nosuch"} << 9 << QByteArray() << QByteArray("\"nosuch\"");
        QTest::newRow("--prefix, then our option") << QStringList{"--prefix", "--optimize"} << 2 << QByteArray()
                                                   << QByteArray("--prefix needs a value, not the option \"--optimize\"");
        QTest::newRow("--prefix, then Qt's option") << QStringList{"--prefix", "-style", "Fusion"} << 2 << QByteArray()
                                                    << QByteArray("--prefix needs a value, not the option \"-style\"");
        QTest::newRow("--prefix empty for the window") << QStringList{"--prefix", ""} << 2 << QByteArray()
                                                       << QByteArray("--prefix needs a folder");
        QTest::newRow("--prefix without its value") << QStringList{"--prefix"} << 2 << QByteArray()
                                                    << QByteArray("--prefix needs a value");
        QTest::newRow("--list-prefixes with --optimize")
            << QStringList{"--list-prefixes", "--optimize"} << 2 << QByteArray() << QByteArray("exclude each other");
        QTest::newRow("--help-all") << QStringList{"--help-all"} << 2 << QByteArray()
                                    << QByteArray("unknown option \"--help-all\"");
        QTest::newRow("--help-all with --optimize")
            << QStringList{"--help-all", "--optimize"} << 2 << QByteArray() << QByteArray("Unknown option 'help-all'");
        QTest::newRow("-optimize") << QStringList{"-optimize"} << 2 << QByteArray()
                                   << QByteArray("unknown option \"-optimize\" (did you mean \"--optimize\"?)");
        QTest::newRow("--bogus") << QStringList{"--bogus"} << 2 << QByteArray() << QByteArray("unknown option \"--bogus\"");
        QTest::newRow("-x") << QStringList{"-x"} << 2 << QByteArray() << QByteArray("unknown option \"-x\"");
        QTest::newRow("-x with --optimize") << QStringList{"-x", "--optimize"} << 2 << QByteArray()
                                            << QByteArray("Unknown option 'x'");
        QTest::newRow("a stray argument") << QStringList{"list.txt"} << 2 << QByteArray()
                                          << QByteArray("unexpected argument \"list.txt\"");
        QTest::newRow("Qt's option without its value") << QStringList{"-style"} << 2 << QByteArray()
                                                        << QByteArray("-style needs a value");
        QTest::newRow("Qt's option, then ours misspelt")
            << QStringList{"-platform", "offscreen", "--optimise"} << 2 << QByteArray()
            << QByteArray("unknown option \"--optimise\"");
        QTest::newRow("Qt's options go to the window")
            << QStringList{"-reverse", "--style=Fusion", "-platform", "nosuch"} << 9 << QByteArray()
            << QByteArray("\"nosuch\"");
    }
    void whichMode()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        const Run run = runArguments(prefix.path(), args);
        QVERIFY2(run.status == status, run.err.constData());
        QVERIFY2(run.out.contains(out), run.out.constData());
        QVERIFY2(run.err.contains(err), run.err.constData());
        if (status == 2)
            QCOMPARE(run.err.count('\n'), 1); // one line
        if (status == 0)
            QVERIFY2(!run.out.contains("--help-all"), run.out.constData()); // only what the program handles
        QCOMPARE(prefix.machine(), before);
    }

    void registryErrorAndNoIcmp()
    {
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        QFile::setPermissions(prefix.machineFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = prefix.machine();
        const Run run = runProgram(prefix.path(), {QStringLiteral("--timeout"), QStringLiteral("1000")});
        QCOMPARE(run.status, refusedMode() ? 4 : 3);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.out.isEmpty(), run.out.constData()); // found before measuring: no table
        if (refusedMode())
            QVERIFY2(run.err.contains("ping_group_range"), run.err.constData());
        QCOMPARE(prefix.machine(), before);
    }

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
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 130);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("interrupted, nothing written") && !err.contains("stored"), err.constData());
        QCOMPARE(prefix.machine(), before);
    }

    // A store through a running wineserver: an interrupt, to the program or
    // to its whole process group, waits for the store (Wine's programs, in a
    // group of their own, do not get it), and "stored" is said only once the
    // value was read back; a `reg import` that says 0 and stores nothing is
    // the registry's error.
    void storeThroughWine_data()
    {
        QTest::addColumn<QString>("interrupt"); // "program", "group" or "none"
        QTest::addColumn<bool>("drops");        // the stand-in import stores nothing
        QTest::addColumn<int>("status");
        QTest::newRow("interrupt to the program") << "program" << false << 130;
        QTest::newRow("interrupt to its process group") << "group" << false << 130;
        QTest::newRow("an import that stored nothing") << "none" << true << 3;
    }
    void storeThroughWine()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(QString, interrupt);
        QFETCH(bool, drops);
        QFETCH(int, status);
        ServedPrefix served("198.18.7.2;lan.gw.test"); // the sort changes it
        QVERIFY(served.ready());
        if (drops)
            QVERIFY(testutil::writeFile(served.fake("import-drops"), QByteArray()));
        else
            QVERIFY(testutil::writeFile(served.fake("import-sleep"), "2"));
        QProcess p;
        p.setProcessEnvironment(served.environment());
        p.setChildProcessModifier([] { ::setpgid(0, 0); }); // a group of its own, to be interrupted whole
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), served.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("1000")});
        QVERIFY(p.waitForStarted());
        if (interrupt != "none") {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(served.fake("importing")), 20000);
            ::kill(interrupt == "group" ? -pid_t(p.processId()) : pid_t(p.processId()), SIGINT);
        }
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == status, err.constData());
        QCOMPARE(err.contains("stored"), !drops);
        if (!drops)
            QVERIFY2(err.contains("interrupted; the sorted list was stored"), err.constData());
        // The import ran to its end (the stand-in copies it only then).
        QCOMPARE(testutil::readFile(served.fake("imported.reg")).isEmpty(), drops);
    }

    // A registry file that cannot be read is the registry's error (3) naming
    // it: never the default list, never "changed" (5).
    void unreadableRegistry_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("unreadable for this user") << "user";
        QTest::newRow("a folder swapped in mid-run") << "folder";
        QTest::newRow("removed mid-run") << "removed";
    }
    void unreadableRegistry()
    {
        QFETCH(QString, how);
        if (how != "user" && refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), prefix.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        if (how == "user") {
            // system.reg owned by root, mode 0600; the program run as nobody.
            QVERIFY(::chmod(QFile::encodeName(prefix.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(prefix.machineFile()).constData(), 0600) == 0);
            p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                                QStringLiteral(PROGRAM), QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                                QStringLiteral("--dry-run"), QStringLiteral("--json")});
        } else {
            p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                              QStringLiteral("--timeout"), QStringLiteral("3000"), QStringLiteral("--json")});
            QVERIFY(p.waitForStarted());
            QTest::qWait(500); // the silent gateway keeps the run going for three seconds
            QVERIFY(QFile::remove(prefix.machineFile()));
            if (how == "folder")
                QVERIFY(QDir().mkdir(prefix.machineFile()));
        }
        QVERIFY(p.waitForFinished(20000));
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 3, err.constData());
        QVERIFY2(err.contains(QFile::encodeName(prefix.machineFile())), err.constData());
        QVERIFY2(!out.contains("useast.battle.net"), out.constData());
        const QJsonObject doc = QJsonDocument::fromJson(out).object();
        QCOMPARE(doc.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toInt(), 3);
        QVERIFY(!doc.value(QStringLiteral("stored")).toBool());
    }

    // Every registry and prefix error the command line can meet is said in
    // English, on stderr and in the JSON's error.message, naming what it is
    // about, whatever the locale: the run is given a French one, so that the
    // system's texts quoted in a message would be French too.
    void registryErrorsInEnglish_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("measures"); // met only at the store, after the measurement
        QTest::newRow("a folder that is not a prefix") << "no system.reg" << false;
        QTest::newRow("the remembered prefix gone") << "remembered gone" << false;
        QTest::newRow("the remembered choice unreadable") << "choice unreadable" << false;
        QTest::newRow("the remembered choice naming none") << "choice names none" << false;
        QTest::newRow("system.reg garbage") << "garbage" << true;
        QTest::newRow("system.reg a folder by the store") << "folder" << true;
        QTest::newRow("system.reg read-only") << "read-only" << true;
        QTest::newRow("the wineserver of another Wine") << "mismatch" << false;
        QTest::newRow("reg export failing") << "export fails" << false;
        QTest::newRow("Wine not answering") << "wine hangs" << false;
        QTest::newRow("Wine that does not start") << "no wine" << false;
        QTest::newRow("no registry program") << "no program" << false;
        QTest::newRow("an import that stored nothing") << "import drops" << true;
    }
    void registryErrorsInEnglish()
    {
        QFETCH(QString, how);
        QFETCH(bool, measures);
        if (measures && refusedMode())
            QSKIP("measures nothing without ICMP");
        const QString french = frenchLocalePath();
        FERROLAN_REQUIRE(!french.isEmpty(), "a French locale made by localedef (packages locales, libc-l10n)");
        QTemporaryDir home;
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList)
                                    + (how == "garbage" ? QByteArray("\"Junk\"=hex:zz\n") : QByteArray()));
        std::optional<ServedPrefix> served;
        if (how == "mismatch" || how == "export fails" || how == "wine hangs" || how == "no wine" || how == "no program"
            || how == "import drops") {
            served.emplace("198.18.7.2;lan.gw.test");
            QVERIFY(served->ready());
        }
        QProcessEnvironment env = served ? served->environment() : QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("LOCPATH"), french);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
        const QString choice = home.filePath(QStringLiteral(".config/ferrolan/prefix.conf"));
        QString named = served ? served->path() : prefix.path(); // what the message must name
        QStringList args{QStringLiteral("--optimize"), QStringLiteral("--json"), QStringLiteral("--pings"),
                         QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("3000")};
        if (!how.startsWith(u"remembered") && !how.startsWith(u"choice"))
            args << QStringLiteral("--prefix") << named;
        QVERIFY(QDir().mkpath(QFileInfo(choice).absolutePath()));
        if (how == "no system.reg") {
            QVERIFY(QFile::remove(prefix.machineFile()));
        } else if (how == "remembered gone") {
            named = home.filePath(QStringLiteral("gone"));
            QVERIFY(testutil::writeFile(choice, "prefix=" + QFile::encodeName(named) + '\n'));
        } else if (how == "choice unreadable") {
            QVERIFY(QDir().mkpath(choice));
            named = choice;
        } else if (how == "choice names none") {
            QVERIFY(testutil::writeFile(choice, "wine=/usr/bin/wine\n"));
            named = choice;
        } else if (how == "garbage" || how == "folder" || how == "read-only") {
            named = prefix.machineFile();
            if (how == "read-only")
                QVERIFY(QFile::setPermissions(named, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (how == "mismatch") {
            QVERIFY(testutil::writeFile(served->fake("mismatch"), QByteArray()));
        } else if (how == "export fails") {
            QVERIFY(testutil::writeFile(served->fake("export-rc"), "5\n"));
            named = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net");
        } else if (how == "wine hangs") {
            QVERIFY(testutil::writeFile(served->fake("sleep"), "15\n"));
            named = QStringLiteral(FAKE_WINE);
        } else if (how == "no wine") {
            named = served->path() + QStringLiteral("/no-wine");
            env.insert(QStringLiteral("WINE"), named);
        } else if (how == "no program") {
            named = home.filePath(QStringLiteral("no-program/ferrolan-reg64.exe"));
            env.insert(QStringLiteral("FERROLAN_REG_HELPER_DIR"), home.filePath(QStringLiteral("no-program")));
        } else if (how == "import drops") {
            QVERIFY(testutil::writeFile(served->fake("import-drops"), QByteArray()));
            named = QStringLiteral("Server List");
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM), args);
        QVERIFY(p.waitForStarted());
        if (how == "folder") {
            QTest::qWait(500); // the silent gateway keeps the run going for three seconds
            QVERIFY(QFile::remove(prefix.machineFile()));
            QVERIFY(QDir().mkdir(prefix.machineFile()));
        }
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 3, qPrintable(err));
        QVERIFY2(!looksFrench(err), qPrintable(err));
        QVERIFY2(err.contains(named), qPrintable(err));
        const QJsonObject error = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("status")).toInt(), 3);
        const QString message = error.value(QStringLiteral("message")).toString();
        QVERIFY2(!message.isEmpty() && !looksFrench(message), qPrintable(message));
        QVERIFY2(message.contains(named), qPrintable(message));
    }

    // The document a script reads: numbers in milliseconds, null where there
    // is none, each row's state in one word, where it ran and what it did.
    void jsonForScripts()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header()
                                    + testutil::serverListSection("lan.gw.test;198.18.7.4;nowhere.gw.test"));
        const Run run = runProgram(prefix.path(), {QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("1000")});
        QVERIFY2(run.status == 0, run.err.constData());
        QJsonParseError error{};
        const QJsonObject doc = QJsonDocument::fromJson(run.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, run.out.constData());
        QCOMPARE(doc.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(doc.value(QStringLiteral("prefix")).toString(), prefix.path());
        QCOMPARE(doc.value(QStringLiteral("dry_run")).type(), QJsonValue::Bool);
        QVERIFY(!doc.value(QStringLiteral("dry_run")).toBool());
        QCOMPARE(doc.value(QStringLiteral("timeout_ms")).type(), QJsonValue::Double);
        QVERIFY(doc.value(QStringLiteral("notices")).isArray());
        QVERIFY(!doc.contains(QStringLiteral("error")));
        QHash<QString, QJsonObject> rows;
        for (const QJsonValue& v : doc.value(QStringLiteral("servers")).toArray())
            rows.insert(v.toObject().value(QStringLiteral("server")).toString(), v.toObject());
        const QJsonObject lan = rows.value(QStringLiteral("lan.gw.test"));
        QCOMPARE(lan.value(QStringLiteral("state")).toString(), QStringLiteral("answered"));
        QCOMPARE(lan.value(QStringLiteral("average_ms")).type(), QJsonValue::Double);
        for (const QJsonValue& sample : lan.value(QStringLiteral("samples_ms")).toArray())
            QCOMPARE(sample.type(), QJsonValue::Double);
        const QJsonObject silent = rows.value(QStringLiteral("198.18.7.4"));
        QCOMPARE(silent.value(QStringLiteral("state")).toString(), QStringLiteral("timeout"));
        QVERIFY(silent.value(QStringLiteral("average_ms")).isNull());
        QVERIFY(silent.value(QStringLiteral("samples_ms")).toArray().at(0).isNull());
        const QJsonObject nowhere = rows.value(QStringLiteral("nowhere.gw.test"));
        QCOMPARE(nowhere.value(QStringLiteral("state")).toString(), QStringLiteral("unknown-host"));
        QVERIFY(nowhere.value(QStringLiteral("average_ms")).isNull());
        // The table says the same in words, with units.
        const Run table = runProgram(prefix.path(), {QStringLiteral("--dry-run"), QStringLiteral("--timeout"), QStringLiteral("1000")});
        QVERIFY2(table.out.contains(" ms") && table.out.contains("unknown-host") && table.out.contains("timeout"),
                 table.out.constData());
    }

    // Errors reach a script in its format too.
    void jsonErrors()
    {
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const Run run = runProgram(prefix.path(), {QStringLiteral("--json"), QStringLiteral("--pings"), QStringLiteral("0")});
        QCOMPARE(run.status, 2);
        const QJsonObject error = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("status")).toInt(), 2);
        QVERIFY2(error.value(QStringLiteral("message")).toString().contains(QStringLiteral("--pings")), run.out.constData());
    }

    // A list that changed while it was measured (the window, a launcher) or
    // that holds a game's one server is not stored over, with a status of its own.
    void changedListIsNotStoredOver()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        QProcess p;
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("3000")});
        QVERIFY(p.waitForStarted());
        QTest::qWait(500); // the silent gateway keeps the run going for three seconds
        const QByteArray changed = testutil::win64Header() + testutil::serverListSection("added.test;" + kList);
        QVERIFY(testutil::writeFile(prefix.machineFile(), changed));
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 5);
        QVERIFY2(p.readAllStandardError().contains("changed while it was measured"), "message");
        QCOMPARE(prefix.machine(), changed);
    }

    // A closed or full output is an error of its own, never 0 nor a death by SIGPIPE.
    void outputThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("/dev/full") << true;
        QTest::newRow("closed pipe") << false;
    }
    void outputThatCannotBeWritten()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(bool, full);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        QProcess p;
        int fds[2] = {-1, -1};
        if (full) {
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        } else {
            QVERIFY(::pipe(fds) == 0);
            ::close(fds[0]); // nobody will read
            const int out = fds[1];
            p.setChildProcessModifier([out] { ::dup2(out, STDOUT_FILENO); });
        }
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("1000"), QStringLiteral("--json")});
        if (fds[1] >= 0)
            ::close(fds[1]);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 7);
        QVERIFY2(p.readAllStandardError().contains("the sorted list was stored"), "message");
        QCOMPARE(storedList(prefix.machine()), QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.4"));
    }

    // TERM while the output blocks, after the store: says so, and the list stays stored.
    void interruptAfterTheStoreSaysSo()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        // A pipe already full: the program's first write blocks.
        const int size = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        QVERIFY(size > 0);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const QByteArray filler(size, 'x');
        while (::write(fds[1], filler.constData(), filler.size()) > 0) {}
        ::fcntl(fds[1], F_SETFL, 0);
        QProcess p;
        const int out = fds[1];
        p.setChildProcessModifier([out] { ::dup2(out, STDOUT_FILENO); });
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("1000")});
        QVERIFY(p.waitForStarted());
        ::close(fds[1]);
        QTRY_VERIFY_WITH_TIMEOUT(storedList(prefix.machine()) != QString::fromLatin1(kList), 20000);
        QTest::qWait(200);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(5000));
        ::close(fds[0]);
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(p.readAllStandardError().contains("the sorted list was stored"), "message");
        QCOMPARE(storedList(prefix.machine()), QStringLiteral("lan.gw.test;198.18.7.2;mid.gw.test;slow.gw.test;198.18.7.4"));
    }

    // With --json, an interrupt still leaves one document on stdout, saying
    // that nothing was stored.
    void interruptWithJson_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void interruptWithJson()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(int, signal);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(kList));
        const QByteArray before = prefix.machine();
        QProcess p;
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix.path(),
                                          QStringLiteral("--timeout"), QStringLiteral("10000"), QStringLiteral("--json")});
        QVERIFY(p.waitForStarted());
        QTest::qWait(1500); // the silent gateway keeps the run going for ten seconds
        QVERIFY(p.processId() > 0); // kill(0) would interrupt this test
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 130);
        const QByteArray out = p.readAllStandardOutput();
        QJsonParseError error{};
        const QJsonObject doc = QJsonDocument::fromJson(out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, out.constData());
        QCOMPARE(doc.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(doc.value(QStringLiteral("stored")), QJsonValue(false));
        const QJsonObject e = doc.value(QStringLiteral("error")).toObject();
        QCOMPARE(e.value(QStringLiteral("status")).toInt(), 130);
        QVERIFY2(e.value(QStringLiteral("message")).toString().contains(QStringLiteral("nothing written")), out.constData());
        QCOMPARE(prefix.machine(), before);
    }

    // Which registry a run uses when no prefix was named is said on stderr;
    // an empty prefix or an option where a value belongs is a usage error
    // that writes nothing anywhere.
    void registryNotNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("homeWine"); // ~/.wine is a prefix
        QTest::addColumn<int>("status");    // where echo requests can be sent (else 4)
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("~/.wine") << QStringList{"--dry-run"} << true << 0
                                 << QByteArray("using the Wine prefix ~/.wine");
        // Its default list names real gateways, which the test network does not know.
        QTest::newRow("own file") << QStringList{"--dry-run"} << false << 8
                                  << QByteArray("which the games do not read");
        QTest::newRow("--prefix \"\"") << QStringList{"--prefix", ""} << true << 2 << QByteArray("--prefix");
        QTest::newRow("--prefix=") << QStringList{"--prefix="} << false << 2 << QByteArray("--prefix");
        QTest::newRow("--prefix --dry-run") << QStringList{"--prefix", "--dry-run"} << true << 2
                                            << QByteArray("--prefix needs a value, not the option \"--dry-run\"");
        QTest::newRow("--timeout --json") << QStringList{"--timeout", "--json", "--dry-run"} << true << 2
                                          << QByteArray("--timeout needs a value, not the option \"--json\"");
    }
    void registryNotNamed()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, homeWine);
        QFETCH(int, status);
        QFETCH(QByteArray, err);
        QTemporaryDir home;
        const QString h = QFileInfo(home.path()).canonicalFilePath();
        const QString wineReg = h + QStringLiteral("/.wine/system.reg");
        if (homeWine) {
            QVERIFY(QDir().mkpath(h + QStringLiteral("/.wine")));
            QVERIFY(testutil::writeFile(wineReg, testutil::win64Header() + testutil::serverListSection(kList)));
        }
        const QByteArray before = testutil::readFile(wineReg);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), h);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM), QStringList{QStringLiteral("--optimize"), QStringLiteral("--timeout"),
                                                     QStringLiteral("1000"), QStringLiteral("--pings"), QStringLiteral("1")}
                                             + args);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray stderrText = p.readAllStandardError();
        QVERIFY2(p.exitCode() == (status != 2 && refusedMode() ? 4 : status), stderrText.constData());
        QVERIFY2(stderrText.contains(err), stderrText.constData());
        QCOMPARE(testutil::readFile(wineReg), before);
        if (status == 2) {
            QCOMPARE(stderrText.count('\n'), 1);
            QVERIFY(!QFileInfo::exists(h + QStringLiteral("/.local/share/ferrolan")));
        }
    }

    // Under --prune, the table and the JSON's servers give the stored list in
    // its order (servers that answered fastest first, then those this machine
    // could not measure, in the list's order), then the removed ones.
    void pruneReportsWhatIsStored()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        // Without a name server the three names are not measurable here; the
        // sort, which is not stable, moves them around among themselves.
        testutil::TestPrefix prefix(testutil::win64Header()
                                    + testutil::serverListSection("c.example;b.example;198.18.7.4;a.example;198.18.7.2;lan.gw.test"));
        const testutil::DeadNameServer dead;
        const QStringList stored{"lan.gw.test", "198.18.7.2", "c.example", "b.example", "a.example"};
        const Run table = runProgram(prefix.path(), {"--prune", "--dry-run", "--pings", "1", "--timeout", "1000"});
        QVERIFY2(table.status == 0, table.err.constData());
        QStringList lines;
        for (const QByteArray& line : table.out.trimmed().split('\n').mid(1))
            lines << QString::fromLatin1(line.split(' ').constFirst() + (line.endsWith("removed") ? " removed" : ""));
        QCOMPARE(lines, stored + QStringList{"198.18.7.4 removed"});
        const Run run = runProgram(prefix.path(), {"--prune", "--json", "--pings", "1", "--timeout", "1000"});
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(storedList(prefix.machine()), stored.join(u';'));
        const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(doc.value(QStringLiteral("list")).toString(), stored.join(u';'));
        QStringList servers;
        for (const QJsonValue& row : doc.value(QStringLiteral("servers")).toArray())
            servers << row.toObject().value(QStringLiteral("server")).toString()
                           + (row.toObject().value(QStringLiteral("kept")).toBool() ? QString() : QStringLiteral(" removed"));
        QCOMPARE(servers, stored + QStringList{"198.18.7.4 removed"});
    }

    // A run that could measure no server at all (no such names, no name
    // server) is no success: a status of its own, and nothing written. A
    // server that was asked and stayed silent was measured.
    void nothingMeasured_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("deadDns");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown hosts") << QByteArray("nowhere.gw.test;gone.gw.test") << false << QStringList() << 8;
        QTest::newRow("no name server, --dry-run") << QByteArray("a.example;b.example") << true
                                                   << QStringList{"--dry-run"} << 8;
        QTest::newRow("no name server, --prune") << QByteArray("a.example;b.example") << true
                                                 << QStringList{"--prune"} << 8;
        QTest::newRow("a silent server was measured") << QByteArray("nowhere.gw.test;198.18.7.4") << false
                                                      << QStringList() << 0;
    }
    void nothingMeasured()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        QFETCH(QByteArray, list);
        QFETCH(bool, deadDns);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(list));
        const QByteArray before = prefix.machine();
        std::optional<testutil::DeadNameServer> dead;
        if (deadDns)
            dead.emplace();
        const Run run = runProgram(prefix.path(), args + QStringList{"--json", "--pings", "1", "--timeout", "1000"});
        QVERIFY2(run.status == status, run.err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(doc.value(QStringLiteral("servers")).toArray().size(), 2);
        if (status == 0) {
            QCOMPARE(doc.value(QStringLiteral("stored")), QJsonValue(true));
            return;
        }
        QCOMPARE(prefix.machine(), before); // byte for byte
        QCOMPARE(doc.value(QStringLiteral("stored")), QJsonValue(false));
        QCOMPARE(doc.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toInt(), 8);
        QVERIFY2(run.err.contains("no server could be measured"), run.err.constData());
    }

    // Two runs started together through a running wineserver (real Wine, a
    // prefix made by wineboot), 20 pairs, each over a list that both sort
    // alike and differently from the one stored: exactly one stores (0), the
    // other finds the list changed (5), and the list is the sorted one.
    void twoRunsThroughWineTakeTurns()
    {
        if (refusedMode())
            QSKIP("measures nothing without ICMP");
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        FERROLAN_REQUIRE(!wine.isEmpty(), "Wine");
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("prefix"));
        const testutil::WinePrefixEnd end(prefix);
        const QString why = testutil::bootPrefix(wine, prefix);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(testutil::runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-p")}, prefix)); // up between runs
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        env.remove(QStringLiteral("WINE"));
        const QString measured = QStringLiteral("198.18.7.2;lan.gw.test"), sorted = QStringLiteral("lan.gw.test;198.18.7.2");
        for (int pair = 0; pair < 20; ++pair) {
            QVERIFY(testutil::storeListInWine(wine, prefix, measured));
            QProcess a, b;
            for (QProcess* p : {&a, &b}) {
                p->setProcessEnvironment(env);
                p->start(QStringLiteral(PROGRAM), {QStringLiteral("--optimize"), QStringLiteral("--prefix"), prefix,
                                                   QStringLiteral("--pings"), QStringLiteral("1"), QStringLiteral("--timeout"),
                                                   QStringLiteral("1000")});
            }
            QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
            const QList<int> codes{a.exitCode(), b.exitCode()};
            QVERIFY2((codes == QList<int>{0, 5} || codes == QList<int>{5, 0}),
                     qPrintable(QStringLiteral("pair %1: %2 and %3: %4").arg(pair).arg(codes[0]).arg(codes[1])
                                    .arg(QString::fromUtf8(a.readAllStandardError() + b.readAllStandardError()))));
            QCOMPARE(QString::fromUtf8(testutil::listInWine(wine, prefix)), sorted);
        }
    }

    // A Wine build that the prefix's launcher names but this machine lacks
    // is named, never replaced by a path made up for it.
    void aMissingWineBuildIsNamed()
    {
        QTemporaryDir home;
        const QString prefix = home.filePath(QStringLiteral("Games/starcraft"));
        QVERIFY(QDir().mkpath(prefix) && QDir().mkpath(home.filePath(QStringLiteral(".local/share/lutris/games"))));
        QVERIFY(testutil::writeFile(prefix + QStringLiteral("/system.reg"),
                                    testutil::win64Header() + testutil::serverListSection(kList)));
        QVERIFY(testutil::writeFile(home.filePath(QStringLiteral(".local/share/lutris/games/starcraft-1.yml")),
                                    "game:\n  prefix: " + QFile::encodeName(prefix)
                                        + "\nwine:\n  version: lutris-7.2-2-x86_64\n"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "WINE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "STEAM_COMPAT_DATA_PATH"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM), {"--optimize", "--dry-run", "--prefix", prefix, "--pings", "1", "--timeout", "1000"});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("the Wine build \"lutris-7.2-2-x86_64\" that Lutris names for this prefix is not on "
                              "this machine"),
                 err.constData());
    }

    // BNetFerrolan --optimize [options] -- COMMAND [ARGS...]: the optimization,
    // then COMMAND with our environment, its arguments untouched and its own
    // exit status; whatever became of the optimization, the command runs.
    void wrapper_data()
    {
        QTest::addColumn<QStringList>("options"); // after --optimize, before --
        QTest::addColumn<QString>("command");     // "script", or a program path
        QTest::addColumn<int>("interrupt");       // a signal during the optimization, or 0
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sorted");         // the list was stored sorted
        QTest::addColumn<QByteArray>("err");
        const QStringList quick{"--pings", "1", "--timeout", "1000"};
        QTest::newRow("sorted, then the command") << quick << "script" << 0 << 42 << true << QByteArray("Server");
        QTest::newRow("--json goes to stderr") << quick + QStringList{"--json"} << "script" << 0 << 42 << true
                                               << QByteArray("\"version\": 1");
        QTest::newRow("a prefix that is not one") << QStringList{"--prefix", "/nonexistent/pfx"} << "script" << 0 << 42
                                                  << false << QByteArray("/nonexistent/pfx");
        QTest::newRow("a bad option value") << QStringList{"--pings", "0"} << "script" << 0 << 42 << false
                                            << QByteArray("--pings must be a whole number");
        QTest::newRow("SIGINT") << QStringList{"--timeout", "10000", "--json"} << "script" << int(SIGINT) << 42 << false
                                << QByteArray("interrupted, nothing written");
        QTest::newRow("SIGTERM") << QStringList{"--timeout", "10000"} << "script" << int(SIGTERM) << 42 << false
                                 << QByteArray("interrupted, nothing written");
        // A launcher that closes its terminal sends HUP.
        QTest::newRow("SIGHUP") << QStringList{"--timeout", "10000"} << "script" << int(SIGHUP) << 42 << false
                                << QByteArray("interrupted, nothing written");
        QTest::newRow("SIGQUIT") << QStringList{"--timeout", "10000"} << "script" << int(SIGQUIT) << 42 << false
                                 << QByteArray("interrupted, nothing written");
        // As env(1) and a shell run it: through /bin/sh.
        QTest::newRow("a script without #!") << quick << "plain" << 0 << 42 << true << QByteArray("Server");
        QTest::newRow("a missing command") << quick << "/nonexistent/game" << 0 << 127 << true
                                           << QByteArray("/nonexistent/game");
        QTest::newRow("a command not in PATH") << quick << "no-such-game-here" << 0 << 127 << true
                                               << QByteArray("no-such-game-here");
        QTest::newRow("a command that cannot be run") << quick << "unrunnable" << 0 << 126 << true
                                                      << QByteArray("unrunnable");
    }
    void wrapper()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, command);
        QFETCH(int, interrupt);
        QFETCH(int, status);
        QFETCH(bool, sorted);
        QFETCH(QByteArray, err);
        if (interrupt && refusedMode())
            QSKIP("ends before it could be interrupted without ICMP");
        QTemporaryDir dir;
        const QByteArray list = interrupt ? kList : QByteArray("198.18.7.2;lan.gw.test");
        testutil::TestPrefix prefix(testutil::win64Header() + testutil::serverListSection(list));
        const QByteArray before = prefix.machine();
        // The command records its arguments, its environment, its open
        // descriptors and its open-file limit, and says something on stdout.
        const QStringList commandArgs{"a b", "'single'", "\"double\"", "-x", "--prefix", "--optimize", "--", "", "$HOME"};
        const QString script = QStringLiteral(
            "ulimit -n > \"$OUT/nofile\"; ls /proc/$$/fd > \"$OUT/fd\"; printf '%s\\0' \"$@\" > \"$OUT/argv\"; env -0 > \"$OUT/env\"; "
            "echo from the command; exit 42");
        const QString plain = dir.filePath(QStringLiteral("game"));
        if (command == "plain")
            QVERIFY(testutil::writeFile(plain, script.toUtf8())
                    && QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A file that is not executable, even for root.
        const QString unrunnable = dir.filePath(QStringLiteral("unrunnable"));
        if (command == "unrunnable")
            QVERIFY(testutil::writeFile(unrunnable, "echo ran\n")
                    && QFile::setPermissions(unrunnable, QFile::ReadOwner | QFile::WriteOwner));
        const bool scripted = command == "script" || command == "plain";
        const QStringList run = command == "script" ? QStringList{"/bin/sh", "-c", script, "sh"} + commandArgs
            : command == "plain"                    ? QStringList{plain} + commandArgs
            : command == "unrunnable"               ? QStringList{unrunnable} + commandArgs
                                                    : QStringList{command} + commandArgs;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WINEPREFIX"));
        env.insert(QStringLiteral("OUT"), dir.path());
        env.insert(QStringLiteral("FERROLAN_TEST_MARK"), QStringLiteral("a value with spaces; and = signs"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        // A descriptor the command inherits from its launcher (fd 7) stays
        // open: it sees the descriptors the shell sees when started directly.
        const int inherited = ::open("/dev/null", O_RDONLY);
        QVERIFY(inherited >= 0);
        // A launcher's soft open-file limit below its hard one, which we raise
        // for our sockets: the command gets the launcher's back.
        rlimit files{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 512);
        const auto modifier = [inherited, files] {
            ::dup2(inherited, 7);
            ::setrlimit(RLIMIT_NOFILE, &files);
        };
        QProcess direct;
        direct.setChildProcessModifier(modifier);
        // Run from a file, the shell holds that file open too.
        const QString listing = dir.filePath(QStringLiteral("listing"));
        QVERIFY(testutil::writeFile(listing, "ls /proc/$$/fd > \"$1\"\n"));
        direct.start(QStringLiteral("/bin/sh"), command == "plain"
                         ? QStringList{listing, dir.filePath(QStringLiteral("direct"))}
                         : QStringList{QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd > \"$0\""), dir.filePath(QStringLiteral("direct"))});
        QVERIFY(direct.waitForFinished(10000));
        const QStringList launcherFds = QString::fromLatin1(testutil::readFile(dir.filePath(QStringLiteral("direct")))).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(launcherFds.contains(QStringLiteral("7")));
        p.setChildProcessModifier(modifier);
        QStringList args{QStringLiteral("--optimize")};
        if (!options.contains(QStringLiteral("--prefix")))
            args << QStringLiteral("--prefix") << prefix.path();
        p.start(QStringLiteral(PROGRAM), args + options + QStringList{QStringLiteral("--")} + run);
        ::close(inherited);
        QVERIFY(p.waitForStarted());
        if (interrupt) {
            QTest::qWait(1500); // the silent gateway keeps the run going for ten seconds
            QVERIFY(p.processId() > 0); // kill(0) would interrupt this test
            ::kill(pid_t(p.processId()), interrupt);
        }
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray stderrText = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == status, stderrText.constData());
        if (!(refusedMode() && sorted && scripted)) // without ICMP: no table, no document
            QVERIFY2(stderrText.contains(err), stderrText.constData());
        if (sorted && !refusedMode())
            QCOMPARE(storedList(prefix.machine()), QStringLiteral("lan.gw.test;198.18.7.2"));
        else
            QCOMPARE(prefix.machine(), before);
        if (!scripted) {
            QVERIFY(out.isEmpty());
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("argv"))));
            return;
        }
        QCOMPARE(out, QByteArray("from the command\n")); // stdout is the command's alone
        QByteArray argv;
        for (const QString& arg : commandArgs)
            argv += arg.toUtf8() + '\0';
        QCOMPARE(testutil::readFile(dir.filePath(QStringLiteral("argv"))), argv);
        const QList<QByteArray> seen = testutil::readFile(dir.filePath(QStringLiteral("env"))).split('\0');
        QVERIFY(seen.contains("FERROLAN_TEST_MARK=a value with spaces; and = signs"));
        QVERIFY(seen.contains("OUT=" + QFile::encodeName(dir.path())));
        QVERIFY(!seen.contains(QByteArrayLiteral("WINEPREFIX=") + QFile::encodeName(prefix.path())));
        const QStringList commandFds = QString::fromLatin1(testutil::readFile(dir.filePath(QStringLiteral("fd")))).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(commandFds == launcherFds, qPrintable(commandFds.join(u' ') + QStringLiteral(" / ") + launcherFds.join(u' ')));
        QCOMPARE(testutil::readFile(dir.filePath(QStringLiteral("nofile"))).trimmed(), QByteArray::number(qulonglong(files.rlim_cur)));
    }

    // Each launcher starts the program as its own source builds the command
    // (its argv, its environment, a script the way it runs one), with no
    // --prefix: the game's prefix is sorted, ~/.wine and the prefix chosen in
    // the window stay byte for byte, the game runs whatever became of the
    // optimization, and the launcher gets the game's exit status. In the
    // values, @HOME@ is the player's home, @BIN@ the folder on PATH that holds
    // BNetFerrolan, @GAME@ the stand-in for the launcher's Wine or Proton (at
    // the row's path), @EXE@ the game's .exe and @SCRIPT@ the row's script.
    void launchers_data()
    {
        QTest::addColumn<QString>("prefix");     // the game's system.reg folder under the home; empty: none yet
        QTest::addColumn<QString>("game");       // where the launcher's Wine or Proton is, under the home
        QTest::addColumn<QStringList>("env");    // what the launcher sets, NAME=VALUE
        QTest::addColumn<QString>("script");     // a script the launcher runs, or empty
        QTest::addColumn<QStringList>("before"); // run and waited for first, its status unused by the launcher
        QTest::addColumn<QStringList>("argv");   // the game's start
        QTest::addColumn<QStringList>("gameArgs");
        QTest::addColumn<QByteArray>("err"); // said on stderr; the list is sorted unless it says "no Wine prefix yet"
        const QStringList wrap{"BNetFerrolan", "--optimize", "--pings", "1", "--timeout", "1000", "--"};
        const QString lutrisPrefix = QStringLiteral("Games/starcraft");
        const QStringList lutrisEnv{"WINEPREFIX=@HOME@/Games/starcraft", "WINEARCH=win64", "WINE=@GAME@",
                                    "GAME_NAME=StarCraft", "WINEDEBUG=-all"};
        const QString lutrisWine = QStringLiteral(".local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine");
        // lutris/runner_interpreter.py get_launch_parameters: the command
        // prefix, split with shlex, before [wine, exe]; WINEPREFIX from the
        // wine runner's get_env.
        QTest::newRow("Lutris, command prefix")
            << lutrisPrefix << lutrisWine << lutrisEnv << QString() << QStringList()
            << wrap + QStringList{"@GAME@", "@EXE@"} << QStringList{"@EXE@"} << QByteArray("Server");
        // lutris/game.py start_prelaunch_command: shlex.split, the first word
        // must be a file (no PATH lookup, no $VAR expanded), the game's own
        // environment; with prelaunch_wait it is waited for, then the game.
        QTest::newRow("Lutris, pre-launch script, waited")
            << lutrisPrefix << lutrisWine << lutrisEnv << QString()
            << QStringList{"@BIN@/BNetFerrolan", "--optimize", "--pings", "1", "--timeout", "1000"}
            << QStringList{"@GAME@", "@EXE@"} << QStringList{"@EXE@"} << QByteArray("Server");
        // src/backend/launcher.ts runWineCommand: the wrappers' words, then
        // the Wine binary and the game; setupWineEnvVars sets WINEPREFIX, and
        // for Proton without umu also STEAM_COMPAT_DATA_PATH, to the folder
        // Proton keeps its pfx in, with the verb before the game.
        const QString heroicPrefix = QStringLiteral("Games/Heroic/Prefixes/default/StarCraft");
        const QString heroicProton = QStringLiteral(".config/heroicGamesLauncher/tools/proton/GE-Proton9-20/proton");
        const QStringList heroicProtonEnv{"WINEPREFIX=@HOME@/" + heroicPrefix,
                                          "STEAM_COMPAT_DATA_PATH=@HOME@/" + heroicPrefix,
                                          "STEAM_COMPAT_CLIENT_INSTALL_PATH=@HOME@/.steam/steam",
                                          "PROTONPATH=@HOME@/.config/heroicGamesLauncher/tools/proton/GE-Proton9-20",
                                          "PROTON_VERB=waitforexitandrun"};
        QTest::newRow("Heroic, wrapper, Wine")
            << heroicPrefix << QStringLiteral(".config/heroicGamesLauncher/tools/wine/Wine-GE-Proton8-26/bin/wine")
            << QStringList{"WINEPREFIX=@HOME@/" + heroicPrefix, "WINEDLLOVERRIDES=winemenubuilder.exe=d",
                           "HEROIC_APP_NAME=starcraft", "HEROIC_APP_RUNNER=sideload"}
            << QString() << QStringList() << wrap + QStringList{"@GAME@", "@EXE@"} << QStringList{"@EXE@"}
            << QByteArray("Server");
        QTest::newRow("Heroic, wrapper, Proton")
            << heroicPrefix + QStringLiteral("/pfx") << heroicProton << heroicProtonEnv << QString() << QStringList()
            << wrap + QStringList{"@GAME@", "waitforexitandrun", "@EXE@"} << QStringList{"waitforexitandrun", "@EXE@"}
            << QByteArray("(Proton's layout)");
        QTest::newRow("Heroic, wrapper, Proton, first start")
            << QString() << heroicProton << heroicProtonEnv << QString() << QStringList()
            << wrap + QStringList{"@GAME@", "waitforexitandrun", "@EXE@"} << QStringList{"waitforexitandrun", "@EXE@"}
            << QByteArray("no Wine prefix yet");
        // launcher.ts runScriptForGame: the script itself is spawned, with
        // Heroic's own environment (no WINEPREFIX) and HEROIC_GAME_*; its
        // status is not looked at.
        const QString heroicScript = QStringLiteral(
            "#!/bin/sh\nexec BNetFerrolan --optimize --pings 1 --timeout 1000 --prefix \"$HEROIC_GAME_PREFIX\"\n");
        QTest::newRow("Heroic, script before launch, Wine")
            << heroicPrefix << QStringLiteral(".config/heroicGamesLauncher/tools/wine/Wine-GE-Proton8-26/bin/wine")
            << QStringList{"HEROIC_GAME_PREFIX=@HOME@/" + heroicPrefix, "HEROIC_GAME_RUNNER=sideload",
                           "HEROIC_GAME_SCRIPT_STAGE=before", "HEROIC_GAME_TITLE=StarCraft"}
            << heroicScript << QStringList{"@SCRIPT@"} << QStringList{"@GAME@", "@EXE@"} << QStringList{"@EXE@"}
            << QByteArray("Server");
        QTest::newRow("Heroic, script before launch, Proton")
            << heroicPrefix + QStringLiteral("/pfx") << heroicProton
            << QStringList{"HEROIC_GAME_PREFIX=@HOME@/" + heroicPrefix, "HEROIC_GAME_SCRIPT_STAGE=before"}
            << heroicScript << QStringList{"@SCRIPT@"} << QStringList{"@GAME@", "waitforexitandrun", "@EXE@"}
            << QStringList{"waitforexitandrun", "@EXE@"} << QByteArray("(Proton's layout)");
        // Steam puts the game's command line where %command% is and runs the
        // options with the shell, STEAM_COMPAT_DATA_PATH set; Proton sets
        // WINEPREFIX only inside `proton`.
        const QString compat = QStringLiteral(".local/share/Steam/steamapps/compatdata/3141592653");
        const QString steamProton = QStringLiteral(".local/share/Steam/steamapps/common/Proton 9.0 (Beta)/proton");
        const QStringList steamEnv{"STEAM_COMPAT_DATA_PATH=@HOME@/" + compat,
                                   "STEAM_COMPAT_CLIENT_INSTALL_PATH=@HOME@/.local/share/Steam",
                                   "SteamAppId=3141592653", "SteamGameId=13492486183854350336"};
        const QString steamLine = QStringLiteral(
            "BNetFerrolan --optimize --pings 1 --timeout 1000 -- '@GAME@' waitforexitandrun '@EXE@'");
        QTest::newRow("Steam, launch options")
            << compat + QStringLiteral("/pfx") << steamProton << steamEnv << QString() << QStringList()
            << QStringList{"/bin/sh", "-c", steamLine} << QStringList{"waitforexitandrun", "@EXE@"}
            << QByteArray("of the game being launched with Proton: @HOME@/" + compat.toUtf8() + "/pfx");
        QTest::newRow("Steam, first start")
            << QString() << steamProton << steamEnv << QString() << QStringList()
            << QStringList{"/bin/sh", "-c", steamLine} << QStringList{"waitforexitandrun", "@EXE@"}
            << QByteArray("no Wine prefix yet");
        // bottles/backend/wine/winecommand.py get_cmd: the launch options cut
        // at %command% around "'runner' 'exe'", a pre-run script as
        // "sh 'script' ; command", all run with shell=True and WINEPREFIX the
        // bottle.
        const QString bottle = QStringLiteral(".local/share/bottles/bottles/StarCraft");
        const QString bottlesWine = QStringLiteral(".local/share/bottles/runners/soda-9.0-1/bin/wine");
        const QStringList bottlesEnv{"WINEPREFIX=@HOME@/" + bottle, "WINEARCH=win64", "WINEDEBUG=-all"};
        QTest::newRow("Bottles, launch options")
            << bottle << bottlesWine << bottlesEnv << QString() << QStringList()
            << QStringList{"/bin/sh", "-c", "BNetFerrolan --optimize --pings 1 --timeout 1000 -- '@GAME@' '@EXE@'"}
            << QStringList{"@EXE@"} << QByteArray("Server");
        QTest::newRow("Bottles, pre-run script")
            << bottle << bottlesWine << bottlesEnv
            << QStringLiteral("BNetFerrolan --optimize --pings 1 --timeout 1000\n") << QStringList()
            << QStringList{"/bin/sh", "-c", "sh '@SCRIPT@' ; '@GAME@' '@EXE@'"} << QStringList{"@EXE@"}
            << QByteArray("Server");
    }
    void launchers()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, game);
        QFETCH(QStringList, env);
        QFETCH(QString, script);
        QFETCH(QStringList, before);
        QFETCH(QStringList, argv);
        QFETCH(QStringList, gameArgs);
        QFETCH(QByteArray, err);
        QTemporaryDir home;
        const QString h = QFileInfo(home.path()).canonicalFilePath();
        const QString bin = h + QStringLiteral("/bin");
        const QString gamePath = h + u'/' + game;
        const QString scriptPath = h + QStringLiteral("/before.sh");
        const QString exe = h + QStringLiteral("/Games/StarCraft Folder/StarCraft.exe");
        const auto expand = [&](QString s) {
            return s.replace(QStringLiteral("@HOME@"), h)
                .replace(QStringLiteral("@BIN@"), bin)
                .replace(QStringLiteral("@GAME@"), gamePath)
                .replace(QStringLiteral("@EXE@"), exe)
                .replace(QStringLiteral("@SCRIPT@"), scriptPath);
        };
        const auto expandAll = [&](const QStringList& list) {
            QStringList out;
            for (const QString& s : list)
                out << expand(s);
            return out;
        };
        const auto write = [](const QString& path, const QByteArray& bytes) {
            return QDir().mkpath(QFileInfo(path).absolutePath()) && testutil::writeFile(path, bytes);
        };
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::link(QStringLiteral(PROGRAM), bin + QStringLiteral("/BNetFerrolan")));
        // The launcher's Wine or Proton, standing in for the game: it appends
        // its arguments to a log (a second start would show) and ends as the
        // game did.
        QVERIFY(
            write(gamePath, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"$OUT/game\"\necho end >> \"$OUT/game\"\nexit 42\n"));
        QVERIFY(QFile::setPermissions(gamePath, QFile::permissions(gamePath) | QFileDevice::ExeOwner));
        QVERIFY(write(exe, "MZ"));
        if (!script.isEmpty()) {
            QVERIFY(write(scriptPath, script.toUtf8()));
            QVERIFY(QFile::setPermissions(scriptPath, QFile::permissions(scriptPath) | QFileDevice::ExeOwner));
        }
        const QByteArray unsorted = testutil::win64Header() + testutil::serverListSection("198.18.7.2;lan.gw.test");
        // The games' prefix, or for a first start only the folder its launcher makes.
        const QString gameReg = h + u'/' + prefix + QStringLiteral("/system.reg");
        if (!prefix.isEmpty())
            QVERIFY(write(gameReg, unsorted));
        QString compat;
        for (const QString& e : env)
            if (e.startsWith(QStringLiteral("STEAM_COMPAT_DATA_PATH=")))
                compat = expand(e.section(u'=', 1));
        if (!compat.isEmpty())
            QVERIFY(QDir().mkpath(compat));
        // Where a run that missed the game's prefix would store.
        const QString homeWine = h + QStringLiteral("/.wine/system.reg");
        const QString chosen = h + QStringLiteral("/Games/other/system.reg");
        QVERIFY(write(homeWine, unsorted));
        QVERIFY(write(chosen, unsorted));
        QVERIFY(write(h + QStringLiteral("/.config/ferrolan/prefix.conf"),
                      "prefix=" + QFile::encodeName(h) + "/Games/other\n"));

        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "WINE", "STEAM_COMPAT_DATA_PATH", "HEROIC_GAME_PREFIX",
                                 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
            base.remove(QLatin1String(name));
        base.insert(QStringLiteral("HOME"), h);
        base.insert(QStringLiteral("OUT"), h);
        base.insert(QStringLiteral("PATH"), bin + u':' + base.value(QStringLiteral("PATH")));
        for (const QString& e : env)
            base.insert(e.section(u'=', 0, 0), expand(e.section(u'=', 1)));
        // A name is looked for in the PATH the launcher gives (execvp in the
        // child, as Python's and Node's spawns do), not in this test's.
        const auto start = [&base](const QStringList& command, QByteArray* said) {
            QProcess p;
            p.setProcessEnvironment(base);
            p.setProcessChannelMode(QProcess::MergedChannels);
            const QString program = command.constFirst().contains(u'/')
                ? command.constFirst()
                : QStandardPaths::findExecutable(command.constFirst(), base.value(QStringLiteral("PATH")).split(u':'));
            p.start(program, command.mid(1));
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
                return -1;
            *said += p.readAll();
            return p.exitCode();
        };
        QByteArray said; // stdout and stderr: a pre-launch run prints its table on stdout
        const bool sorted = !err.contains("no Wine prefix yet");
        if (!before.isEmpty()) {
            const int status = start(expandAll(before), &said);
            QVERIFY2(status == (refusedMode() ? 4 : 0), said.constData());
        }
        const int status = start(expandAll(argv), &said);
        QVERIFY2(status == 42, qPrintable(QString::number(status) + u' ' + QString::fromUtf8(said)));
        if (!refusedMode() || !sorted || err != "Server") // without ICMP no table is printed
            QVERIFY2(said.contains(expand(QString::fromUtf8(err)).toUtf8()), said.constData());
        QByteArray ran;
        for (const QString& arg : expandAll(gameArgs))
            ran += arg.toUtf8() + '\0';
        QCOMPARE(testutil::readFile(h + QStringLiteral("/game")), ran + "end\n");
        if (sorted && !refusedMode())
            QCOMPARE(storedList(testutil::readFile(gameReg)), QStringLiteral("lan.gw.test;198.18.7.2"));
        else if (sorted)
            QCOMPARE(testutil::readFile(gameReg), unsorted);
        else
            QVERIFY(!QFileInfo::exists(compat + QStringLiteral("/pfx"))); // none made in Proton's place
        QCOMPARE(testutil::readFile(homeWine), unsorted);
        QCOMPARE(testutil::readFile(chosen), unsorted);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
