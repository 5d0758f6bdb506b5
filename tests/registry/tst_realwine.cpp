// What goes through a running wineserver is what Wine holds afterwards:
// text outside ASCII whatever our locale, key deletions in the 32-bit view,
// and reads in a prefix without drive Z:. A prefix made by wineboot in a
// temporary folder; Wine's own `reg` checks the results.
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"
#include "RegTestUtil.h"
#include "tests/common/WinePrefixEnd.h"

#include <QElapsedTimer>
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
    env.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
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
    const QString folder = QStringLiteral("server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (tmp.isEmpty())
        tmp = QStringLiteral("/tmp");
    const QString named = QString::fromLocal8Bit(readFile(prefixPath() + QStringLiteral("/wineserver"))).trimmed();
    for (const QString& dir : {tmp + QLatin1Char('/') + named, QStringLiteral("/tmp/.wine-%1").arg(::getuid())}) {
        const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + folder + QStringLiteral("/lock")).constData(), O_RDONLY);
        if (fd < 0)
            continue;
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
    void batchesOfSettingsAndLongLists();
    void aStoppedServerFailsTheWholeOperationInTime();
    void eachKeyOfABatchReadDecides_data();
    void eachKeyOfABatchReadDecides();
    void aConditionalStoreThroughWine();
    void theServerOurStoreStartedHasSaved();
};

void TestRealWine::initTestCase()
{
    QVERIFY(run(QStringLiteral("wineserver"), {QStringLiteral("-p")}) == 0); // stays up between our calls
    QTRY_VERIFY_WITH_TIMEOUT(reg::wineServerRunning(prefixPath()), 20000);
}

void TestRealWine::textOutsideAsciiWhateverTheLocale()
{
    const QByteArray before = qgetenv("LC_ALL");
    qputenv("LC_ALL", "C");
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
    const QString shown = QString::fromUtf16(reinterpret_cast<const char16_t*>(exported.constData() + 2), (exported.size() - 2) / 2);
    QVERIFY2(shown.contains(QStringLiteral("\"Server List é\"=\"") + text + QLatin1Char('"')), qPrintable(shown));
}

void TestRealWine::readsWithoutDriveZ()
{
    {
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a.example;b.example"));
    }
    QVERIFY(QFile::remove(prefixPath() + QStringLiteral("/dosdevices/z:")));
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a.example;b.example"));
    QVERIFY(QFile::link(QStringLiteral("/"), prefixPath() + QStringLiteral("/dosdevices/z:")));
}

// Eight settings in one unit, and a list of 10,000 entries with names
// outside ASCII: what one `reg import` stores is what Wine holds.
void TestRealWine::batchesOfSettingsAndLongLists()
{
    QStringList entries;
    for (int i = 0; i < 10000; ++i)
        entries << QStringLiteral("sérveur-%1.日本.example").arg(i);
    const QString list = entries.join(QLatin1Char(';'));
    TRegistryBatch batch(location());
    for (int i = 0; i < 8; ++i)
        batch.WriteInteger(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Tarnwick\\BNetFerrolan"), QStringLiteral("V%1").arg(i), i * 1000);
    batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), list);
    batch.Commit();
    const RegistryOperation operation(RootKey::LocalMachine, {QStringLiteral("SOFTWARE\\Tarnwick"), QStringLiteral("SOFTWARE\\Battle.net")});
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), list);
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
    QVERIFY(pid > 0);
    ::kill(pid, SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    try {
        const RegistryOperation operation;
        TRegistry reg(location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true)); // a read, then perhaps a write
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("lost"));
    } catch (const ERegistryException& e) {
        failed = !e.Message.isEmpty();
    }
    const qint64 took = clock.elapsed();
    ::kill(pid, SIGCONT);
    QVERIFY(failed);
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    TRegistry reg(location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("kept"));
}

// One `cmd` reads several keys; an absent key, first or last, is absent,
// and the other is read.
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
    const qint64 oneRead = clock.elapsed();
    qInfo("conditional store through Wine: %lld ms for read, import and read-back; one read alone %lld ms", whole, oneRead);
    QCOMPARE(run(QStringLiteral("wine"), {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKLM\\") + key, QStringLiteral("/v"),
                                          QStringLiteral("Server List"), QStringLiteral("/d"), QStringLiteral("newer.test;c2.test;c1.test"),
                                          QStringLiteral("/f"), QStringLiteral("/reg:32")}),
             0);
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
    const auto list = file.value(QStringLiteral("Software\\Wow6432Node\\Battle.net\\Configuration"),
                                 QStringLiteral("Server List"));
    QVERIFY(list);
    QCOMPARE(list->text(), QStringLiteral("saved1.test;saved2.test"));
    // The persistent server back for whatever runs next.
    run(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    QVERIFY(run(QStringLiteral("wineserver"), {QStringLiteral("-p")}) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(reg::wineServerRunning(prefixPath()), 20000);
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
    QTemporaryDir dir;
    home = &dir;
    const testutil::WinePrefixEnd end(prefixPath()); // also after a failure
    testutil::EndWinePrefixOnTerminate(prefixPath(), dir.path()); // and after an uncaught exception
    // wineboot leaves its server running; -w waits for its last save.
    if (run(QStringLiteral("wine"), {QStringLiteral("wineboot"), QStringLiteral("--init")}) != 0
        || run(QStringLiteral("wineserver"), {QStringLiteral("-w")}) != 0 || !QFileInfo::exists(location().machineFile)) {
        std::puts("SKIP: wineboot cannot make a prefix here");
        return skip;
    }
    TestRealWine t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_realwine.moc"
