// Which prefix the program uses, from each source in its order, and the
// remembered choice's file.
#include "platform/launchers/PrefixChoice.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::PrefixSource;
using platform::RegistryLocation;

// QTest::addColumn and QFETCH pass column values through Qt's meta-type system, so PrefixSource is
// declared to it. The macro specialises a Qt template and has to stand outside any namespace,
// ahead of the first column that uses the type.
Q_DECLARE_METATYPE(PrefixSource)

namespace {

// Makes a folder that counts as a prefix in these tests: a system.reg holding just the header line
// is enough. A QVERIFY that fails in here returns from this helper alone; the failure is recorded
// but the caller runs on.
void makePrefix(const QString& dir)
{
    QVERIFY(QDir().mkpath(dir));
    QFile reg(dir + QStringLiteral("/system.reg"));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write("WINE REGISTRY Version 2\n");
}

// A null value removes the variable, while an empty but non-null one would set it to an empty
// string. Paired with path(), an empty table cell therefore means the variable is not there at
// all.
void setOrUnset(const char* name, const QString& value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

} // namespace

// Each test sets up some of the sources (option, environment variables, remembered file, ~/.wine),
// calls RegistryLocation::forget() so the choice is made afresh, then checks what current() and
// wineProgram() answer. The sources are state of the whole process or files under one temporary
// home shared by all the tests, so cleanup() has to undo what a test sets, or the test must do so
// itself.
class TestPrefixChoice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString home_;

    // Turns a table cell into a path under the temporary home: "env" gives home_/env, and "" gives
    // a null string, not home_ with a slash. setOrUnset() relies on that null, and it compares
    // equal to an empty loc.prefix.
    QString path(const QString& relative) const { return relative.isEmpty() ? QString() : home_ + u'/' + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The temporary folder may be reached through a symbolic link. Resolving it once here
        // means the expected paths are built on the real location. canonicalFilePath() gives an
        // empty string for a path that does not exist, hence the isValid() check first.
        home_ = QFileInfo(dir_.path()).canonicalFilePath();
        // The home, configuration and data folders all move into the temporary folder before the
        // first call into the platform code, so the tests neither read nor change the settings of
        // whoever runs them.
        qputenv("HOME", QFile::encodeName(home_));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_ + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_ + QStringLiteral("/.local/share")));
        // A $WINE inherited from the shell would win over every program name these tests expect.
        qunsetenv("WINE");
        // For steam/1 the registry lies in pfx and not in steam/1 itself, which the Proton rows
        // need. Games/gone, Games/none and steam/2 are named in the tables but left out here;
        // their rows depend on them having no registry.
        for (const char* p : {"opt", "env", "Games/starcraft", ".wine", "steam/1/pfx"})
            makePrefix(home_ + u'/' + QLatin1String(p));
    }

    // QtTest runs this after each data row, also after one that failed, so a row cannot pass its
    // sources on to the next.
    void cleanup()
    {
        RegistryLocation::setPrefixOption({});
        qunsetenv("WINEPREFIX");
        qunsetenv("STEAM_COMPAT_DATA_PATH");
        QFile::remove(platform::rememberedPrefixFile());
        // Brings ~/.wine back after a row that moved it away. In the other rows there is no
        // .wine.away, and the rename just returns false.
        QDir(home_).rename(QStringLiteral(".wine.away"), QStringLiteral(".wine"));
        RegistryLocation::forget();
    }

    // Each source wins over all those after it; a gone remembered prefix is
    // refused by name, never passed over for ~/.wine.
    void precedence_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("homeWine");
        QTest::addColumn<PrefixSource>("source");
        QTest::addColumn<QString>("prefix"); // empty: our own file
        QTest::addColumn<bool>("refused");
        // All four sources are present here, and the following rows take the leading one away in
        // turn. Cells are relative to home_ and go through path() when used.
        QTest::newRow("--prefix") << "opt" << "env" << "Games/starcraft" << true << PrefixSource::Option << "opt" << false;
        QTest::newRow("WINEPREFIX") << "" << "env" << "Games/starcraft" << true << PrefixSource::Environment << "env" << false;
        QTest::newRow("remembered") << "" << "" << "Games/starcraft" << true << PrefixSource::Remembered
                                    << "Games/starcraft" << false;
        // Games/gone does not exist while ~/.wine does, so falling through to the next source
        // would show up as a wrong source and a wrong prefix.
        QTest::newRow("remembered, gone") << "" << "" << "Games/gone" << true << PrefixSource::Remembered << "Games/gone"
                                          << true;
        QTest::newRow("~/.wine") << "" << "" << "" << true << PrefixSource::HomeWine << ".wine" << false;
        QTest::newRow("own file") << "" << "" << "" << false << PrefixSource::OwnFile << "" << false;
    }
    void precedence()
    {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(QString, remembered);
        QFETCH(bool, homeWine);
        QFETCH(PrefixSource, source);
        QFETCH(QString, prefix);
        QFETCH(bool, refused);
        RegistryLocation::setPrefixOption(path(option));
        setOrUnset("WINEPREFIX", path(environment));
        // The program's path need not exist to be handed back. In the "remembered" row
        // wineProgram() must return it; in the "WINEPREFIX" row the same file is written, but the
        // prefix in use is env, so the answer is plain "wine".
        if (!remembered.isEmpty())
            platform::launchers::rememberPrefix({path(remembered), QStringLiteral("/opt/wine-x/bin/wine")});
        if (!homeWine)
            QVERIFY(QDir(home_).rename(QStringLiteral(".wine"), QStringLiteral(".wine.away")));
        // Must follow the changes above and precede current(), or an answer worked out from
        // earlier sources could be returned.
        RegistryLocation::forget();
        const RegistryLocation loc = RegistryLocation::current();
        QCOMPARE(loc.source, source);
        QCOMPARE(loc.prefix, path(prefix));
        // A refused location still carries its source, prefix and machineFile, so the other
        // comparisons hold for refused rows too.
        QCOMPARE(!loc.refusal.isEmpty(), refused);
        if (refused)
            QVERIFY2(loc.refusal.contains(path(prefix)), qPrintable(loc.refusal));
        if (prefix.isEmpty())
            QCOMPARE(loc.machineFile, home_ + QStringLiteral("/.local/share/ferrolan/system.reg"));
        else
            QCOMPARE(loc.machineFile, path(prefix) + QStringLiteral("/system.reg"));
        // The Wine program given with the remembered prefix goes with that
        // prefix only.
        QCOMPARE(platform::wineProgram(), prefix == remembered && !prefix.isEmpty() ? QStringLiteral("/opt/wine-x/bin/wine")
                                                                                    : QStringLiteral("wine"));
    }

    // Steam's variable names the game being launched: it wins over the one
    // prefix chosen in the window, never over --prefix or a WINEPREFIX that
    // holds a registry. A folder holding the prefix in pfx/ (Proton's layout,
    // Heroic's Proton without umu) means that pfx, and says so.
    void steamAndProton_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("steam"); // STEAM_COMPAT_DATA_PATH
        QTest::addColumn<PrefixSource>("source");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("note"); // a word the note holds; empty: no note
        QTest::newRow("Steam's variable over the remembered choice")
            << "" << "" << "steam/1" << PrefixSource::SteamCompat << "steam/1/pfx" << false << "STEAM_COMPAT_DATA_PATH";
        // steam/2 is not on disk, yet the expected prefix is steam/2/pfx: pfx is added to Steam's
        // folder without having to be found there.
        QTest::newRow("Steam's game before its first start: refused, not another's")
            << "" << "" << "steam/2" << PrefixSource::SteamCompat << "steam/2/pfx" << true << "STEAM_COMPAT_DATA_PATH";
        QTest::newRow("a WINEPREFIX with a registry over Steam's")
            << "" << "env" << "steam/1" << PrefixSource::Environment << "env" << false << "";
        // Games/none holds no system.reg, neither directly nor in a pfx folder. The note has to
        // mention WINEPREFIX, so that the player learns the variable was set aside.
        QTest::newRow("a WINEPREFIX without one gives way to Steam's")
            << "" << "Games/none" << "steam/1" << PrefixSource::SteamCompat << "steam/1/pfx" << false
            << "WINEPREFIX";
        // steam/1 has no system.reg of its own, but steam/1/pfx has. WINEPREFIX therefore counts
        // as holding a registry and stays the source, although Steam's variable leads to the same
        // folder.
        QTest::newRow("Heroic's Proton: WINEPREFIX is the folder above pfx")
            << "" << "steam/1" << "steam/1" << PrefixSource::Environment << "steam/1/pfx" << false << "Proton";
        QTest::newRow("--prefix in Proton's layout") << "steam/1" << "" << "" << PrefixSource::Option << "steam/1/pfx"
                                                     << false << "Proton";
        QTest::newRow("--prefix over Steam's") << "opt" << "" << "steam/1" << PrefixSource::Option << "opt" << false
                                               << "";
    }
    void steamAndProton()
    {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(QString, steam);
        QFETCH(PrefixSource, source);
        QFETCH(QString, prefix);
        QFETCH(bool, refused);
        QFETCH(QString, note);
        // Written for every row, so a row where Steam's variable was overlooked would end at
        // Games/starcraft and fail. The null second value gives no Wine program.
        platform::launchers::rememberPrefix({path(QStringLiteral("Games/starcraft")), QString()});
        RegistryLocation::setPrefixOption(path(option));
        setOrUnset("WINEPREFIX", path(environment));
        setOrUnset("STEAM_COMPAT_DATA_PATH", path(steam));
        RegistryLocation::forget();
        const RegistryLocation loc = RegistryLocation::current();
        QCOMPARE(loc.source, source);
        QCOMPARE(loc.prefix, path(prefix));
        QCOMPARE(!loc.refusal.isEmpty(), refused);
        // Needed beside the contains() check at the end: every string contains the empty string,
        // so for rows with no note that check alone would pass whatever the note said.
        QCOMPARE(loc.note.isEmpty(), note.isEmpty());
        // Steam's prefix not made yet: no advice to make one with wineboot.
        if (refused)
            QVERIFY2(!loc.refusal.contains(QLatin1String("wineboot")), qPrintable(loc.refusal));
        QVERIFY2(loc.note.contains(note), qPrintable(loc.note));
    }

    // prefix.conf is read without blocking and only as a small regular file;
    // a line may end in CRLF.
    void rememberedFileKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prefix"); // empty: refused
        QTest::addColumn<QString>("error");  // what the refusal says
        QTest::newRow("CRLF") << "crlf" << "Games/starcraft" << "";
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
        // blocking open would hang the test instead of failing it.
        QTest::newRow("a FIFO") << "fifo" << "" << "FIFO";
        QTest::newRow("huge") << "huge" << "" << "larger than 64 KiB";
        QTest::newRow("a loop of links") << "loop" << "" << "loop";
    }
    void rememberedFileKinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prefix);
        QFETCH(QString, error);
        const QString file = platform::rememberedPrefixFile();
        // The file is made by hand here and not through rememberPrefix(), so its folder may not
        // exist yet.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        if (kind == QLatin1String("crlf")) {
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Were the carriage return kept, it would become the last character of both values and
            // the exact comparisons below would fail. The line starting with # has to be skipped.
            f.write("# kept\r\nprefix=" + path(prefix).toUtf8() + "\r\nwine=/usr/bin/wine\r\n");
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
        } else if (kind == QLatin1String("huge")) {
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 300 MiB is far above the 64 KiB limit. Resizing sets the length without writing
            // data, which on most file systems takes up hardly any disk space.
            QVERIFY(f.resize(300LL * 1024 * 1024));
        } else {
            // The link's target is its own path, so following it never reaches a file.
            QVERIFY(QFile::link(file, file));
        }
        // Flushes the written text before it is read back. For the FIFO and the link f was not
        // opened, and closing it does nothing.
        f.close();
        QString why;
        const auto read = platform::readRememberedPrefix(&why);
        QCOMPARE(read.has_value(), !prefix.isEmpty());
        if (read) {
            QCOMPARE(read->prefix, path(prefix));
            QCOMPARE(read->wine, QStringLiteral("/usr/bin/wine"));
        } else {
            QVERIFY2(why.contains(error) && why.contains(file), qPrintable(why));
        }
    }

    // The prefix in use gets its launcher's Wine only where that build is on
    // this machine: a Lutris build not downloaded leaves `wine`, never a path
    // that does not exist.
    void launcherWineOfThePrefixInUse_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("wine");
        // A value starting with a slash is completed with home_ when compared; the plain name
        // "wine" is compared as it stands.
        QTest::newRow("the build is there") << true << "/.local/share/lutris/runners/wine/lutris-7.2/bin/wine";
        QTest::newRow("the build is not") << false << "wine";
    }
    void launcherWineOfThePrefixInUse()
    {
        QFETCH(bool, installed);
        QFETCH(QString, wine);
        const QString game = home_ + QStringLiteral("/.local/share/lutris/games/starcraft-1.yml");
        const QString build = home_ + QStringLiteral("/.local/share/lutris/runners/wine/lutris-7.2/bin/wine");
        QVERIFY(QDir().mkpath(QFileInfo(game).absolutePath()));
        QFile f(game);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The version is the name of a folder under runners/wine, which is how this entry leads to
        // the path in build.
        f.write("game:\n  prefix: " + path(QStringLiteral("Games/starcraft")).toUtf8() + "\nwine:\n  version: lutris-7.2\n");
        f.close();
        // The row before may have left the build on disk, since cleanup() does not remove it.
        QFile::remove(build);
        if (installed) {
            QVERIFY(QDir().mkpath(QFileInfo(build).absolutePath()));
            QFile b(build);
            // An empty file with no execute permission is enough to count as an installed build
            // here.
            QVERIFY(b.open(QIODevice::WriteOnly));
        }
        setOrUnset("WINEPREFIX", path(QStringLiteral("Games/starcraft")));
        RegistryLocation::forget();
        // Runs after forget(), so that the launcher's program is matched with the prefix
        // WINEPREFIX names now.
        const platform::launchers::PrefixSearch search = platform::launchers::useLauncherWine();
        const platform::launchers::FoundPrefix* found =
            platform::launchers::foundFor(search, path(QStringLiteral("Games/starcraft")));
        QVERIFY(found);
        QCOMPARE(found->wineMissing, installed ? QString() : QStringLiteral("lutris-7.2"));
        QCOMPARE(platform::wineProgram(), wine.startsWith(u'/') ? home_ + wine : wine);
        // cleanup() knows nothing of this game file; left behind, it could give Games/starcraft a
        // launcher in later tests.
        QFile::remove(game);
    }

    // The same prefix named by WINEPREFIX keeps the Wine program the player
    // gave it; $WINE wins over both.
    void wineOfTheRememberedPrefix()
    {
        platform::launchers::rememberPrefix({path(QStringLiteral("Games/starcraft")), QStringLiteral("/opt/w/bin/wine")});
        // Same folder, spelled with a ".." step and a trailing slash. A plain comparison of
        // strings with the remembered path would miss the match and lose the program.
        setOrUnset("WINEPREFIX", path(QStringLiteral("Games/../Games/starcraft/")));
        RegistryLocation::forget();
        QCOMPARE(platform::wineProgram(), QStringLiteral("/opt/w/bin/wine"));
        // No forget() follows: $WINE has to take effect on the next call. It is unset by hand
        // below because cleanup() leaves it alone.
        qputenv("WINE", "/usr/bin/wine-other");
        QCOMPARE(platform::wineProgram(), QStringLiteral("/usr/bin/wine-other"));
        qunsetenv("WINE");
    }

    // A file that names no prefix is an error naming the file, not "none".
    void rememberedFileWithoutPrefix()
    {
        QVERIFY(QDir().mkpath(QFileInfo(platform::rememberedPrefixFile()).absolutePath()));
        QFile f(platform::rememberedPrefixFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("wine=/usr/bin/wine\n");
        f.close();
        RegistryLocation::forget();
        const RegistryLocation loc = RegistryLocation::current();
        // ~/.wine exists in this test, so the source shows that a remembered file which cannot be
        // used stops the search and is not skipped.
        QCOMPARE(loc.source, PrefixSource::Remembered);
        QVERIFY2(loc.refusal.contains(platform::rememberedPrefixFile()), qPrintable(loc.refusal));
    }

    // Written whole, in place of the old one, with any name a folder may
    // have; the window's switch within the process wins over everything.
    void rememberAndSwitch()
    {
        // # also starts a comment line and = parts key from value in the file. Read back whole,
        // "prefix=.../Jeux é #1=2" must be split at its first = and not cut at the #.
        const QString odd = home_ + QStringLiteral("/Jeux é #1=2");
        makePrefix(odd);
        // The first call leaves a file in place, so the second one tests replacing it and not just
        // creating it.
        platform::launchers::rememberPrefix({path(QStringLiteral("Games/starcraft")), QString()});
        platform::launchers::rememberPrefix({odd, QStringLiteral("/opt/wine #2/bin/wine")});
        QString error;
        const auto read = platform::readRememberedPrefix(&error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->prefix, odd);
        QCOMPARE(read->wine, QStringLiteral("/opt/wine #2/bin/wine"));
        const QStringList left = QDir(QFileInfo(platform::rememberedPrefixFile()).absolutePath())
                                     .entryList(QDir::Files | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{QStringLiteral("prefix.conf")}); // no temporary file left

        // The file holds one value a line, so a line break in a folder name would spill into a
        // line of its own. The call must throw before the old file is touched, which the next read
        // confirms.
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException,
                                 platform::launchers::rememberPrefix({home_ + QStringLiteral("/a\nb"), QString()}));
        QCOMPARE(platform::readRememberedPrefix(&error)->prefix, odd);

        // WINEPREFIX is set as a rival, and no forget() comes between use() and current(): the
        // switch has to hold at once, for the prefix and the program alike.
        qputenv("WINEPREFIX", QFile::encodeName(path(QStringLiteral("env"))));
        RegistryLocation::use(path(QStringLiteral("opt")), QStringLiteral("/opt/w/bin/wine"));
        QCOMPARE(RegistryLocation::current().prefix, path(QStringLiteral("opt")));
        QCOMPARE(RegistryLocation::current().source, PrefixSource::Chosen);
        QCOMPARE(platform::wineProgram(), QStringLiteral("/opt/w/bin/wine"));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed, and runs the private slots
// in the order declared. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestPrefixChoice)
#include "tst_prefixchoice.moc"
