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

using platform::PrefixSource;
using platform::RegistryLocation;

// Checks which Wine prefix and Wine program are chosen from the option, the environment, the
// remembered file and the home folder, and how the remembered choice is written and read back.
// initTestCase points HOME and the XDG folders into a temporary folder and makes four prefixes
// there. Three of the four tests set their sources and call RegistryLocation::forget before they
// ask for the location; the last switches it through RegistryLocation::use. Option, environment
// and remembered file belong to the whole process, so cleanup resets them after each test.
Q_DECLARE_METATYPE(PrefixSource)

namespace {

// In these tests a folder counts as a prefix once it holds a system.reg, and the header line is
// enough content. The file is closed when reg leaves its scope, so it is complete on return.
void makePrefix(const QString& dir)
{
    QVERIFY(QDir().mkpath(dir));
    QFile reg(dir + QStringLiteral("/system.reg"));
    QVERIFY(reg.open(QIODevice::WriteOnly));
    reg.write("WINE REGISTRY Version 2\n");
}

// A null string removes the variable, while an empty string that is not null would set it to
// nothing. path() returns null for an empty table cell, which is how a row leaves WINEPREFIX
// unset.
void setOrUnset(const char* name, const QString& value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

} // namespace

class TestPrefixChoice : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The canonical form of dir_. Prefixes are compared as strings below, so a symbolic link in
    // the temporary folder's path could otherwise make one folder look like two.
    QString home_;

    QString path(const QString& relative) const { return relative.isEmpty() ? QString() : home_ + u'/' + relative; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        home_ = QFileInfo(dir_.path()).canonicalFilePath();
        qputenv("HOME", QFile::encodeName(home_));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_ + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_ + QStringLiteral("/.local/share")));
        // $WINE wins over the program remembered with a prefix, so a value inherited from the
        // shell that starts the tests would upset the wineProgram comparisons.
        qunsetenv("WINE");
        for (const char* p : {"opt", "env", "Games/starcraft", ".wine"})
            makePrefix(home_ + u'/' + QLatin1String(p));
    }

    void cleanup()
    {
        RegistryLocation::setPrefixOption({});
        qunsetenv("WINEPREFIX");
        QFile::remove(platform::rememberedPrefixFile());
        // Undoes the rename of the "own file" row. For the other rows there is no .wine.away and
        // the call simply fails, so its result is not looked at.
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
        // Reading down, the strongest source is taken away while weaker ones stay in place, so a
        // row shows that its source wins and not merely that it is found.
        QTest::newRow("--prefix") << "opt" << "env" << "Games/starcraft" << true << PrefixSource::Option << "opt" << false;
        QTest::newRow("WINEPREFIX") << "" << "env" << "Games/starcraft" << true << PrefixSource::Environment << "env" << false;
        QTest::newRow("remembered") << "" << "" << "Games/starcraft" << true << PrefixSource::Remembered
                                    << "Games/starcraft" << false;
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
        // The choice is also remembered in rows where a stronger source wins. The last comparison
        // can then tell that /opt/wine-x/bin/wine is not used with a prefix it was not given for.
        if (!remembered.isEmpty())
            platform::launchers::rememberPrefix({path(remembered), QStringLiteral("/opt/wine-x/bin/wine")});
        // Renamed and not deleted, so that cleanup can bring the prefix back for the next test.
        if (!homeWine)
            QVERIFY(QDir(home_).rename(QStringLiteral(".wine"), QStringLiteral(".wine.away")));
        RegistryLocation::forget();
        const RegistryLocation loc = RegistryLocation::current();
        QCOMPARE(loc.source, source);
        QCOMPARE(loc.prefix, path(prefix));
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

    // The same prefix named by WINEPREFIX keeps the Wine program the player
    // gave it; $WINE wins over both.
    void wineOfTheRememberedPrefix()
    {
        platform::launchers::rememberPrefix({path(QStringLiteral("Games/starcraft")), QStringLiteral("/opt/w/bin/wine")});
        // The detour through ".." and the slash at the end name the same folder in other
        // characters, so a match cannot come from comparing the two strings as they were given.
        setOrUnset("WINEPREFIX", path(QStringLiteral("Games/../Games/starcraft/")));
        RegistryLocation::forget();
        QCOMPARE(platform::wineProgram(), QStringLiteral("/opt/w/bin/wine"));
        // No forget() follows, so the variable must be taken into account at the next call of
        // wineProgram.
        qputenv("WINE", "/usr/bin/wine-other");
        QCOMPARE(platform::wineProgram(), QStringLiteral("/usr/bin/wine-other"));
        qunsetenv("WINE");
    }

    // A file that names no prefix is an error naming the file, not "none".
    void rememberedFileWithoutPrefix()
    {
        // The file is written by hand, since this content is what the test is about, and so its
        // folder has to be made by hand too.
        QVERIFY(QDir().mkpath(QFileInfo(platform::rememberedPrefixFile()).absolutePath()));
        QFile f(platform::rememberedPrefixFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("wine=/usr/bin/wine\n");
        f.close();
        RegistryLocation::forget();
        const RegistryLocation loc = RegistryLocation::current();
        QCOMPARE(loc.source, PrefixSource::Remembered);
        QVERIFY2(loc.refusal.contains(platform::rememberedPrefixFile()), qPrintable(loc.refusal));
    }

    // Written whole, in place of the old one, with any name a folder may
    // have; the window's switch within the process wins over everything.
    void rememberAndSwitch()
    {
        // A space, a letter outside ASCII, # and = are characters that could be taken for a
        // separator or a comment in a file of name=value lines.
        const QString odd = home_ + QStringLiteral("/Jeux é #1=2");
        makePrefix(odd);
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

        // A line break would end the value early in a file with one setting per line, so it must
        // be refused by an exception. The read after it shows that the refused call left the
        // earlier choice as it was.
        QVERIFY_THROWS_EXCEPTION(platform::ERegistryException,
                                 platform::launchers::rememberPrefix({home_ + QStringLiteral("/a\nb"), QString()}));
        QCOMPARE(platform::readRememberedPrefix(&error)->prefix, odd);

        // WINEPREFIX names another valid prefix, "env", so "opt" can come out below only through
        // the switch.
        qputenv("WINEPREFIX", QFile::encodeName(path(QStringLiteral("env"))));
        RegistryLocation::use(path(QStringLiteral("opt")), QStringLiteral("/opt/w/bin/wine"));
        QCOMPARE(RegistryLocation::current().prefix, path(QStringLiteral("opt")));
        QCOMPARE(RegistryLocation::current().source, PrefixSource::Chosen);
        QCOMPARE(platform::wineProgram(), QStringLiteral("/opt/w/bin/wine"));
    }
};

QTEST_GUILESS_MAIN(TestPrefixChoice)
#include "tst_prefixchoice.moc"
