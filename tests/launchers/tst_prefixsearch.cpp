// The prefixes found in a home folder written from tests/launchers/home, where
// each launcher's files are laid out as that launcher writes them.
#include "platform/launchers/PrefixSearch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using platform::launchers::FoundPrefix;
using platform::launchers::Launcher;
using platform::launchers::PrefixSearch;
using platform::launchers::findPrefixes;

// Builds a home folder from the fixture, searches it for Wine prefixes and compares the result
// with tables. initTestCase copies the fixture and keeps one search result in found_, which found,
// order and diagnostics just read. readsWithoutWriting and environmentGiven search the same home
// again, one to see that the disk stays as it was, the other with a changed environment. The table
// in found_data and the folder list in order describe the same twelve prefixes, so a prefix added
// to the fixture has to be entered in both.
Q_DECLARE_METATYPE(Launcher)

namespace {

// The fixture's files, with @HOME@ replaced by the folder they are copied to.
void writeHome(const QString& home)
{
    const QDir source(QStringLiteral(FIXTURE_HOME));
    QDirIterator it(source.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = home + u'/' + source.relativeFilePath(from);
        QVERIFY(QDir().mkpath(QFileInfo(to).absolutePath()));
        QFile in(from);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(to);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(in.readAll().replace("@HOME@", home.toUtf8()));
    }
    // The Wine builds the launchers' files name, each a script in its layout,
    // and the system's `wine` on the PATH the search is given.
    for (const char* build : {".var/app/com.usebottles.bottles/data/bottles/runners/caffe-7.20/bin/wine",
                              ".local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine",
                              ".PlayOnLinux/wine/linux-x86/4.3.4/bin/wine",
                              ".config/heroic/tools/wine/Wine-GE-8-26/bin/wine", "bin/wine"}) {
        const QString path = home + u'/' + QLatin1String(build);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile wine(path);
        QVERIFY(wine.open(QIODevice::WriteOnly));
        wine.write("#!/bin/sh\necho wine-9.0\n");
        wine.close();
        QVERIFY(wine.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Steam's link to its own folder: the same libraries, read once.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.steam")));
    QVERIFY(QFile::link(home + QStringLiteral("/.local/share/Steam"), home + QStringLiteral("/.steam/steam")));
    // A bottle whose settings cannot be opened (a folder where the file should be).
    const QString unreadable = home + QStringLiteral("/.local/share/bottles/bottles/Unreadable");
    QVERIFY(QDir().mkpath(unreadable + QStringLiteral("/bottle.yml")));
    QVERIFY(QFile::copy(home + QStringLiteral("/.wine/system.reg"), unreadable + QStringLiteral("/system.reg")));
}

// Every file's path, size and time: what a reader must leave as it was.
QStringList snapshot(const QString& home)
{
    QStringList out;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // The modification time, in milliseconds, shows a file that was rewritten at the same
        // size, which path and size would miss.
        out << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two walks over the same files are comparable only once
    // sorted.
    out.sort();
    return out;
}

} // namespace

class TestPrefixSearch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString home_;
    PrefixSearch found_;

    QProcessEnvironment env() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), home_ + QStringLiteral("/bin"));
        // The Lutris prefix named again, spelt otherwise: listed once, as Lutris's.
        env.insert(QStringLiteral("WINEPREFIX"), home_ + QStringLiteral("/Games/../Games/starcraft/"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        home_ = QFileInfo(dir_.path()).canonicalFilePath();
        writeHome(home_);
        found_ = findPrefixes(home_, env());
    }

    void found_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Launcher>("launcher");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("wine");
        QTest::addColumn<bool>("hasGames");
        // In the order of the list: the games first, then by launcher and name.
        QTest::newRow("Bottles' Flatpak, Warcraft II's install key")
            << ".var/app/com.usebottles.bottles/data/bottles/bottles/war2" << Launcher::Bottles << "Warcraft II"
            << "@HOME@/.var/app/com.usebottles.bottles/data/bottles/runners/caffe-7.20/bin/wine" << true;
        QTest::newRow("Heroic with Proton: its pfx, the list in Wow6432Node")
            << "Games/Heroic/Prefixes/StarCraft/pfx" << Launcher::Heroic << "StarCraft (sideloaded)"
            << "@HOME@/.config/heroic/tools/proton/GE-Proton8-26/files/bin/wine" << true;
        QTest::newRow("Lutris' older folder, the runner's default Wine, Diablo's key")
            << "Games/diablo" << Launcher::Lutris << "diablo" << "wine" << true;
        QTest::newRow("Lutris, also $WINEPREFIX")
            << "Games/starcraft" << Launcher::Lutris << "starcraft"
            << "@HOME@/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine" << true;
        QTest::newRow("PlayOnLinux with its own Wine, StarCraft's key")
            << ".PlayOnLinux/wineprefix/StarCraft" << Launcher::PlayOnLinux << "StarCraft"
            << "@HOME@/.PlayOnLinux/wine/linux-x86/4.3.4/bin/wine" << true;
        // This prefix does hold a list, yet hasGames is false, because the 64-bit view is not
        // where the search counts it.
        QTest::newRow("Bottles: the list only in the 64-bit view")
            << ".local/share/bottles/bottles/Office" << Launcher::Bottles << "Office" << "wine" << false;
        // An empty last string says that no Wine program is given for the prefix. That differs
        // from "wine" in the row above, which is a program name.
        QTest::newRow("CrossOver") << ".cxoffice/Games" << Launcher::CrossOver << "Games" << "" << false;
        QTest::newRow("Heroic, GOG's title")
            << "Games/Heroic/Prefixes/Diablo" << Launcher::Heroic << "Diablo + Hellfire"
            << "@HOME@/.config/heroic/tools/wine/Wine-GE-8-26/bin/wine" << false;
        QTest::newRow("Steam, a manifest that cannot be read: the app id")
            << ".local/share/Steam/steamapps/compatdata/2000/pfx" << Launcher::Steam << "2000" << "" << false;
        QTest::newRow("Steam, a shortcut without manifest")
            << ".local/share/Steam/steamapps/compatdata/3000000000/pfx" << Launcher::Steam << "3000000000" << "" << false;
        QTest::newRow("Steam, named by the manifest of another library")
            << ".local/share/Steam/steamapps/compatdata/1000/pfx" << Launcher::Steam << "Some Game" << "" << false;
        QTest::newRow("~/.wine") << ".wine" << Launcher::Wine << "~/.wine" << "" << false;
    }

    void found()
    {
        QFETCH(QString, folder);
        QFETCH(Launcher, launcher);
        QFETCH(QString, name);
        QFETCH(QString, wine);
        QFETCH(bool, hasGames);
        const QString path = home_ + u'/' + folder;
        // The row is looked up by its folder, so a prefix in the wrong place does not fail here;
        // the position is the business of order().
        const auto it = std::find_if(found_.prefixes.begin(), found_.prefixes.end(),
                                     [&](const FoundPrefix& p) { return p.folder == path; });
        QVERIFY2(it != found_.prefixes.end(), qPrintable(path));
        QCOMPARE(platform::launchers::launcherName(it->launcher), platform::launchers::launcherName(launcher));
        QCOMPARE(it->name, name);
        // The table cannot hold the temporary path, so the marker is filled in here the way
        // writeHome fills it in the files.
        QCOMPARE(it->wine, QString(wine).replace(QStringLiteral("@HOME@"), home_));
        QCOMPARE(it->hasGames, hasGames);
    }

    // The list is the table above, in its order: nothing twice (the Steam
    // link, $WINEPREFIX), and nothing from a file that could not be read or a
    // folder without system.reg.
    void order()
    {
        QStringList expected;
        for (const char* folder : {".var/app/com.usebottles.bottles/data/bottles/bottles/war2", "Games/Heroic/Prefixes/StarCraft/pfx",
                                   "Games/diablo", "Games/starcraft", ".PlayOnLinux/wineprefix/StarCraft",
                                   ".local/share/bottles/bottles/Office", ".cxoffice/Games", "Games/Heroic/Prefixes/Diablo",
                                   ".local/share/Steam/steamapps/compatdata/2000/pfx",
                                   ".local/share/Steam/steamapps/compatdata/3000000000/pfx",
                                   ".local/share/Steam/steamapps/compatdata/1000/pfx", ".wine"})
            expected << home_ + u'/' + QLatin1String(folder);
        QStringList folders;
        for (const FoundPrefix& p : found_.prefixes)
            folders << p.folder;
        // On string lists QCOMPARE reports the first index that differs, which points to the
        // prefix that is missing, extra or out of place.
        QCOMPARE(folders, expected);
    }

    // One line for each file that could not be read, naming it.
    void diagnostics()
    {
        // Kept in the order that sort() gives, by character code: "Steam" comes before "bottles"
        // because capitals sort before small letters. A new entry must be put in at its sorted
        // place.
        QStringList expected{home_ + QStringLiteral("/.config/heroic/GamesConfig/truncated.json"),
                             home_ + QStringLiteral("/.config/lutris/games/broken-1670000000.yml"),
                             home_ + QStringLiteral("/.local/share/Steam/steamapps/appmanifest_2000.acf"),
                             home_ + QStringLiteral("/.local/share/bottles/bottles/Unreadable/bottle.yml")};
        QStringList named;
        for (const QString& line : found_.diagnostics) {
            QVERIFY2(!line.contains(u'\n'), qPrintable(line));
            named << line.section(QStringLiteral(": "), 0, 0);
        }
        named.sort();
        QCOMPARE(named, expected);
    }

    void readsWithoutWriting()
    {
        const QStringList before = snapshot(home_);
        const PrefixSearch again = findPrefixes(home_, env());
        // The number of prefixes shows that the second search really did its work; an early return
        // would also leave the disk untouched.
        QCOMPARE(again.prefixes.size(), found_.prefixes.size());
        QCOMPARE(snapshot(home_), before);
    }

    // The variables given, not the process's: Lutris's newer folder moved
    // away, its prefix is only $WINEPREFIX's.
    void environmentGiven()
    {
        QProcessEnvironment moved = env();
        moved.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/nowhere"));
        const PrefixSearch found = findPrefixes(home_, moved);
        // WINEPREFIX is spelt with ".." and a slash at the end, so the folder is resolved before
        // the comparison and the entry is found in either spelling.
        const auto it = std::find_if(found.prefixes.begin(), found.prefixes.end(), [&](const FoundPrefix& p) {
            return QFileInfo(p.folder).canonicalFilePath() == home_ + QStringLiteral("/Games/starcraft");
        });
        QVERIFY(it != found.prefixes.end());
        QCOMPARE(it->launcher, Launcher::Wine);
        QCOMPARE(it->name, QStringLiteral("$WINEPREFIX"));
        // The games are still recognised although the entry no longer comes from Lutris, so this
        // answer does not depend on which source named the prefix.
        QVERIFY(it->hasGames);
    }
};

QTEST_GUILESS_MAIN(TestPrefixSearch)
#include "tst_prefixsearch.moc"
