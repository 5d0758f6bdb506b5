// While a wineserver runs for the prefix, the registry is reached through
// Wine's `reg` program and the files are left alone. A stand-in `wine` and a
// lock held by a child process play the server.
#include "RegTestUtil.h"
#include "platform/core/ServedWait.h"
#include "platform/registry/RegistrySession.h"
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
    void readsAndWritesThroughTheProgram();
    void theProgramFitsThePrefix();
    void eachProgramRunsWithTheLoaderOfItsKind_data();
    void eachProgramRunsWithTheLoaderOfItsKind();
    void aMissingProgramIsAnErrorNamingIt_data();
    void aMissingProgramIsAnErrorNamingIt();
    void longValuesGoThroughTheScript();
    void theThreadIsServedWhileRegRuns();
    void failuresOfRegAreRegistryErrors();
    void noWineIsAnError();
    void aStoreWhoseProgramDiesSaysWhatIsThere_data();
    void aStoreWhoseProgramDiesSaysWhatIsThere();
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
    qputenv("FERROLAN_REG_HELPER_DIR", FAKE_HELPER_DIR);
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
    qunsetenv("FERROLAN_REG_HELPER_DIR");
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

void TestRegServer::readsAndWritesThroughTheProgram()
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

    {
        TRegistry reg(prefix->location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE"), false));
        QVERIFY(!reg.OpenKey(QStringLiteral("Battle.net\\Nothing"), false));
        QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Battle.net\\Configuration"), false));
        QCOMPARE(reg.ReadString(QStringLiteral("server list")), QStringLiteral("é;b"));
        QCOMPARE(reg.ReadString(QStringLiteral("Exp")), QStringLiteral("%P%"));
        QVERIFY(!reg.ValueExists(QStringLiteral("Other")));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadString(QStringLiteral("Bin")));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a b;\"c\""));
    }
    // One Wine program for the accessor's whole operation, run with the
    // prefix and the UTF-8 locale; value data never on its command line.
    const QStringList got = calls();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first(), QStringLiteral("WINEPREFIX=%1 LC_ALL=C.UTF-8 [\\\\?\\unix%2]")
                              .arg(prefix->path(), QStringLiteral(FAKE_HELPER_DIR "/ferrolan-reg64.exe").replace(u'/', u'\\')));
    TRegistry again(prefix->location());
    QVERIFY(again.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(again.ReadString(QStringLiteral("Server List")), QStringLiteral("a b;\"c\""));
    // The files are left to the server.
    QCOMPARE(prefix->machine(), fixture(QStringLiteral("system-small.reg")));
}

// The program of an #arch=win32 prefix is the 32-bit one; the program's
// folder can be given.
void TestRegServer::theProgramFitsThePrefix()
{
    QCOMPARE(QFileInfo(reg::registryHelper(prefix->path())).fileName(), QStringLiteral("ferrolan-reg64.exe"));
    QVERIFY(writeFile(prefix->filePath(QStringLiteral("system.reg")), "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n"));
    QCOMPARE(reg::registryHelper(prefix->path()), QStringLiteral(FAKE_HELPER_DIR "/ferrolan-reg32.exe"));
}

// The 64-bit program runs with the Wine's own 64-bit loader where the build
// has one beside its `wine` (which, being the 32-bit loader, would start it
// in turn); the 32-bit program, a build without it and a wrapper of another
// name run with the Wine named.
void TestRegServer::eachProgramRunsWithTheLoaderOfItsKind_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("loaders");
    QTest::addColumn<bool>("win32");
    QTest::addColumn<QString>("ran");
    QTest::newRow("win64, bin/wine and bin/wine64") << "bin/wine" << QStringList{"bin/wine", "bin/wine64"} << false << "bin/wine64";
    QTest::newRow("win64, a link to a build's wine") << "link/wine" << QStringList{"bin/wine", "bin/wine64"} << false
                                                     << "bin/wine64";
    QTest::newRow("win64, bin/wine alone") << "bin/wine" << QStringList{"bin/wine"} << false << "bin/wine";
    QTest::newRow("win64, a wrapper of another name") << "bin/mywine" << QStringList{"bin/mywine", "bin/wine64"} << false
                                                      << "bin/mywine";
    QTest::newRow("win32, bin/wine and bin/wine64") << "bin/wine" << QStringList{"bin/wine", "bin/wine64"} << true << "bin/wine";
}

void TestRegServer::eachProgramRunsWithTheLoaderOfItsKind()
{
    QFETCH(QString, named);
    QFETCH(QStringList, loaders);
    QFETCH(bool, win32);
    QFETCH(QString, ran);
    holdLock();
    const QDir root(tmp->filePath(QStringLiteral("wine-build")));
    QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("link")));
    for (const QString& loader : loaders) {
        const QString path = root.filePath(loader);
        QVERIFY(writeFile(path, QStringLiteral("#!/bin/sh\necho %1 >> '%2'\nexec '%3' \"$@\"\n")
                                    .arg(loader, fakeFile("loaders"), QStringLiteral(FAKE_WINE))
                                    .toUtf8()));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(QFile::link(root.filePath(QStringLiteral("bin/wine")), root.filePath(QStringLiteral("link/wine"))));
    qputenv("WINE", QFile::encodeName(root.filePath(named)));
    // Both programs: the native stand-in under either name.
    QTemporaryDir helpers;
    for (const char* name : {"ferrolan-reg64.exe", "ferrolan-reg32.exe"})
        QVERIFY(QFile::link(QStringLiteral(FAKE_HELPER_DIR "/ferrolan-reg64.exe"), helpers.filePath(QLatin1String(name))));
    qputenv("FERROLAN_REG_HELPER_DIR", QFile::encodeName(helpers.path()));
    if (win32)
        QVERIFY(writeFile(prefix->filePath(QStringLiteral("system.reg")),
                          "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n"));
    TRegistry reg(prefix->location());
    QVERIFY(!reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Gone"), false));
    QCOMPARE(QString::fromUtf8(readFile(fakeFile("loaders"))).trimmed(), ran);
}

// Without the program (gone, or not executable) nothing is read or stored,
// and the error names it: never a key read as absent.
void TestRegServer::aMissingProgramIsAnErrorNamingIt_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void TestRegServer::aMissingProgramIsAnErrorNamingIt()
{
    QFETCH(bool, present);
    holdLock();
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("ferrolan-reg64.exe"));
    if (present)
        QVERIFY(writeFile(exe, "MZ"));
    qputenv("FERROLAN_REG_HELPER_DIR", QFile::encodeName(dir.path()));
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    for (const bool store : {false, true}) {
        try {
            if (store) {
                TRegistryBatch batch(prefix->location());
                batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"),
                                  QStringLiteral("Server List"), QStringLiteral("a"));
                batch.Commit();
            } else {
                TRegistry reg(prefix->location());
                reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Gone"), false);
            }
            QFAIL("no error");
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message.contains(exe), qPrintable(e.Message));
        }
    }
    QVERIFY(!QFile::exists(fakeFile("imported.reg")));
    QVERIFY(!QFile::exists(fakeFile("calls")));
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
    TRegistry again(prefix->location());
    QVERIFY(again.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(again.ReadString(QStringLiteral("Server List")), entries.join(QLatin1Char(';')));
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
    QVERIFY(shown >= 1);
    QCOMPARE(hidden, shown);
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
    QCOMPARE(prefix->user(), fixture(QStringLiteral("user-small.reg")));
}

// A Wine that cannot be started: the registry's error.
void TestRegServer::noWineIsAnError()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_CURRENT_USER\\Software\\Tarnwick\n"));
    qputenv("WINE", "/nonexistent/wine");
    TRegistry reg(prefix->location());
    reg.SetRootKey(RootKey::CurrentUser);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("Software\\Tarnwick"), false));
    QCOMPARE(prefix->user(), fixture(QStringLiteral("user-small.reg")));
}

// The program killed in the middle of a conditional store: an error, and
// the message says which value is there, read by a program of its own.
void TestRegServer::aStoreWhoseProgramDiesSaysWhatIsThere_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("there");
    QTest::newRow("before the write") << "die-in-write" << "toujours l'ancienne" << "old.test";
    QTest::newRow("after the write") << "die-after-write" << "pourtant la nouvelle" << "new.test";
}

void TestRegServer::aStoreWhoseProgramDiesSaysWhatIsThere()
{
    QFETCH(QString, knob);
    QFETCH(QString, french);
    QFETCH(QString, there);
    holdLock();
    QVERIFY(writeFile(fakeFile("export.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration]\r\n"
                                              "\"Server List\"=\"old.test\"\r\n"));
    QVERIFY(writeFile(fakeFile(qPrintable(knob)), QByteArray()));
    TRegistryBatch batch(prefix->location());
    const QString key = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    batch.Require(RootKey::LocalMachine, key, QStringLiteral("Server List"),
                  [](const std::optional<QString>& current) { return current == QStringLiteral("old.test"); });
    batch.WriteString(RootKey::LocalMachine, key, QStringLiteral("Server List"), QStringLiteral("new.test"));
    try {
        batch.Commit();
        QFAIL("stored");
    } catch (const ERegistryException& e) {
        QVERIFY2(e.Message.contains(french), qPrintable(e.Message));
    }
    QCOMPARE(calls().size(), 2);
    TRegistry reg(prefix->location());
    QVERIFY(reg.OpenKey(key, false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), there);
}

// A key that exists but cannot be read (the program says it failed) must
// not read as holding nothing: the next store would overwrite it.
void TestRegServer::readFailuresAreErrorsNeverAbsent()
{
    holdLock();
    QVERIFY(writeFile(fakeFile("keys"), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    TRegistry reg(prefix->location());
    QVERIFY(writeFile(fakeFile("export-rc"), "1"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
}

// One program reads the keys an operation names, in one request: an absent
// key, first or last, is absent, and the other is read.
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
    QCOMPARE(calls().size(), 1);
    QCOMPARE(readFile(fakeFile("requests")), QByteArray("read\n")); // one request read both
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
