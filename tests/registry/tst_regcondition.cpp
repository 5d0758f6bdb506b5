// A store that requires the value to be unchanged: the comparison and the
// write are one step (on the file, inside the edit made again on fresh bytes
// under the writers' lock; through Wine, in one operation, read afresh and
// read back). And a registry file that cannot be read is an error, never
// an empty registry.
#include "RegTestUtil.h"
#include "tests/common/FakeRegistrySession.h"

#include <QProcess>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using namespace regtest;
using namespace testutil;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
const QString kName = QStringLiteral("Server List");

QByteArray withList(const QByteArray& list)
{
    return win64Header() + serverListSection(list);
}

// Replaces the file as Wine saves it: a new file renamed over the old one.
bool saveAsWine(const QString& file, const QByteArray& bytes)
{
    const QString tmp = file + QStringLiteral(".wine.tmp");
    return writeFile(tmp, bytes) && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(file).constData()) == 0;
}

// A conditional store of `text` over `seen`, as the games' list store makes it.
bool storeIf(const RegistryLocation& loc, const QString& seen, const QString& text, std::optional<QString>* found = nullptr,
             const std::function<void()>& meanwhile = {})
{
    TRegistryBatch batch(loc);
    batch.Require(RootKey::LocalMachine, kKey, kName, [&](const std::optional<QString>& current) {
        if (meanwhile)
            meanwhile();
        return current == seen;
    });
    batch.WriteString(RootKey::LocalMachine, kKey, kName, text);
    const bool stored = batch.Commit();
    if (found)
        *found = batch.Found();
    return stored;
}

} // namespace

class TestRegCondition : public QObject {
    Q_OBJECT

private slots:
    void fileRoute_data();
    void fileRoute();
    void wineSavingBetweenCheckAndWriteWins();
    void twoProcessesOneStores();
    void serverRouteReadsAfreshAndReadsBack();
    void anImportThatStoredNothingIsAnError();
    void oneDeadlineForTheWholeOperation();
    void unreadableFileIsAnError_data();
    void unreadableFileIsAnError();
    void unreadableForAnotherUser();
};

void TestRegCondition::fileRoute_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("found"); // "-" for absent
    QTest::newRow("unchanged") << withList("a;b") << true << false << QString();
    QTest::newRow("changed") << withList("c;a;b") << false << false << QStringLiteral("c;a;b");
    QTest::newRow("absent") << win64Header() << false << false << QStringLiteral("-");
    QTest::newRow("of another type")
        << win64Header() + "\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n\"Server List\"=dword:00000001\n"
        << false << true << QString();
}

void TestRegCondition::fileRoute()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, stored);
    QFETCH(bool, error);
    QFETCH(QString, found);
    TestPrefix p(file);
    std::optional<QString> seenThere;
    if (error) {
        QVERIFY_THROWS_EXCEPTION(ERegistryException, storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a")));
        QCOMPARE(p.machine(), file);
        return;
    }
    QCOMPARE(storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a"), &seenThere), stored);
    if (stored) {
        QCOMPARE(p.machine(), replacedOnce(file, "\"Server List\"=\"a;b\"", "\"Server List\"=\"b;a\""));
        return;
    }
    QCOMPARE(p.machine(), file); // byte for byte
    QCOMPARE(seenThere.has_value(), found != QStringLiteral("-"));
    if (seenThere)
        QCOMPARE(*seenThere, found);
}

// Wine saves between our comparison and our write: the edit runs again on
// what it saved, and its newer list is kept.
void TestRegCondition::wineSavingBetweenCheckAndWriteWins()
{
    TestPrefix p(withList("a;b"));
    const QByteArray newer = withList("newer.test;a;b");
    bool saved = false;
    std::optional<QString> found;
    const bool stored = storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a"), &found, [&] {
        if (!saved)
            saved = saveAsWine(p.machineFile(), newer);
    });
    QVERIFY(saved);
    QVERIFY(!stored);
    QCOMPARE(found, std::optional<QString>(QStringLiteral("newer.test;a;b")));
    QCOMPARE(p.machine(), newer);
}

// Two processes store over the same list at once, each held between its
// comparison and its write: exactly one stores, the other finds its list.
void TestRegCondition::twoProcessesOneStores()
{
    TestPrefix p(withList("a;b"));
    QTemporaryDir marks;
    QProcess first, second;
    first.start(QStringLiteral(COND_STORE), {p.path(), QStringLiteral("a;b"), QStringLiteral("first"), marks.path()});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marks.filePath(QStringLiteral("first.checked"))), 10000);
    second.start(QStringLiteral(COND_STORE), {p.path(), QStringLiteral("a;b"), QStringLiteral("second"), marks.path()});
    QVERIFY(second.waitForStarted());
    QTest::qWait(500); // time for the second to reach its comparison, where it can
    QVERIFY(writeFile(marks.filePath(QStringLiteral("go")), QByteArray()));
    QVERIFY(first.waitForFinished(30000) && second.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 5);
    QCOMPARE(p.machine(), withList("first"));
}

// Through Wine: what the operation read before is not what the store
// compares with; the value is read again, then written, then read back.
void TestRegCondition::serverRouteReadsAfreshAndReadsBack()
{
    TestPrefix p(withList("a;b"));
    fake::RegistrySession server;
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kKey;
    server.SetString(key, kName, QStringLiteral("a;b"));
    {
        const RegistryOperation operation(RootKey::LocalMachine, {kKey});
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(kKey, false));
        QCOMPARE(reg.ReadString(kName), QStringLiteral("a;b"));
        server.SetString(key, kName, QStringLiteral("newer.test;a;b")); // another program, meanwhile
        std::optional<QString> found;
        QVERIFY(!storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a"), &found));
        QCOMPARE(found, std::optional<QString>(QStringLiteral("newer.test;a;b")));
        QCOMPARE(server.Writes(), 0);
        QVERIFY(storeIf(p.location(), QStringLiteral("newer.test;a;b"), QStringLiteral("b;a")));
    }
    QCOMPARE(server.Get(key, kName)->text(), QStringLiteral("b;a"));
    // The cached read, then for each store its own read; the second also
    // writes and reads back.
    QStringList kinds;
    for (const auto& b : server.Batches)
        kinds << (b.read ? QStringLiteral("read") : QStringLiteral("write"));
    QCOMPARE(kinds, (QStringList{"read", "read", "read", "write", "read"}));
    QCOMPARE(p.machine(), withList("a;b")); // the file is the server's
}

// A `reg import` that says it succeeded and stored nothing (cut short) is
// found by the read-back: never "stored".
void TestRegCondition::anImportThatStoredNothingIsAnError()
{
    TestPrefix p(withList("a;b"));
    fake::RegistrySession server;
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kKey;
    server.SetString(key, kName, QStringLiteral("a;b"));
    server.Drop = [](const fake::RegistrySession::Batch&) { return true; };
    try {
        storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a"));
        QFAIL("said stored");
    } catch (const ERegistryException& e) {
        QVERIFY2(e.Message.contains(kName), qPrintable(e.Message));
    }
    // The same for a plain batch without requirement.
    TRegistryBatch batch(p.location());
    batch.WriteString(RootKey::LocalMachine, kKey, kName, QStringLiteral("c"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, batch.Commit());
    QCOMPARE(server.Get(key, kName)->text(), QStringLiteral("a;b"));
}

// Every batch of one operation has the operation's deadline, not a fresh
// one of its own.
void TestRegCondition::oneDeadlineForTheWholeOperation()
{
    TestPrefix p(withList("a;b"));
    fake::RegistrySession server;
    server.SetString(QStringLiteral("HKEY_LOCAL_MACHINE\\") + kKey, kName, QStringLiteral("a;b"));
    {
        const RegistryOperation operation(RootKey::LocalMachine, {kKey});
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(kKey, false));
        QCOMPARE(reg.ReadString(kName), QStringLiteral("a;b"));
        QTest::qSleep(50);
        QVERIFY(storeIf(p.location(), QStringLiteral("a;b"), QStringLiteral("b;a")));
    }
    QVERIFY(server.Batches.size() >= 3);
    for (const auto& b : server.Batches)
        QCOMPARE(b.deadline.deadline(), server.Batches.front().deadline.deadline());
}

// A file that is there but cannot be read: reading names it and the reason,
// a store writes nothing, and making a key is not taken for "no key".
void TestRegCondition::unreadableFileIsAnError_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("removed") << "removed";
}

void TestRegCondition::unreadableFileIsAnError()
{
    QFETCH(QString, how);
    TestPrefix p(withList("a;b"));
    TRegistry early(p.location());
    QVERIFY(early.OpenKey(kKey, false));
    QVERIFY(QFile::remove(p.machineFile()));
    if (how == "folder")
        QVERIFY(QDir().mkdir(p.machineFile()));
    const auto failsNamingTheFile = [&](const std::function<void()>& act) {
        try {
            act();
            return QStringLiteral("no error");
        } catch (const ERegistryException& e) {
            return e.Message.contains(p.machineFile()) ? QString() : e.Message;
        }
    };
    QCOMPARE(failsNamingTheFile([&] { early.ReadString(kName); }), QString());
    QCOMPARE(failsNamingTheFile([&] { TRegistry reg(p.location()); reg.OpenKey(kKey, false); }), QString());
    QCOMPARE(failsNamingTheFile([&] { TRegistry reg(p.location()); reg.OpenKey(QStringLiteral("SOFTWARE\\New"), true); }), QString());
    QCOMPARE(failsNamingTheFile([&] { storeIf(p.location(), QStringLiteral("useast.battle.net"), QStringLiteral("x")); }), QString());
    QCOMPARE(QFileInfo(p.machineFile()).isDir(), how == "folder");
}

// system.reg owned by root, mode 0600, read by another user: the error names
// the file and the reason; never the registry as if empty.
void TestRegCondition::unreadableForAnotherUser()
{
    if (::getuid() != 0)
        QSKIP("needs root, to make a file that another user cannot read");
    const struct passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    TestPrefix p(withList("a;b"));
    QVERIFY(::chmod(QFile::encodeName(p.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(p.machineFile()).constData(), 0600) == 0);
    int out[2];
    QVERIFY(::pipe(out) == 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        QByteArray said = "no error";
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            try {
                TRegistry reg(p.location());
                reg.OpenKey(kKey, false);
            } catch (const ERegistryException& e) {
                said = e.Message.toUtf8();
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    QVERIFY2(said.contains(QFile::encodeName(p.machineFile())) && said.contains(::strerror(EACCES)), said.constData());
}

QTEST_GUILESS_MAIN(TestRegCondition)
#include "tst_regcondition.moc"
