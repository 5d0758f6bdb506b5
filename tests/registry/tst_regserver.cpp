// While a wineserver runs for the prefix, the registry is reached through
// Wine's `reg` program and the files are left alone. A stand-in `wine` and a
// lock held by a child process play the server.
#include "RegTestUtil.h"
#include "platform/core/ServedWait.h"
#include "platform/registry/WineServer.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using namespace regtest;
using namespace testutil;

class TestRegServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void detectsTheServerByItsLock();
    void readsAndWritesThroughReg();
    void longValuesGoThroughTheScript();
    void theThreadIsServedWhileRegRuns();
    void failuresOfRegAreRegistryErrors();
    void readFailuresAreErrorsNeverAbsent();
    void eachKeyOfABatchReadDecides_data();
    void eachKeyOfABatchReadDecides();
    void anInterruptReachesUsAloneDuringAStore();
    void versionMismatchIsAnErrorNamingBoth_data();
    void versionMismatchIsAnErrorNamingBoth();

private:
    void holdLock();
    QString fakeFile(const char* name) const { return tmp->filePath(QStringLiteral("fake/") + QLatin1String(name)); }
    QStringList calls() const
    {
        return QString::fromUtf8(readFile(fakeFile("calls"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<TestPrefix> prefix;
    QString lockPath;
    pid_t holder = -1;
};

void TestRegServer::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(tmp->path()).mkpath(QStringLiteral("fake")));
    prefix = std::make_unique<TestPrefix>(fixture(QStringLiteral("system-small.reg")), fixture(QStringLiteral("user-small.reg")));
    // Drive C: as wineboot makes it; files for `reg` go there.
    QVERIFY(QDir(prefix->path()).mkpath(QStringLiteral("drive_c/windows/temp")));
    QVERIFY(QDir(prefix->path()).mkpath(QStringLiteral("dosdevices")));
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), prefix->filePath(QStringLiteral("dosdevices/c:"))));
    // Debian's Wine names its server folder in the prefix's `wineserver` file.
    QVERIFY(writeFile(prefix->filePath(QStringLiteral("wineserver")), "wine-test\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(prefix->path()).constData(), &st) == 0);
    const QString server = tmp->filePath(QStringLiteral("wine-test/server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16));
    QVERIFY(QDir().mkpath(server));
    lockPath = server + QStringLiteral("/lock");
    QVERIFY(writeFile(lockPath, QByteArray()));
    qputenv("TMPDIR", QFile::encodeName(tmp->path()));
    qputenv("WINE", FAKE_WINE);
    qputenv("FAKE_WINE_DIR", QFile::encodeName(tmp->filePath(QStringLiteral("fake"))));
}

void TestRegServer::cleanup()
{
    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        holder = -1;
    }
    qunsetenv("TMPDIR");
    qunsetenv("WINE");
    qunsetenv("FAKE_WINE_DIR");
    prefix.reset();
    tmp.reset();
}

// fcntl locks of our own process are invisible to F_GETLK: a child holds it.
void TestRegServer::holdLock()
{
    const QByteArray path = QFile::encodeName(lockPath);
    holder = holdInChild([&] {
        const int fd = ::open(path.constData(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
    });
    QVERIFY(holder > 0);
}

void TestRegServer::detectsTheServerByItsLock()
{
    QVERIFY(!reg::wineServerRunning(prefix->path())); // lock file there, nobody holds it
    holdLock();
    QVERIFY(reg::wineServerRunning(prefix->path()));
    QVERIFY(!reg::wineServerRunning(tmp->path())); // another prefix
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    holder = -1;
    QVERIFY(!reg::wineServerRunning(prefix->path()));
}

void TestRegServer::readsAndWritesThroughReg()
{
    holdLock();
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
    const QString exported = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[%1]\r\n"
                                            "\"Server List\"=\"é;b\"\r\n\"Bin\"=hex:01,02\r\n"
                                            "\"Exp\"=hex(2):25,00,50,00,25,00,00,00\r\n\r\n[%1\\Sub]\r\n\"Other\"=\"no\"\r\n")
                                 .arg(key);
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char*>(exported.utf16()), exported.size() * 2);
    QVERIFY(writeFile(fakeFile("export.reg"), utf16));

    TRegistry reg(prefix->location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE"), false));
    QVERIFY(!reg.OpenKey(QStringLiteral("Battle.net\\Configuration"), false));
    QVERIFY(reg.OpenKey(QStringLiteral("Battle.net\\Configuration"), true));
    QCOMPARE(reg.ReadString(QStringLiteral("server list")), QStringLiteral("é;b"));
    QCOMPARE(reg.ReadString(QStringLiteral("Exp")), QStringLiteral("%P%"));
    QVERIFY(!reg.ValueExists(QStringLiteral("Other")));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadString(QStringLiteral("Bin")));
    reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a b;\"c\""));

    // The root's Software key is never asked for; one export per key until a
    // write; creating a key and writing a value are imports.
    const QString env = QStringLiteral("WINEPREFIX=") + prefix->path() + QStringLiteral(" LC_ALL=C.UTF-8");
    const QStringList expected{
        env + QStringLiteral(" [reg] [export] [%1] [C:\\windows\\temp\\ferrolan-").arg(key),
        env + QStringLiteral(" [reg] [import] [C:\\windows\\temp\\ferrolan-"),
        env + QStringLiteral(" [reg] [export] [%1] [C:\\windows\\temp\\ferrolan-").arg(key),
        env + QStringLiteral(" [reg] [import] [C:\\windows\\temp\\ferrolan-"),
    };
    const QStringList got = calls();
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(got[i].startsWith(expected[i]), qPrintable(got[i]));
    QVERIFY(got[3].endsWith(QStringLiteral("\\import.reg] [/reg:32]")));
    const QByteArray imported = readFile(fakeFile("imported.reg"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(imported.constData() + 2), (imported.size() - 2) / 2);
    QVERIFY2(text.contains(QStringLiteral("[%1]\r\n\"Server List\"=hex(1):").arg(key)), qPrintable(text));
    // The files are left to the server.
    QCOMPARE(prefix->machine(), fixture(QStringLiteral("system-small.reg")));
}

// Value data never travels on a command line, whatever its length: a list
// of 10,000 entries goes in the script.
void TestRegServer::longValuesGoThroughTheScript()
{
    holdLock();
    QStringList entries;
    for (int i = 0; i < 10000; ++i)
        entries << QStringLiteral("server%1.example").arg(i);
    TRegistry reg(prefix->location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    reg.WriteString(QStringLiteral("Server List"), entries.join(QLatin1Char(';')));
    for (const QString& call : calls())
        QVERIFY2(call.size() < 1000, qPrintable(call.left(200)));
    QVERIFY(readFile(fakeFile("imported.reg")).size() > 10000 * 17 * 2 * 3);
}

// While `reg` runs the thread goes on serving its timers, with the wait
// cursor shown; the whole operation has one deadline.
void TestRegServer::theThreadIsServedWhileRegRuns()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("sleep"), "0.5"));
    int shown = 0, hidden = 0;
    static int* shownAt = nullptr;
    static int* hiddenAt = nullptr;
    shownAt = &shown;
    hiddenAt = &hidden;
    platform::waitCursorHooks() = {[] { ++*shownAt; }, [] { ++*hiddenAt; }};
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    TRegistry reg(prefix->location());
    QVERIFY(!reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net"), false));
    platform::waitCursorHooks() = {};
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(shown, 1);
    QCOMPARE(hidden, 1);
}

void TestRegServer::failuresOfRegAreRegistryErrors()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_CURRENT_USER\\Software\\Tarnwick\n"));
    QVERIFY(writeFile(fakeFile("import-rc"), "1"));
    TRegistry reg(prefix->location());
    reg.SetRootKey(RootKey::CurrentUser);
    QVERIFY(reg.OpenKey(QStringLiteral("Software\\Tarnwick"), false));
    try {
        reg.WriteString(QStringLiteral("SCPath"), QStringLiteral("x"));
        QFAIL("no error");
    } catch (const ERegistryException& e) {
        QVERIFY2(e.Message.contains(QStringLiteral("'SCPath'")), qPrintable(e.Message));
    }
    // A key that `reg` fails to make, or to read, is an error, never absent.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("\\Software\\Other"), true));
    QVERIFY(writeFile(fakeFile("export-rc"), "1"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("\\Software\\Other"), false));
    QVERIFY(QFile::remove(fakeFile("export-rc")));
    qputenv("WINE", "/nonexistent/wine");
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadString(QStringLiteral("SCPath")));
    QCOMPARE(prefix->user(), fixture(QStringLiteral("user-small.reg")));
}

// A key that exists but cannot be exported (Wine's `reg` failing, no drive
// C:) must not read as holding nothing: the next store would overwrite it.
void TestRegServer::readFailuresAreErrorsNeverAbsent()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    {
        TRegistry reg(prefix->location());
        QVERIFY(writeFile(fakeFile("export-rc"), "1")); // exit 1 without the message of a missing key
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
        QVERIFY(QFile::remove(fakeFile("export-rc")));
    }
    QVERIFY(QFile::remove(prefix->filePath(QStringLiteral("dosdevices/c:"))));
    TRegistry reg(prefix->location());
    try {
        reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false);
        QFAIL("read");
    } catch (const ERegistryException& e) {
        QVERIFY2(e.Message.contains(QStringLiteral("C:")), qPrintable(e.Message));
    }
}

// One `cmd` runs the exports of several keys and ends with the last one's
// status: an absent key, first or last, is absent, and the other is read.
void TestRegServer::eachKeyOfABatchReadDecides_data()
{
    QTest::addColumn<bool>("absentFirst");
    QTest::newRow("last key absent") << false;
    QTest::newRow("first key absent") << true;
}

void TestRegServer::eachKeyOfABatchReadDecides()
{
    QFETCH(bool, absentFirst);
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\n"));
    const QString absent = QStringLiteral("SOFTWARE\\Tarnwick");
    const QString present = QStringLiteral("SOFTWARE\\Battle.net");
    const RegistryOperation operation(RootKey::LocalMachine, absentFirst ? QStringList{absent, present} : QStringList{present, absent});
    TRegistry reg(prefix->location());
    try {
        QVERIFY(reg.OpenKey(present, false));
        QVERIFY(!reg.OpenKey(QLatin1Char('\\') + absent, false));
    } catch (const ERegistryException& e) {
        QFAIL(qPrintable(e.Message));
    }
    const QStringList got = calls();
    QVERIFY2(got.first().contains(QStringLiteral("[cmd] [/c]")), qPrintable(got.first())); // one Wine program read both
}

// Ctrl+C to our process group while `reg import` runs: Wine's programs are in
// a group of their own, so the import is not cut short (this stand-in would
// then exit 0 having stored nothing), and what is said stored is read back.
void TestRegServer::anInterruptReachesUsAloneDuringAStore()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    QVERIFY(writeFile(fakeFile("import-sleep"), "1"));
    QVERIFY(writeFile(fakeFile("remember"), QByteArray()));
    // A group of our own, so that the interrupt reaches no one else.
    const pid_t group = ::getpgrp();
    QVERIFY(::setpgid(0, 0) == 0);
    static volatile std::sig_atomic_t interrupts = 0;
    interrupts = 0;
    struct sigaction count {}, old {};
    count.sa_handler = [](int) { interrupts = interrupts + 1; };
    ::sigaction(SIGINT, &count, &old);
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(fakeFile("importing"))) {
            poll.stop();
            ::kill(0, SIGINT);
        }
    });
    poll.start(20);
    bool stored = false;
    QString error;
    try {
        TRegistryBatch batch(prefix->location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"),
                          QStringLiteral("sorted.test"));
        stored = batch.Commit();
    } catch (const ERegistryException& e) {
        error = e.Message;
    }
    ::sigaction(SIGINT, &old, nullptr);
    ::setpgid(0, group);
    QCOMPARE(int(interrupts), 1);
    QVERIFY2(stored, qPrintable(error));
    QVERIFY(QFile::remove(fakeFile("import-sleep")));
    TRegistry reg(prefix->location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("sorted.test"));
}

QTEST_GUILESS_MAIN(TestRegServer)
#include "tst_regserver.moc"

// A wineserver of another Wine version: reads and stores are refused with
// both versions and what to set, never read as absent nor stored elsewhere.
void TestRegServer::versionMismatchIsAnErrorNamingBoth_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("open a key") << "open";
    QTest::newRow("store a value") << "store";
    QTest::newRow("open a key that is not there") << "absent";
}

void TestRegServer::versionMismatchIsAnErrorNamingBoth()
{
    QFETCH(QString, action);
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    QVERIFY(writeFile(fakeFile("mismatch"), ""));
    const QByteArray machine = prefix->machine();
    const QByteArray user = prefix->user();
    QString message;
    try {
        if (action == QLatin1String("open")) {
            TRegistry reg(prefix->location());
            reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false);
        } else if (action == QLatin1String("store")) {
            TRegistryBatch batch(prefix->location());
            batch.WriteString(RootKey::LocalMachine, QStringLiteral("\\SOFTWARE\\Battle.net\\Configuration"),
                              QStringLiteral("Server List"), QStringLiteral("a;b"));
            batch.Commit();
        } else {
            TRegistry reg(prefix->location());
            reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Gone"), false);
        }
        QFAIL("no error");
    } catch (const ERegistryException& e) {
        message = e.Message;
    }
    for (const QString& part : {QStringLiteral("768"), QStringLiteral("801"), QStringLiteral("wine-9.0"),
                                QStringLiteral(FAKE_WINE), QStringLiteral("WINE"), prefix->path()})
        QVERIFY2(message.contains(part), qPrintable(message));
    QCOMPARE(prefix->machine(), machine);
    QCOMPARE(prefix->user(), user);
    QVERIFY(!QFile::exists(fakeFile("imported.reg")));
}
