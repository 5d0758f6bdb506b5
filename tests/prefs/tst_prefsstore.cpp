// The preferences under the program's own key and the games' own entries:
// defaults on a first run, what a save leaves for the next load, values of
// the wrong type, and where each game's executable is found.
#include "platform/registry/Registry.h"
#include "prefs/GameDiscovery.h"
#include "prefs/PreferencesStore.h"
#include "tests/common/FakeRegistrySession.h"
#include "tests/common/TestPrefix.h"

#include <QTest>

#include <algorithm>

namespace {

// A win64 prefix whose system.reg holds `sections`, in use while it lives.
struct Prefix : testutil::TestPrefix {
    // The base class gets the win64 header and the sections joined, so a test's registry holds
    // just what its own text spells out. With no argument it is the header alone, which is what a
    // first run meets.
    explicit Prefix(const QByteArray& sections = {}) : TestPrefix(testutil::win64Header() + sections)
    {
        useAsEnvironment();
    }
    QByteArray systemReg() const { return machine(); }
};

// Keys and values are written as the file escapes them: four backslashes in the source are two in
// the file and one in the registry. The key goes below Wow6432Node, where a 64-bit prefix keeps
// the software keys of 32-bit programs. `values` must end its own last line.
QByteArray section(const QByteArray& key, const QByteArray& values)
{
    return "\n[Software\\\\Wow6432Node\\\\" + key + "] 1700000000\n" + values;
}

QByteArray options(const QByteArray& values) { return section("Tarnwick\\\\BNetFerrolan", values); }

} // namespace

// Tests share no state through this class: each builds its own Prefix, and those that need a
// running server add a fake session after it.
class TestPrefsStore : public QObject {
    Q_OBJECT
private slots:
    // Loading from a prefix without the program's key must fill the struct and also create that
    // key, so the load is not a pure read here.
    void firstRunTakesDefaultsAndCreatesTheKey()
    {
        Prefix prefix;
        prefs::StoredOptions o;
        // Values that are not the defaults go in first. Had the load left absent values alone, 7
        // and "stale" would still be there instead of 2000 and an empty path.
        o.TimeOut = 7;
        o.SCPath = QStringLiteral("stale");
        prefs::LoadOptions(o);
        QCOMPARE(o.TimeOut, 2000);
        QCOMPARE(o.PingsToPerform, 3);
        QCOMPARE(o.RemoveTimeOuts, false);
        QCOMPARE(o.WindowHeight, 205);
        QCOMPARE(o.WindowWidth, 488);
        QCOMPARE(o.SCPath, QString());
        QVERIFY(!o.SCPresent && !o.DiabloPresent && !o.War2Present);
        // Both sides are in lower case because key names do not depend on case, and the file may
        // spell the key otherwise.
        QVERIFY2(prefix.systemReg().toLower().contains("[software\\\\wow6432node\\\\tarnwick\\\\bnetferrolan]"),
                 prefix.systemReg().constData());
    }

    // The round trip is checked in two halves, first the text of the file and then a fresh load,
    // so an error made the same way in saving and loading cannot cancel itself out.
    void savedValuesComeBackAsStored()
    {
        Prefix prefix;
        prefs::StoredOptions saved;
        saved.TimeOut = 500; // out of the user's range: the window's track bar clamps it, not the store
        saved.PingsToPerform = 25;
        saved.RemoveTimeOuts = true;
        saved.WindowHeight = 300;
        saved.WindowWidth = 600;
        saved.SCPath = QStringLiteral("C:\\Games\\StarCraft.exe");
        saved.DiabloPath = QStringLiteral("/nowhere/Diablo.exe");
        prefs::SaveOptions(saved);
        const QByteArray file = prefix.systemReg();
        // Numbers are stored as eight hex digits: 500 is 1f4, 25 is 19, 300 is 12c and 600 is 258.
        // A flag is a dword of 0 or 1, and an empty path is still written, as an empty string.
        for (const char* line : {"\"TimeOut\"=dword:000001f4", "\"PingsToPerform\"=dword:00000019",
                                 "\"RemoveTimeOuts\"=dword:00000001", "\"WindowHeight\"=dword:0000012c",
                                 "\"WindowWidth\"=dword:00000258",
                                 "\"SCPath\"=\"C:\\\\Games\\\\StarCraft.exe\"", "\"War2Path\"=\"\""})
            QVERIFY2(file.contains(line), line);
        prefs::StoredOptions loaded;
        prefs::LoadOptions(loaded);
        QCOMPARE(loaded.TimeOut, 500);
        QCOMPARE(loaded.PingsToPerform, 25);
        QCOMPARE(loaded.RemoveTimeOuts, true);
        QCOMPARE(loaded.WindowHeight, 300);
        QCOMPARE(loaded.WindowWidth, 600);
        QCOMPARE(loaded.SCPath, saved.SCPath);
        QCOMPARE(loaded.DiabloPath, saved.DiabloPath);
        QCOMPARE(loaded.War2Path, QString()); // stored empty: asks discovery, which finds nothing
    }

    // A stored 2 loads as true and goes back as 1, so saving brings a flag to its plain form.
    void anyNonZeroIsTrue()
    {
        Prefix prefix(options("\"RemoveTimeOuts\"=dword:00000002\n"));
        prefs::StoredOptions o;
        prefs::LoadOptions(o);
        QVERIFY(o.RemoveTimeOuts);
        prefs::SaveOptions(o);
        QVERIFY(prefix.systemReg().contains("\"RemoveTimeOuts\"=dword:00000001"));
    }

    void emptyPathAsksTheGame()
    {
        // Archives would lead to C:\Diablo\Diablo.exe, while the program's own key names
        // D:\Mine\Diablo.exe. The two differ so that the result shows which source was used; for
        // StarCraft the program's own entry is empty and the game's key has to answer.
        Prefix prefix(options("\"SCPath\"=\"\"\n\"DiabloPath\"=\"D:\\\\Mine\\\\Diablo.exe\"\n")
                      + section("Blizzard Entertainment\\\\Starcraft", "\"Program\"=\"C:\\\\SC\\\\StarCraft.exe\"\n")
                      + section("Blizzard Entertainment\\\\Archives", "\"DiabloInstall\"=\"C:\\\\Diablo\\\\\"\n"));
        prefs::StoredOptions o;
        prefs::LoadOptions(o);
        QCOMPARE(o.SCPath, QStringLiteral("C:\\SC\\StarCraft.exe"));
        QCOMPARE(o.DiabloPath, QStringLiteral("D:\\Mine\\Diablo.exe")); // a stored path wins
    }

    void wrongTypeEndsTheLoadAtThatValue()
    {
        // The bad value stands between two good ones. bb8 is 3000 and is read; 190 is 400 and
        // perfectly valid, but it comes after the string in reading order, so WindowHeight must
        // stay at 111.
        Prefix prefix(options("\"TimeOut\"=dword:00000bb8\n\"PingsToPerform\"=\"5\"\n\"WindowHeight\"=dword:00000190\n"));
        prefs::StoredOptions o;
        o.PingsToPerform = 4;
        o.WindowHeight = 111;
        try {
            prefs::LoadOptions(o);
            QFAIL("a REG_SZ PingsToPerform was read as a number");
        } catch (const platform::ERegistryException& e) {
            // The message has to name the value, since that is what tells the user which entry
            // stopped the load.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("PingsToPerform")), e.what());
        }
        QCOMPARE(o.TimeOut, 3000);       // read before the fault
        QCOMPARE(o.PingsToPerform, 4);   // the rest as it was
        QCOMPARE(o.WindowHeight, 111);
    }

    // While a wineserver runs: a save is one batch of the eight values (then read back) in
    // the table's order, a load of an operation one read.
    void throughARunningServerASaveIsOneBatch()
    {
        Prefix prefix;
        fake::RegistrySession server;
        prefs::StoredOptions saved;
        saved.TimeOut = 4000;
        saved.SCPath = QStringLiteral("C:\\SC\\StarCraft.exe");
        prefs::SaveOptions(saved);
        // The first batch holds the writes and the second is the read back. More than two would
        // mean that values went to the server one at a time.
        QCOMPARE(server.Batches.size(), size_t(2));
        QVERIFY(server.Batches[1].read); // read back in the same operation
        QStringList names;
        for (const auto& op : server.Batches[0].ops)
            names << op.name;
        QCOMPARE(names, (QStringList{"TimeOut", "PingsToPerform", "RemoveTimeOuts", "WindowHeight", "WindowWidth",
                                     "SCPath", "DiabloPath", "War2Path"}));
        // Emptied so that the counts below belong to the load alone and not to the save before it.
        server.Batches.clear();
        prefs::StoredOptions loaded;
        {
            // The operation covers the keys that KeysRead lists, so the load inside it is answered
            // by a single read. The block ends it before the counts are checked.
            const platform::RegistryOperation operation(platform::RootKey::LocalMachine, prefs::KeysRead());
            prefs::LoadOptions(loaded);
        }
        QCOMPARE(server.Reads(), 1);
        QCOMPARE(server.Writes(), 0);
        QCOMPARE(loaded.TimeOut, 4000);
        QCOMPARE(loaded.SCPath, saved.SCPath);
        QCOMPARE(prefix.systemReg(), testutil::win64Header()); // the file is left to the server
    }

    // A batch that fails is made again value by value: those before the
    // failing one are stored, it is named, the rest stays as it was.
    void aFailingSaveKeepsWhatCameBefore_data()
    {
        // The count is the failing value's place in the table, from 0: TimeOut has none before it,
        // RemoveTimeOuts has TimeOut and PingsToPerform, and War2Path, the last of eight, has
        // seven.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("storedBefore");
        QTest::newRow("first") << "TimeOut" << 0;
        QTest::newRow("a flag") << "RemoveTimeOuts" << 2;
        QTest::newRow("last") << "War2Path" << 7;
    }
    void aFailingSaveKeepsWhatCameBefore()
    {
        QFETCH(QString, failing);
        QFETCH(int, storedBefore);
        Prefix prefix;
        fake::RegistrySession server;
        // A batch is refused if the failing name is anywhere in it. The full batch therefore fails
        // first, and in the second round only the single write of that value does.
        server.Refuse = [&](const fake::RegistrySession::Batch& b) {
            return std::any_of(b.ops.begin(), b.ops.end(), [&](const auto& op) { return op.name == failing; });
        };
        try {
            prefs::SaveOptions(prefs::StoredOptions());
            QFAIL("the refused value was not reported");
        } catch (const platform::ERegistryException& e) {
            // The name is looked for within its quotes, so that it is matched as a whole name and
            // not as part of other text.
            QVERIFY2(e.Message.contains(QLatin1Char('\'') + failing + QLatin1Char('\'')), e.what());
        }
        const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\BNetFerrolan");
        int index = 0;
        // The table gives both the names and their order. With RemoveTimeOuts failing, indexes 0
        // and 1 must be stored and 2 to 7 absent, which also shows that the save stopped at the
        // failure.
        for (const auto& value : prefs::kStoredValues) {
            const QString name = QString::fromLatin1(value.Name);
            QCOMPARE(server.Get(key, name).has_value(), index < storedBefore);
            ++index;
        }
    }

    // A read that Wine fails is the registry's error, never an absent value
    // that a default would then replace.
    void aFailingReadIsAnError()
    {
        Prefix prefix;
        fake::RegistrySession server;
        // Only reads are refused, so the exception can come from nothing but the reading.
        server.Refuse = [](const fake::RegistrySession::Batch& b) { return b.read; };
        prefs::StoredOptions o;
        o.TimeOut = 7;
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException, prefs::LoadOptions(o, true));
        // Still 7 and not the default 2000: the struct is untouched when the read fails.
        QCOMPARE(o.TimeOut, 7);
    }

    void discovery_data()
    {
        QTest::addColumn<QByteArray>("sections");
        QTest::addColumn<QString>("sc");
        QTest::addColumn<QString>("diablo");
        QTest::addColumn<QString>("war2");
        QTest::newRow("no games") << QByteArray() << "" << "" << "";
        // Warcraft II's entry unescapes to C:\\War2\\\Warcraft II BNE.exe, and its runs of two and
        // three backslashes are reduced to one. Diablo's entry is a folder, to which Diablo.exe is
        // added.
        QTest::newRow("installed")
            << section("Blizzard Entertainment\\\\Starcraft", "\"Program\"=\"C:\\\\SC\\\\StarCraft.exe\"\n")
                   + section("Blizzard Entertainment\\\\Archives", "\"DiabloInstall\"=\"C:\\\\Diablo\\\\\"\n")
                   + section("Blizzard Entertainment\\\\Warcraft II BNE",
                             "\"Program\"=\"C:\\\\\\\\War2\\\\\\\\\\\\Warcraft II BNE.exe\"\n")
            << "C:\\SC\\StarCraft.exe" << "C:\\Diablo\\Diablo.exe" << "C:\\War2\\Warcraft II BNE.exe";
        // The separator is put in when the folder lacks it; otherwise the result would be
        // C:\DiabloDiablo.exe.
        QTest::newRow("Diablo's folder without its final backslash")
            << section("Blizzard Entertainment\\\\Archives", "\"DiabloInstall\"=\"C:\\\\Diablo\"\n")
            << "" << "C:\\Diablo\\Diablo.exe" << "";
        // The value is looked for in the game's own key only, so the same name one level up finds
        // nothing.
        QTest::newRow("value above the game's key")
            << section("Blizzard Entertainment", "\"Program\"=\"C:\\\\SC\\\\StarCraft.exe\"\n") << "" << "" << "";
        // StarCraft's path is returned as stored, unlike Warcraft II's. An install folder that
        // exists but is empty gives the bare Diablo.exe with no backslash before it, whereas an
        // absent one gives an empty path.
        QTest::newRow("names in another case, StarCraft keeps doubled backslashes")
            << section("BLIZZARD ENTERTAINMENT\\\\STARCRAFT", "\"program\"=\"C:\\\\\\\\SC\\\\\\\\s.exe\"\n")
                   + section("blizzard entertainment\\\\archives", "\"diabloinstall\"=\"\"\n")
            << "C:\\\\SC\\\\s.exe" << "Diablo.exe" << "";
    }
    void discovery()
    {
        QFETCH(QByteArray, sections);
        QFETCH(QString, sc);
        QFETCH(QString, diablo);
        QFETCH(QString, war2);
        Prefix prefix(sections);
        // Kept to show that the three lookups leave no trace, not even an empty key for a game
        // that is not installed.
        const QByteArray before = prefix.systemReg();
        QCOMPARE(prefs::GetSCPathExe(), sc);
        QCOMPARE(prefs::GetDiabloPathExe(), diablo);
        QCOMPARE(prefs::GetWar2bnePathExe(), war2);
        QCOMPARE(prefix.systemReg(), before); // read only
    }

    void backslashRuns_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("none") << "abc" << "abc";
        QTest::newRow("single kept") << "C:\\a\\b" << "C:\\a\\b";
        // The source doubles the backslashes: the input is C:\\a\\\b with runs of two and three,
        // and either run becomes one.
        QTest::newRow("pairs and triples") << "C:\\\\a\\\\\\b" << "C:\\a\\b";
        // The start of the text is no exception: \\server\share comes out as \server\share.
        QTest::newRow("leading pair") << "\\\\server\\share" << "\\server\\share";
        QTest::newRow("only backslashes") << "\\\\\\\\" << "\\";
    }
    void backslashRuns()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(prefs::ReduceBackslashes(in), out);
    }
};

// The guiless main makes a QCoreApplication, enough for these tests, which open no window and so
// need no display.
QTEST_GUILESS_MAIN(TestPrefsStore)
#include "tst_prefsstore.moc"
