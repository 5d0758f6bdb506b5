// The games' list and its backup while a wineserver runs (a stand-in
// session): what reaches Wine in one unit, and failures that must stay errors.
#include "context/ServerListStore.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesStore.h"
#include "tests/common/FakeRegistrySession.h"
#include "tests/common/TestPrefix.h"

#include <QTest>

#include <algorithm>
#include <memory>

namespace {
// A value's text, or a mark that it is absent: a comparison then fails and
// names it, instead of ending the test on an empty optional.
QString textOf(const std::optional<platform::reg::Value>& value)
{
    return value ? value->text() : QStringLiteral("(absent)");
}

const QString kConfiguration = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
const QString kOwn = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BNetFerrolan");
} // namespace

class TestServerListStore : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        prefix = std::make_unique<testutil::TestPrefix>(testutil::win64Header());
        prefix->useAsEnvironment();
        server = std::make_unique<fake::RegistrySession>();
    }
    void cleanup()
    {
        server.reset();
        prefix.reset();
    }

    // A start-up reads the list, the preferences, the games' keys and the
    // backup through one Wine program.
    void aStartUpIsOneRead()
    {
        server->SetString(kConfiguration, QStringLiteral("Server List"), QStringLiteral("a;b"));
        const platform::RegistryOperation operation(platform::RootKey::LocalMachine,
                                                    prefs::KeysRead() + serverlist::KeysRead());
        prefs::StoredOptions o;
        prefs::LoadOptions(o, true);
        QCOMPARE(serverlist::GetServerList(true), QStringLiteral("a;b"));
        QVERIFY(!serverlist::ReadBackup());
        QCOMPARE(server->Reads(), 1);
        QCOMPARE(server->Writes(), 0);
    }

    // Wine failing while the list is read: an error, never the default that
    // a later store would write over the player's list.
    void aFailingReadIsAnError()
    {
        server->SetString(kConfiguration, QStringLiteral("Server List"), QStringLiteral("a;b"));
        server->Refuse = [](const fake::RegistrySession::Batch& b) { return b.read; };
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::GetServerList(true));
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::GetServerList());
    }

    // A key that cannot be made ends the open there: nothing goes to a key
    // above it.
    void aFailedOpenGoesNoFurther()
    {
        server->Refuse = [](const fake::RegistrySession::Batch& b) {
            return std::any_of(b.ops.begin(), b.ops.end(),
                               [](const auto& op) { return op.key.contains(QLatin1String("Battle.net")); });
        };
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::GetServerList());
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::SetServerList(QStringLiteral("x")));
        QVERIFY(!server->HasKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Configuration")));
        QVERIFY(!server->Get(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"), QStringLiteral("Server List")));
    }

    // In an operation that gathers them, the keys an open creates read as
    // there and empty, and are made by one import: the operation's next
    // write (ahead of its values), its Finish, or its end on an error.
    void gatheredKeysAreMadeInOneImport_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Finish") << "finish";
        QTest::newRow("the next write") << "write";
        QTest::newRow("a refused write, then Finish") << "refused write";
        QTest::newRow("an error on the way out") << "error";
    }
    void gatheredKeysAreMadeInOneImport()
    {
        QFETCH(QString, end);
        using Op = platform::reg::ScriptOp;
        try {
            platform::RegistryOperation operation(platform::RootKey::LocalMachine, serverlist::KeysRead(),
                                                  platform::RegistryOperation::KeyCreation::Gathered);
            QCOMPARE(serverlist::GetServerList(), serverlist::kDefaultServer);
            QCOMPARE(serverlist::GetServerList(), serverlist::kDefaultServer); // the gathered key, not read again
            QCOMPARE(server->Reads(), 1);
            QCOMPARE(server->Writes(), 0);
            QVERIFY(!server->HasKey(kConfiguration));
            if (end == QLatin1String("write"))
                serverlist::SetServerList(QStringLiteral("a;b"));
            if (end == QLatin1String("refused write")) {
                server->Refuse = [](const fake::RegistrySession::Batch& b) {
                    return std::any_of(b.ops.begin(), b.ops.end(), [](const Op& op) { return op.kind == Op::SetValue; });
                };
                QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::SetServerList(QStringLiteral("a;b")));
                server->Batches.clear();
            }
            if (end == QLatin1String("error"))
                throw platform::ERegistryException(QStringLiteral("a later step failed"));
            operation.Finish();
        } catch (const platform::ERegistryException& e) {
            QCOMPARE(e.Message, QStringLiteral("a later step failed"));
        }
        QCOMPARE(server->Writes(), 1);
        const fake::RegistrySession::Batch& made = *std::find_if(server->Batches.begin(), server->Batches.end(),
                                                                 [](const auto& b) { return !b.read; });
        QStringList ops;
        for (const Op& op : made.ops)
            ops << (op.kind == Op::CreateKey ? QStringLiteral("key ") + op.key : QStringLiteral("value ") + op.name);
        QStringList expected{QStringLiteral("key SOFTWARE\\Battle.net"), QStringLiteral("key SOFTWARE\\Battle.net\\Configuration")};
        if (end == QLatin1String("write"))
            expected << QStringLiteral("value Server List");
        QCOMPARE(ops, expected);
        QVERIFY(server->HasKey(kConfiguration));
    }

    // A launch's swap and its restore are one unit each; when the swap fails
    // at the games' value, the whole list is already kept.
    void aLaunchSwapsInOneUnit()
    {
        serverlist::SwapInForGame(QStringLiteral("a;b;c"), QStringLiteral("b"));
        QCOMPARE(server->Writes(), 1);
        QCOMPARE(textOf(server->Get(kOwn, QStringLiteral("Server List Backup"))), QStringLiteral("a;b;c"));
        QCOMPARE(textOf(server->Get(kConfiguration, QStringLiteral("Server List"))), QStringLiteral("b"));
        serverlist::PutBackAfterGame(QStringLiteral("a;b;c"));
        QCOMPARE(server->Writes(), 2);
        QVERIFY(!server->Get(kOwn, QStringLiteral("Server List Backup")));
        QCOMPARE(textOf(server->Get(kConfiguration, QStringLiteral("Server List"))), QStringLiteral("a;b;c"));

        server->Refuse = [](const fake::RegistrySession::Batch& b) {
            return std::any_of(b.ops.begin(), b.ops.end(), [](const auto& op) { return op.name == QLatin1String("Server List"); });
        };
        try {
            serverlist::SwapInForGame(QStringLiteral("x;y"), QStringLiteral("y"));
            QFAIL("no error");
        } catch (const platform::ERegistryException& e) {
            QVERIFY2(e.Message.contains(QStringLiteral("'Server List'")), e.what());
        }
        QCOMPARE(textOf(server->Get(kOwn, QStringLiteral("Server List Backup"))), QStringLiteral("x;y"));
        QCOMPARE(textOf(server->Get(kConfiguration, QStringLiteral("Server List"))), QStringLiteral("a;b;c"));
    }

    // The order of a launch's writes: the whole list is kept before the
    // games' value holds one server, and is dropped only once the whole list
    // is back. Whichever write fails, the player's list is somewhere.
    void aLaunchNeverLosesTheList_data()
    {
        QTest::addColumn<bool>("swap"); // the swap fails, else the put-back
        QTest::addColumn<QString>("refused");
        QTest::newRow("the backup refused at the swap") << true << "Server List Backup";
        QTest::newRow("the games' value refused at the put-back") << false << "Server List";
    }
    void aLaunchNeverLosesTheList()
    {
        QFETCH(bool, swap);
        QFETCH(QString, refused);
        server->SetString(kConfiguration, QStringLiteral("Server List"), QStringLiteral("a;b;c"));
        if (!swap)
            serverlist::SwapInForGame(QStringLiteral("a;b;c"), QStringLiteral("b"));
        server->Refuse = [refused](const fake::RegistrySession::Batch& b) {
            return std::any_of(b.ops.begin(), b.ops.end(), [&](const auto& op) { return op.name == refused; });
        };
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException,
                                 swap ? serverlist::SwapInForGame(QStringLiteral("a;b;c"), QStringLiteral("b"))
                                      : serverlist::PutBackAfterGame(QStringLiteral("a;b;c")));
        if (swap) {
            QCOMPARE(textOf(server->Get(kConfiguration, QStringLiteral("Server List"))), QStringLiteral("a;b;c"));
        } else {
            QCOMPARE(textOf(server->Get(kOwn, QStringLiteral("Server List Backup"))), QStringLiteral("a;b;c"));
            QCOMPARE(textOf(server->Get(kOwn, QStringLiteral("Server List In Game"))), QStringLiteral("b"));
        }
    }

    // A put-back whose import says it succeeded but left a marker: the
    // read-back makes it an error, never "put back", and the marker stays
    // for the next store to drop.
    void aMarkerLeftByTheImportIsAnError_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("the backup") << "Server List Backup";
        QTest::newRow("the game's server") << "Server List In Game";
    }
    void aMarkerLeftByTheImportIsAnError()
    {
        QFETCH(QString, left);
        serverlist::SwapInForGame(QStringLiteral("a;b;c"), QStringLiteral("b"));
        fake::RegistrySession* s = server.get();
        // Everything imported but the deletion of `left` (the inner import
        // is the stand-in's own, not dropped).
        auto inner = std::make_shared<bool>(false);
        server->Drop = [s, left, inner](const fake::RegistrySession::Batch& b) {
            if (*inner)
                return false;
            std::vector<platform::reg::ScriptOp> kept;
            for (const auto& op : b.ops)
                if (op.kind != platform::reg::ScriptOp::DeleteValue || op.name != left)
                    kept.push_back(op);
            *inner = true;
            s->Apply(kept, QString(), b.deadline);
            *inner = false;
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, serverlist::PutBackAfterGame(QStringLiteral("a;b;c")));
        QCOMPARE(textOf(server->Get(kConfiguration, QStringLiteral("Server List"))), QStringLiteral("a;b;c"));
        QVERIFY(server->Get(kOwn, left));
    }

private:
    std::unique_ptr<testutil::TestPrefix> prefix;
    std::unique_ptr<fake::RegistrySession> server;
};

QTEST_GUILESS_MAIN(TestServerListStore)
#include "tst_serverliststore.moc"
