// The context under both faces: one Wine program a read, and the rules of
// the stores that depend on what was read (a stand-in wineserver, or a
// prefix's files).
#include "context/Context.h"
#include "tests/common/FakeRegistrySession.h"
#include "tests/common/TestPrefix.h"

#include <QTest>

#include <algorithm>

namespace {
const QString kConfiguration = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration");
const QString kOwn = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BNetFerrolan");
const QString kList = QStringLiteral("Server List");
} // namespace

class TestContext : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        prefix = std::make_unique<testutil::TestPrefix>(testutil::win64Header());
        prefix->useAsEnvironment();
    }
    void cleanup() { prefix.reset(); }

    // The run's read is one Wine program, and every key it reads is one the
    // context names beforehand; a read under another key is named, as the
    // extra program it costs.
    void aReadIsOneProgram_data()
    {
        QTest::addColumn<QString>("stray");
        QTest::newRow("the run's read") << QString();
        QTest::newRow("a read under a key not named") << QStringLiteral("SOFTWARE\\Elsewhere");
    }
    void aReadIsOneProgram()
    {
        QFETCH(QString, stray);
        fake::RegistrySession wine;
        wine.SetString(kConfiguration, kList, QStringLiteral("a;b"));
        wine.Set(kOwn, QStringLiteral("TimeOut"), platform::reg::Value::dword(4000));
        context::Context context;
        prefs::OptimizerSettings settings;
        QString list;
        {
            const context::Operation operation(context::Reads::Run);
            QCOMPARE(context.ReadForRun(settings, list), context::Context::RunRead::Read);
            if (!stray.isEmpty()) {
                platform::TRegistry reg;
                reg.OpenKey(stray, false);
            }
        }
        QCOMPARE(list, QStringLiteral("a;b"));
        QCOMPARE(settings.TimeOut, 4000);
        const QStringList outside = wine.ReadOutside(context::KeysRead(context::Reads::Run));
        QCOMPARE(outside,
                 stray.isEmpty() ? QStringList() : QStringList{QStringLiteral("HKEY_LOCAL_MACHINE\\") + stray});
        QCOMPARE(wine.Reads(), stray.isEmpty() ? 1 : 2);
        QCOMPARE(wine.Writes(), 0);
    }

    // The run stores its sorted list only over the list it measured, and
    // never over a game's one server.
    void theRunsStore_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("stored");
        using Store = context::Context::RunStore;
        const QString ab = QStringLiteral("a;b");
        QTest::newRow("unchanged") << ab << QString() << int(Store::Stored) << QStringLiteral("b;a");
        QTest::newRow("another writer") << ab << QStringLiteral("writer") << int(Store::Changed) << QStringLiteral("c");
        QTest::newRow("a game started") << ab << QStringLiteral("game") << int(Store::GamePending) << QStringLiteral("a");
        // An empty value reads as the default list: the store goes over it.
        QTest::newRow("empty, read as the default") << QString() << QString() << int(Store::Stored) << QStringLiteral("b;a");
    }
    void theRunsStore()
    {
        QFETCH(QString, before);
        QFETCH(QString, meanwhile);
        QFETCH(int, outcome);
        QFETCH(QString, stored);
        fake::RegistrySession wine;
        wine.SetString(kConfiguration, kList, before);
        context::Context context;
        prefs::OptimizerSettings settings;
        QString list;
        QCOMPARE(context.ReadForRun(settings, list), context::Context::RunRead::Read);
        if (meanwhile == QLatin1String("writer"))
            wine.SetString(kConfiguration, kList, QStringLiteral("c"));
        if (meanwhile == QLatin1String("game"))
            serverlist::SwapInForGame(list, QStringLiteral("a"));
        QCOMPARE(int(context.StoreRunResult(QStringLiteral("b;a"))), outcome);
        QCOMPARE(wine.Get(kConfiguration, kList)->text(), stored);
    }

    // At the close, a list another program stored since it was read stays
    // unless the player changed his and chooses his own.
    void theCloseOverANewerList_data()
    {
        QTest::addColumn<QString>("mine");
        QTest::addColumn<bool>("keepMine");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("stored");
        QTest::newRow("unchanged here") << QStringLiteral("a;b") << true << 0 << QStringLiteral("c");
        QTest::newRow("changed, the stored kept") << QStringLiteral("b;a") << false << 1 << QStringLiteral("c");
        QTest::newRow("changed, mine kept") << QStringLiteral("b;a") << true << 1 << QStringLiteral("b;a");
    }
    void theCloseOverANewerList()
    {
        QFETCH(QString, mine);
        QFETCH(bool, keepMine);
        QFETCH(int, asked);
        QFETCH(QString, stored);
        fake::RegistrySession wine;
        wine.SetString(kConfiguration, kList, QStringLiteral("a;b"));
        context::Context context;
        QCOMPARE(context.ReadList(), QStringLiteral("a;b"));
        wine.SetString(kConfiguration, kList, QStringLiteral("c"));
        QStringList questions;
        context.StoreWhatWasRead(mine, {}, [&](const QString& newer, const QString& ours) {
            questions << newer + QLatin1String(" or ") + ours;
            return keepMine;
        });
        QCOMPARE(questions, asked ? QStringList{QStringLiteral("c or ") + mine} : QStringList());
        QCOMPARE(wine.Get(kConfiguration, kList)->text(), stored);
        QVERIFY(!wine.Get(kOwn, QStringLiteral("TimeOut"))); // no setting was read or set
    }

    // A switch whose store stored the list and then failed at the settings
    // switches nothing; the list stored there is ours, so the close asks
    // nothing about "another program".
    void aHalfFailedStoreKeepsOurList()
    {
        fake::RegistrySession wine;
        wine.SetString(kConfiguration, kList, QStringLiteral("a;b"));
        context::Context context;
        prefs::StoredOptions options;
        context.LoadOptions(options);
        QCOMPARE(context.ReadList(), QStringLiteral("a;b"));
        wine.Refuse = [](const fake::RegistrySession::Batch& b) {
            return std::any_of(b.ops.begin(), b.ops.end(), [](const auto& op) { return op.name == QLatin1String("TimeOut"); });
        };
        QStringList questions;
        const auto keepMine = [&](const QString& newer, const QString& ours) {
            questions << newer + QLatin1String(" or ") + ours;
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException,
                                 context.StoreWhatWasRead(QStringLiteral("b;a"), options, keepMine));
        QCOMPARE(wine.Get(kConfiguration, kList)->text(), QStringLiteral("b;a"));
        wine.Refuse = nullptr;
        context.StoreWhatWasRead(QStringLiteral("b;a"), options, keepMine);
        QCOMPARE(questions, QStringList());
        QCOMPARE(wine.Get(kConfiguration, kList)->text(), QStringLiteral("b;a"));
    }

    // After a switch nothing of the old prefix is known: nothing read there
    // is stored into the new one, list or settings.
    void aSwitchForgetsWhatWasRead()
    {
        context::Context context;
        prefs::StoredOptions options;
        context.LoadOptions(options);
        QCOMPARE(context.ReadList(), serverlist::kDefaultServer);
        QVERIFY(context.ListKnown() && context.AnySettingKnown());
        const testutil::TestPrefix other(testutil::win64Header());
        context.SwitchPrefix(other.location().prefix, QString());
        QVERIFY(!context.ListKnown() && !context.AnySettingKnown());
        context.StoreWhatWasRead(QStringLiteral("old;list"), options,
                                 [](const QString&, const QString&) { return true; });
        QCOMPARE(other.machine(), testutil::win64Header());
        QCOMPARE(context.Prefix().prefix, other.location().prefix);
    }

    // Nor what Cancel went back to: a setting the player saved in the old
    // prefix (where the read had failed) is not his in the new one, whose
    // read fails too.
    void aSwitchForgetsWhatWasSaved()
    {
        context::Context context;
        prefs::StoredOptions options;
        context.SettingChanged(0);
        options.TimeOut = 5000;
        context.SaveOptions(options);
        const QByteArray unreadable = testutil::win64Header()
                                      + "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n"
                                        "\"TimeOut\"=\"not a number\"\n";
        const testutil::TestPrefix other(unreadable);
        context.SwitchPrefix(other.location().prefix, QString());
        prefs::StoredOptions read;
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, context.LoadOptions(read));
        if (const std::optional<prefs::StoredOptions> back = context.RevertOptions())
            read = *back;
        context.StoreWhatWasRead(QString(), read, [](const QString&, const QString&) { return true; });
        QCOMPARE(other.machine(), unreadable);
    }

    // Cancel reads the settings again where the last save stored them all;
    // where some could not be read, it gives back what was saved and what
    // the player set since is no longer his to store.
    void revertGoesBackToTheSave()
    {
        context::Context context;
        prefs::StoredOptions options;
        context.LoadOptions(options);
        context.SaveOptions(options);
        QVERIFY(!context.RevertOptions());

        context::Context partial;
        partial.SettingChanged(0);
        options.TimeOut = 5000;
        partial.SaveOptions(options);
        partial.SettingChanged(1);
        const std::optional<prefs::StoredOptions> saved = partial.RevertOptions();
        QVERIFY(saved);
        QCOMPARE(saved->TimeOut, 5000);
        // Only the first setting is his again: a save writes TimeOut alone.
        fake::RegistrySession wine;
        partial.SaveOptions(*saved);
        QStringList written;
        for (const fake::RegistrySession::Batch& b : wine.Batches)
            for (const platform::reg::ScriptOp& op : b.ops)
                if (op.kind == platform::reg::ScriptOp::SetValue)
                    written << op.name;
        QCOMPARE(written, QStringList{QStringLiteral("TimeOut")});
    }

private:
    std::unique_ptr<testutil::TestPrefix> prefix;
};

QTEST_GUILESS_MAIN(TestContext)
#include "tst_context.moc"
