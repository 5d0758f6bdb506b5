// What goes through a running wineserver is what Wine holds afterwards:
// text outside ASCII whatever our locale, key deletions in the 32-bit view,
// reads in a prefix without drive Z:, and two stores of ours taking turns. A prefix made by wineboot in a
// temporary folder; Wine's own `reg` checks the results. The prefix is win64
// (ferrolan-reg64.exe), or win32 with FERROLAN_TEST_WINEARCH=win32
// (ferrolan-reg32.exe, which needs Wine's 32-bit half: Debian's wine32:i386).
#include "platform/registry/RegistrySession.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"
#include "RegTestUtil.h"
#include "tests/common/WinePrefixEnd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace testutil;

namespace {

QTemporaryDir* home = nullptr;
QString arch = QStringLiteral("win64"); // the prefix's, WINEARCH

QString prefixPath() { return home->filePath(QStringLiteral("prefix")); }

RegistryLocation location()
{
    const QString p = prefixPath();
    return {p, p + QStringLiteral("/system.reg"), p + QStringLiteral("/user.reg"), {}, {}, {}, {}};
}

int run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000)
{
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefixPath());
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEARCH"), arch);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    proc.setProcessEnvironment(env);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(program, args);
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished();
        return -1;
    }
    if (out)
        *out = proc.readAllStandardOutput();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

// The pid of the prefix's running wineserver, from the lock it holds.
pid_t serverPid()
{
    struct stat st {};
    if (::stat(QFile::encodeName(prefixPath()).constData(), &st) != 0)
        return 0;
    // The lock's folder is named after the device and inode of the prefix in hex: device 2051 and
    // inode 6699 give server-803-1a2b.
    const QString folder = QStringLiteral("server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (tmp.isEmpty())
        tmp = QStringLiteral("/tmp");
    const QString named = QString::fromLocal8Bit(readFile(prefixPath() + QStringLiteral("/wineserver"))).trimmed();
    // Two parents are possible: the folder named by the prefix's own `wineserver` file, below the
    // temporary folder, and the one named by user id. One without a lock file that opens is passed
    // over.
    for (const QString& dir : {tmp + QLatin1Char('/') + named, QStringLiteral("/tmp/.wine-%1").arg(::getuid())}) {
        const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + folder + QStringLiteral("/lock")).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        // F_GETLK takes no lock. It asks whether a write lock on the first byte would be granted;
        // if not, the kernel overwrites fl with the lock in the way, and l_pid is its holder. If
        // nothing is in the way, only l_type changes, to F_UNLCK.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_len = 1;
        const bool got = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        if (got)
            return fl.l_pid;
    }
    return 0;
}

} // namespace

class TestRealWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { EndWinePrefix(prefixPath()); }
    void textOutsideAsciiWhateverTheLocale();
    void readsWithoutDriveZ();
    void debiansWineRunsTheProgramWithItsOwnLoader();
    void batchesOfSettingsAndLongLists();
    void aStoppedServerFailsTheWholeOperationInTime();
    void eachKeyOfABatchReadDecides_data();
    void eachKeyOfABatchReadDecides();
    void aConditionalStoreThroughWine();
    void theServerOurStoreStartedHasSaved();
    void readsBackWhatRegExportShows_data();
    void readsBackWhatRegExportShows();
    void absentValuesWrongTypesAndAbsentKeys();
    void twoStoresStartedTogetherTakeTurns();
    void theProgramKilledInAStore();
};

void TestRealWine::initTestCase()
{
    QVERIFY(run(QStringLiteral("wineserver"), {QStringLiteral("-p")}) == 0); // stays up between our calls
    // Polls until the library itself sees the server. If it does not within 20 s, the test
    // functions are not run, since they are about a prefix with a live server.
    QTRY_VERIFY_WITH_TIMEOUT(reg::wineServerRunning(prefixPath()), 20000);
}

void TestRealWine::textOutsideAsciiWhateverTheLocale()
{
    const QByteArray before = qgetenv("LC_ALL");
    // Holds for both the library's write and its read; Wine's own check further down runs in the
    // locale that run() sets.
    qputenv("LC_ALL", "C");
    // Accented Latin, Japanese and a character that takes two UTF-16 units: a detour through a
    // narrow code page would lose at least one of them.
    const QString text = QStringLiteral("é日本;\U0001F30E");
    {
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List é"), text);
    }
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List é")), text);
    qputenv("LC_ALL", before);
    // Wine's own export, in UTF-16 (its `reg query` prints in a code page).
    QCOMPARE(run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("export"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                                          QStringLiteral("C:\\check.reg"), QStringLiteral("/y"), QStringLiteral("/reg:32")}),
             0);
    const QByteArray exported = readFile(prefixPath() + QStringLiteral("/drive_c/check.reg"));
    // Skips the two bytes of the byte order mark and counts the rest in 16-bit units: a file of
    // 102 bytes gives 50.
    const QString shown = QString::fromUtf16(reinterpret_cast<const char16_t*>(exported.constData() + 2), (exported.size() - 2) / 2);
    QVERIFY2(shown.contains(QStringLiteral("\"Server List é\"=\"") + text + QLatin1Char('"')), qPrintable(shown));
}

// Debian's `wine` is a script: the 64-bit program goes to the loader it
// would run in the end, and every test here then reads and stores through it.
void TestRealWine::debiansWineRunsTheProgramWithItsOwnLoader()
{
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (QFileInfo(wine).canonicalFilePath() != QLatin1String("/usr/bin/wine-stable")) {
        // The set-up installs Debian's Wine: under CI it is there.
        QVERIFY2(qEnvironmentVariable("CI") != QLatin1String("true"), qPrintable(wine));
        QSKIP("not Debian's wine");
    }
    QCOMPARE(reg::loaderFor64BitProgram(QStringLiteral("wine")), QStringLiteral("/usr/lib/wine/wine64"));
}

void TestRealWine::readsWithoutDriveZ()
{
    {
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a.example;b.example"));
    }
    // Z: is a link to the root of the file system. It goes only after the write, so that just the
    // read has to do without it.
    QVERIFY(QFile::remove(prefixPath() + QStringLiteral("/dosdevices/z:")));
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a.example;b.example"));
    // Later tests use the same prefix and expect the drive to be there.
    QVERIFY(QFile::link(QStringLiteral("/"), prefixPath() + QStringLiteral("/dosdevices/z:")));
}

// Eight settings in one unit, and a list of 10,000 entries with names
// outside ASCII: what one `reg import` stores is what Wine holds.
void TestRealWine::batchesOfSettingsAndLongLists()
{
    // The joined list comes to 238,889 UTF-16 units, far more than the 32,767 a Windows command
    // line can hold.
    QStringList entries;
    for (int i = 0; i < 10000; ++i)
        entries << QStringLiteral("sérveur-%1.日本.example").arg(i);
    const QString list = entries.join(QLatin1Char(';'));
    TRegistryBatch batch(location());
    // V0 is 0, V1 is 1000, up to 7000 for V7: all different, so values that changed places would
    // show.
    for (int i = 0; i < 8; ++i)
        batch.WriteInteger(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Tarnwick\\BNetFerrolan"), QStringLiteral("V%1").arg(i), i * 1000);
    batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), list);
    batch.Commit();
    const RegistryOperation operation(RootKey::LocalMachine, {QStringLiteral("SOFTWARE\\Tarnwick"), QStringLiteral("SOFTWARE\\Battle.net")});
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), list);
    // This object already has a key open; the leading backslash gives the path from the root and
    // not from that key.
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Tarnwick\\BNetFerrolan"), false));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(reg.ReadInteger(QStringLiteral("V%1").arg(i)), i * 1000);
}

// A stopped wineserver: the operation fails within 15 s however many Wine
// programs it would run, and the value stays as it was.
void TestRealWine::aStoppedServerFailsTheWholeOperationInTime()
{
    {
        TRegistryBatch batch(location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), QStringLiteral("kept"));
        batch.Commit();
    }
    const pid_t pid = serverPid();
    // Must hold before the signal is sent: kill() with pid 0 would stop the test's own process
    // group.
    QVERIFY(pid > 0);
    ::kill(pid, SIGSTOP);
    // A stopped process keeps its file locks, so the server still shows as the holder of its lock
    // but answers nothing.
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    try {
        // Spans the open and the write, so the limit checked below is for both together.
        const RegistryOperation operation;
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true)); // a read, then perhaps a write
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("lost"));
    } catch (const ERegistryException& e) {
        failed = !e.Message.isEmpty();
    }
    // Taken before the server is resumed, and the server is resumed before any check: a failed
    // check leaves the function, and the read at the end needs a server that answers.
    const qint64 took = clock.elapsed();
    ::kill(pid, SIGCONT);
    QVERIFY(failed);
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    // Read after the server runs again, so a write of "lost" that had only been held up would be
    // noticed.
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("kept"));
}

// One request of our registry program reads several keys; an absent key,
// first or last, is absent, and the other is read.
void TestRealWine::eachKeyOfABatchReadDecides_data()
{
    QTest::addColumn<bool>("absentFirst");
    QTest::newRow("last key absent") << false;
    QTest::newRow("first key absent") << true;
}

void TestRealWine::eachKeyOfABatchReadDecides()
{
    QFETCH(bool, absentFirst);
    {
        TRegistryBatch batch(location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), QStringLiteral("a;b"));
        QVERIFY(batch.Commit());
    }
    const QString absent = QStringLiteral("SOFTWARE\\NoSuchKey27");
    const QString present = QStringLiteral("SOFTWARE\\Battle.net");
    // Names the parent SOFTWARE\Battle.net although the value is read from its Configuration
    // subkey. The order of the two names is all that differs between the rows.
    const RegistryOperation operation(RootKey::LocalMachine, absentFirst ? QStringList{absent, present} : QStringList{present, absent});
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(present + QStringLiteral("\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a;b"));
    QVERIFY(!reg.OpenKey(QLatin1Char('\\') + absent, false));
}

// The store that requires the list unchanged: stored while it is, and not
// over a list that Wine's own `reg` changed. The time between its read and
// its write (two Wine programs) is given for the README.
void TestRealWine::aConditionalStoreThroughWine()
{
    const QString key = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    // Returns what Commit() returned, and fills `found` with the list the batch came upon, also
    // when the store was refused. A missing value equals no `seen`, so it refuses too.
    const auto storeIf = [&](const QString& seen, const QString& text, std::optional<QString>* found) {
        TRegistryBatch batch(location());
        batch.Require(RootKey::LocalMachine, key, QStringLiteral("Server List"),
                      [&](const std::optional<QString>& current) { return current == seen; });
        batch.WriteString(RootKey::LocalMachine, key, QStringLiteral("Server List"), text);
        const bool stored = batch.Commit();
        *found = batch.Found();
        return stored;
    };
    {
        TRegistryBatch batch(location());
        batch.WriteString(RootKey::LocalMachine, key, QStringLiteral("Server List"), QStringLiteral("c1.test;c2.test"));
        QVERIFY(batch.Commit());
    }
    std::optional<QString> found;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(storeIf(QStringLiteral("c1.test;c2.test"), QStringLiteral("c2.test;c1.test"), &found));
    const qint64 whole = clock.elapsed();
    clock.restart();
    {
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(key, false));
        QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("c2.test;c1.test"));
    }
    // Both times are only printed; no check depends on them.
    const qint64 oneRead = clock.elapsed();
    qInfo("conditional store through Wine: %lld ms for read, import and read-back; one read alone %lld ms", whole, oneRead);
    // Plays the other program that changes the list. /reg:32 puts it in the view the library uses,
    // and /f overwrites without asking.
    QCOMPARE(run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKLM\\") + key, QStringLiteral("/v"),
                                          QStringLiteral("Server List"), QStringLiteral("/d"), QStringLiteral("newer.test;c2.test;c1.test"),
                                          QStringLiteral("/f"), QStringLiteral("/reg:32")}),
             0);
    // `seen` is the list as the first store left it, which is now out of date, so the commit must
    // report false and leave the newer list alone.
    QVERIFY(!storeIf(QStringLiteral("c2.test;c1.test"), QStringLiteral("c1.test;c2.test"), &found));
    QCOMPARE(found, std::optional<QString>(QStringLiteral("newer.test;c2.test;c1.test")));
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(key, false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("newer.test;c2.test;c1.test"));
}

// The server that ran when the store began has gone by its import (a `wine`
// that stops it first), so the import starts a new one, which holds the list
// until it exits: Commit returns once it has saved, the list in system.reg.
void TestRealWine::theServerOurStoreStartedHasSaved()
{
    const QString wrapper = home->filePath(QStringLiteral("wine-stopping-the-server"));
    const QString stopped = home->filePath(QStringLiteral("server-stopped"));
    QVERIFY(writeFile(wrapper, "#!/bin/sh\n"
                               "if [ ! -e \"$STOPPED\" ]; then : > \"$STOPPED\"; wineserver -k; wineserver -w; fi\n"
                               "exec wine \"$@\"\n"));
    QVERIFY(QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const pid_t before = serverPid();
    QVERIFY(before > 0);
    qputenv("WINE", QFile::encodeName(wrapper));
    qputenv("STOPPED", QFile::encodeName(stopped));
    QString error;
    try {
        TRegistryBatch batch(location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"),
                          QStringLiteral("Server List"), QStringLiteral("saved1.test;saved2.test"));
        if (!batch.Commit())
            error = QStringLiteral("not stored");
    } catch (const ERegistryException& e) {
        error = e.Message;
    }
    const auto file = reg::WineRegFile::parse(readFile(location().machineFile));
    const pid_t after = serverPid();
    qunsetenv("WINE");
    qunsetenv("STOPPED");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFileInfo::exists(stopped));
    QVERIFY(after != before);
    // The 32-bit view: Wow6432Node in a win64 prefix, the key itself in a win32 one.
    const auto list = file.value(arch == QLatin1String("win32") ? QStringLiteral("Software\\Battle.net\\Configuration")
                                                                : QStringLiteral("Software\\Wow6432Node\\Battle.net\\Configuration"),
                                 QStringLiteral("Server List"));
    QVERIFY(list);
    QCOMPARE(list->text(), QStringLiteral("saved1.test;saved2.test"));
    // The persistent server back for whatever runs next.
    run(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    QVERIFY(run(QStringLiteral("wineserver"), {QStringLiteral("-p")}) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(reg::wineServerRunning(prefixPath()), 20000);
}

namespace {

// The games' value as Wine's own `reg export` writes it: the text of its
// line in the UTF-16 file, between the quotes, escapes and all.
QString exportedList()
{
    if (run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("export"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                                     QStringLiteral("C:\\check.reg"), QStringLiteral("/y"), QStringLiteral("/reg:32")})
        != 0)
        return QStringLiteral("<export failed>");
    const QByteArray bytes = readFile(prefixPath() + QStringLiteral("/drive_c/check.reg"));
    const QString shown = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QString head = QStringLiteral("\r\n\"Server List\"=\"");
    const qsizetype at = shown.indexOf(head);
    if (at < 0)
        return QStringLiteral("<no value>");
    const qsizetype end = shown.indexOf(QStringLiteral("\"\r\n"), at + head.size());
    return shown.mid(at + head.size(), end - at - head.size());
}

} // namespace

// What we store through the program, and read back through it, is byte for
// byte what Wine's `reg export` shows, whatever our locale.
void TestRealWine::readsBackWhatRegExportShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // as reg export escapes it
    QTest::newRow("outside ASCII") << QStringLiteral("é日本;\U0001F30E;ß") << QStringLiteral("é日本;\U0001F30E;ß");
    QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b\\c;\\\\d\"") << QStringLiteral("a\\\"b\\\\c;\\\\\\\\d\\\"");
    QString big;
    for (int i = 0; big.size() < 1024 * 1024; ++i)
        big += QStringLiteral("gw%1.sérveur.example;").arg(i);
    QTest::newRow("1 MB") << big << big;
}

void TestRealWine::readsBackWhatRegExportShows()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QByteArray before = qgetenv("LC_ALL");
    qputenv("LC_ALL", "C");
    {
        TRegistryBatch batch(location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), text);
        QVERIFY(batch.Commit());
    }
    QString read;
    {
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
        read = reg.ReadString(QStringLiteral("Server List"));
    }
    qputenv("LC_ALL", before);
    QVERIFY(read == text);
    QVERIFY(exportedList() == shown);
}

// Absent, of another type, or in no key: three answers, none of them a
// value read as something else.
void TestRealWine::absentValuesWrongTypesAndAbsentKeys()
{
    QCOMPARE(run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKLM\\SOFTWARE\\Tarnwick\\Typed"), QStringLiteral("/v"),
                                          QStringLiteral("Number"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                                          QStringLiteral("7"), QStringLiteral("/f"), QStringLiteral("/reg:32")}),
             0);
    TRegistry reg(location());
    QVERIFY(!reg.OpenKey(QStringLiteral("SOFTWARE\\Tarnwick\\NoSuchKey38"), false));
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Tarnwick\\Typed"), false));
    QVERIFY(!reg.ValueExists(QStringLiteral("Absent")));
    QCOMPARE(reg.ReadString(QStringLiteral("Absent")), QString());
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger(QStringLiteral("Absent")));
    QCOMPARE(reg.ReadInteger(QStringLiteral("Number")), 7);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadString(QStringLiteral("Number")));
}

// Two conditional stores from two processes started together, over the list
// both saw: exactly one stores (exit 0), the other finds its list (exit 5),
// and the value is the winner's; never both, never "not confirmed" (3).
void TestRealWine::twoStoresStartedTogetherTakeTurns()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("go")), QByteArray())); // no pause in the condition
    const QString key = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    int winsA = 0;
    for (int pair = 0; pair < 20; ++pair) {
        const QString seen = QStringLiteral("seen%1.test;x.test").arg(pair);
        {
            TRegistryBatch batch(location());
            batch.WriteString(RootKey::LocalMachine, key, QStringLiteral("Server List"), seen);
            QVERIFY(batch.Commit());
        }
        const QString a = QStringLiteral("x.test;a%1.test").arg(pair), b = QStringLiteral("x.test;b%1.test").arg(pair);
        QProcess pa, pb;
        for (QProcess* p : {&pa, &pb}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setProgram(QStringLiteral(COND_STORE));
            p->setArguments({prefixPath(), seen, p == &pa ? a : b, dir.path()});
        }
        pa.start();
        pb.start();
        QVERIFY(pa.waitForFinished(60000) && pb.waitForFinished(60000));
        const QList<int> codes{pa.exitCode(), pb.exitCode()};
        QVERIFY2((codes == QList<int>{0, 5} || codes == QList<int>{5, 0}),
                 qPrintable(QStringLiteral("pair %1: %2 and %3").arg(pair).arg(codes[0]).arg(codes[1])));
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(key, false));
        QCOMPARE(reg.ReadString(QStringLiteral("Server List")), codes[0] == 0 ? a : b);
        winsA += codes[0] == 0;
    }
    qInfo("two stores started together, 20 pairs: one stored and one found the change in each (first process won %d)", winsA);
}

namespace {

// The registry programs running for our prefix (other tests may run theirs).
QList<pid_t> ourPrograms()
{
    QList<pid_t> found;
    const QByteArray mine = "WINEPREFIX=" + QFile::encodeName(prefixPath());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        if (!readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("ferrolan-reg"))
            continue;
        if (readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(mine))
            found << pid;
    }
    return found;
}

} // namespace

// The program killed at any moment of a conditional store, 20 times: the
// value is the old one or the new one, never anything else, and what the
// store says matches it (stored; or an error saying which one is there).
void TestRealWine::theProgramKilledInAStore()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("go")), QByteArray()));
    const QString key = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    int killed = 0, stored = 0, old = 0, fresh = 0;
    for (int loop = 0; loop < 20; ++loop) {
        const QString before = QStringLiteral("old%1.test").arg(loop), after = QStringLiteral("new%1.test").arg(loop);
        {
            TRegistryBatch batch(location());
            batch.WriteString(RootKey::LocalMachine, key, QStringLiteral("Server List"), before);
            QVERIFY(batch.Commit());
        }
        QProcess p;
        p.setProgram(QStringLiteral(COND_STORE));
        p.setArguments({prefixPath(), before, after, dir.path()});
        p.start();
        QVERIFY(p.waitForStarted());
        // Once its program runs, a kill at a moment that moves each loop.
        QElapsedTimer clock;
        clock.start();
        QList<pid_t> programs;
        while (programs.isEmpty() && p.state() == QProcess::Running && clock.elapsed() < 10000)
            programs = ourPrograms();
        if (!programs.isEmpty()) {
            QThread::usleep(20000 + unsigned(loop) * 2500);
            for (const pid_t pid : programs)
                killed += ::kill(pid, SIGKILL) == 0;
        }
        QVERIFY(p.waitForFinished(30000));
        const QString said = QString::fromUtf8(p.readAllStandardError());
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(key, false));
        const QString now = reg.ReadString(QStringLiteral("Server List"));
        QVERIFY2(now == before || now == after, qPrintable(now));
        if (p.exitCode() == 0) {
            ++stored;
            QCOMPARE(now, after);
            continue;
        }
        QVERIFY2(p.exitCode() == 3, qPrintable(said));
        const bool saysNew = said.contains(QStringLiteral("la nouvelle")) || said.contains(QStringLiteral("the new one"));
        const bool saysOld = said.contains(QStringLiteral("l'ancienne")) || said.contains(QStringLiteral("the old one"));
        QVERIFY2(now == after ? saysNew : saysOld, qPrintable(now + QStringLiteral(": ") + said));
        (now == after ? fresh : old) += 1;
    }
    qInfo("registry program killed in a store, 20 loops: %d kills; stored %d, error with the new value %d, with the old %d", killed,
          stored, fresh, old);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Under CI a missing Wine is a failure, not a reason to skip.
    const int skip = qEnvironmentVariable("CI") == QLatin1String("true") ? 1 : 77;
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("wineserver")).isEmpty()) {
        std::puts("SKIP: Wine is not installed");
        return skip;
    }
    arch = qEnvironmentVariable("FERROLAN_TEST_WINEARCH", arch);
    QTemporaryDir dir;
    home = &dir;
    const testutil::WinePrefixEnd end(prefixPath()); // also after a failure
    testutil::EndWinePrefixOnTerminate(prefixPath(), dir.path()); // and after an uncaught exception
    // wineboot leaves its server running; -w waits for its last save.
    if (run(QStringLiteral("wine"), {QStringLiteral("wineboot"), QStringLiteral("--init")}) != 0
        || run(QStringLiteral("wineserver"), {QStringLiteral("-w")}) != 0
        || !readFile(location().machineFile).contains("\n#arch=" + arch.toLatin1() + '\n')) {
        std::printf("SKIP: wineboot cannot make a %s prefix here%s\n", qPrintable(arch),
                    arch == QLatin1String("win32") ? " (it needs Wine's 32-bit half, Debian: wine32:i386)" : "");
        return skip;
    }
    // Only the program for the prefix's architecture where the session
    // looks: the other one could not be taken by mistake.
    const QString program = arch == QLatin1String("win32") ? QStringLiteral("ferrolan-reg32.exe") : QStringLiteral("ferrolan-reg64.exe");
    const QString helper = reg::registryHelper(prefixPath());
    if (QFileInfo(helper).fileName() != program || !QFile::copy(helper, dir.filePath(program))) {
        std::printf("the session takes %s for a %s prefix, not %s\n", qPrintable(helper), qPrintable(arch), qPrintable(program));
        return 1;
    }
    qputenv("FERROLAN_REG_HELPER_DIR", QFile::encodeName(dir.path()));
    TestRealWine t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_realwine.moc"
