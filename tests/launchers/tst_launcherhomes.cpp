// One home folder per row, written by the test as each launcher's own source
// writes its files (see platform/launchers/README.md for the source of each
// rule), with fake Wine builds of each layout: what findPrefixes(home, env)
// lists, as rows of folder | launcher | name | Wine | missing Wine | games.
#include "platform/launchers/ConfigFormats.h"
#include "platform/launchers/PrefixSearch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using platform::launchers::FoundPrefix;
using platform::launchers::PrefixSearch;
using platform::launchers::SearchLimits;
using platform::launchers::findPrefixes;
using platform::launchers::launcherName;

namespace {

// The start of a system.reg in Wine's text format. The four backslashes are two in the file.
const QByteArray kRegHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n";

// Gives the text of a system.reg. An empty kind adds nothing to the Wine key, so a bare @reg makes
// a prefix that exists but has no games.
QByteArray registry(const QByteArray& kind)
{
    // Key names in the file have their backslashes doubled, and C++ doubles them again, hence four
    // for each level.
    QByteArray text = kRegHeader + "[Software\\\\Wine] 1700000000\n\"Version\"=\"win10\"\n\n";
    // Two things mark the games in these tests: an install key like this one, or a server list
    // that differs from the program's own default below.
    if (kind == "games") // StarCraft's install key
        text += "[Software\\\\Blizzard Entertainment\\\\Starcraft] 1700000000\n"
                "\"Program\"=\"C:\\\\StarCraft\\\\StarCraft.exe\"\n\n";
    else if (kind == "own-default") // what Ferrolan stores by itself
        text += "[Software\\\\Battle.net\\\\Configuration] 1700000000\n\"Server List\"=\"useast.battle.net\"\n\n";
    else if (kind == "list") // a list the games or the player made
        text += "[Software\\\\Battle.net\\\\Configuration] 1700000000\n"
                "\"Server List\"=\"useast.battle.net;uswest.battle.net\"\n\n";
    return text;
}

// Steam's binary shortcuts.vdf, one shortcut a line: "appid|AppName|Exe"
// (an empty appid: none stored, Steam derives it).
QByteArray shortcuts(const QByteArray& lines)
{
    // The length of 11 is given because the first byte is a zero, at which a plain C string would
    // end.
    QByteArray out("\x00shortcuts\x00", 11);
    int index = 0;
    for (const QByteArray& line : lines.split('\n')) {
        // The body ends in a line break, so the split yields an empty last piece. Skipping it
        // before counting keeps the indexes at 0, 1, 2 without gaps.
        if (line.isEmpty())
            continue;
        // Each line must hold two bars, as the three fields are read without a check.
        const QList<QByteArray> f = line.split('|');
        out += '\x00' + QByteArray::number(index++) + '\x00';
        // With no appid the field is left out altogether, not written as zero; the reader then has
        // to work the id out from Exe and AppName.
        if (!f[0].isEmpty()) {
            // Going through 64 bits lets a line give the id signed or unsigned. -1153374706 and
            // 3141592590 end as the same four bytes, 0e e6 40 bb, lowest first.
            const qint32 id = qint32(f[0].toLongLong());
            // The closing zero is added as an array of one byte, since a zero at the end of a C
            // string would not be appended.
            out += "\x02" "appid" + QByteArray(1, '\0');
            for (int i = 0; i < 4; ++i)
                out += char((quint32(id) >> (8 * i)) & 0xff);
        }
        out += "\x01" "AppName" + QByteArray(1, '\0') + f[1] + '\0';
        out += "\x01" "Exe" + QByteArray(1, '\0') + f[2] + '\0';
        out += "\x00tags\x00\x08" + QByteArray(1, '\x08');
    }
    // Closes the list of shortcuts and then the top level.
    out += "\x08\x08";
    return out;
}

// A home from its spec: "--- PATH [@MARK [ARG]]" starts a file whose lines
// follow. Marks: @reg [games|own-default|list] a system.reg; @wine a fake
// Wine (a script that answers like Wine); @link TARGET; @dir; @shortcuts
// (its lines as above). "=== VAR=VALUE" sets a variable. @HOME@ is the home.
QProcessEnvironment writeHome(const QString& home, const QByteArray& spec)
{
    // The environment starts empty, so variables of the machine that runs the tests, such as
    // WINEPREFIX or XDG_DATA_HOME, cannot change a row.
    QProcessEnvironment env;
    // With only the home's bin folder on the PATH, a Wine installed on the machine is not found. A
    // row that wants a system Wine makes bin/wine itself.
    env.insert(QStringLiteral("PATH"), home + QStringLiteral("/bin"));
    // The file being gathered. The loop below fills these and flush writes them out.
    QString path, mark, arg;
    QByteArray body;
    // Writes the gathered file. It runs when the next header comes and once after the last line,
    // because only then is the body complete.
    const auto flush = [&] {
        if (path.isEmpty())
            return;
        // Spec paths are relative to the home, and missing parent folders are made first, so a row
        // need not list them.
        const QString file = home + u'/' + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Lets a row write absolute paths into a launcher's file although the temporary home's
        // name is not known beforehand. This happens for the body alone, not for a mark's
        // argument.
        body.replace("@HOME@", home.toUtf8());
        // The target is used as the row gives it. With "." a pfx link leads back to the folder it
        // lies in, the layout umu makes.
        if (mark == QLatin1String("@link")) {
            QFile::link(arg, file);
        } else if (mark == QLatin1String("@dir")) {
            QDir().mkpath(file);
        } else {
            QFile f(file);
            // Inside the lambda a failed check leaves the lambda alone: the failure is recorded
            // and writeHome goes on with the next header.
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(file));
            // The mark decides where the content comes from. @reg and @wine ignore the lines that
            // follow, @shortcuts turns them into bytes, and a file without a mark gets them as
            // they are.
            if (mark == QLatin1String("@reg"))
                f.write(registry(arg.toUtf8()));
            else if (mark == QLatin1String("@wine"))
                f.write("#!/bin/sh\necho wine-9.0\n");
            else if (mark == QLatin1String("@shortcuts"))
                f.write(shortcuts(body));
            else
                f.write(body);
            f.close();
            // The fake Wine gets the execute bit, as a real program would have.
            if (mark == QLatin1String("@wine"))
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // An empty path means nothing is waiting. Without this a file followed by a "===" line
        // would be written again at the next header, and the lines after the variable would still
        // be added to it.
        path.clear();
    };
    // A spec ends in a line break, so the split gives one more empty line at the end. The last
    // file's body therefore ends in an extra blank line.
    for (const QByteArray& line : spec.split('\n')) {
        if (line.startsWith("=== ")) {
            flush();
            // Variables get the home's path here, since flush does so for file bodies only.
            const QString assignment = QString::fromUtf8(line.mid(4)).replace(QStringLiteral("@HOME@"), home);
            // The name runs to the first = and the value is the whole rest, so a value may hold
            // further = signs.
            env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        } else if (line.startsWith("--- ")) {
            flush();
            // Splitting at a space followed by @ lets paths hold spaces: "Jeux vidéo/system.reg
            // @reg games" gives the path and "reg games".
            const QStringList parts = QString::fromUtf8(line.mid(4)).split(QStringLiteral(" @"));
            path = parts.at(0);
            // The split has eaten the @, so it is put back. From "reg games" the mark becomes
            // "@reg" and the argument "games".
            mark = parts.size() > 1 ? u'@' + parts.at(1).section(u' ', 0, 0) : QString();
            arg = parts.size() > 1 ? parts.at(1).section(u' ', 1) : QString();
            body.clear();
        } else if (!path.isEmpty()) {
            // Lines before the first header, or after a variable, belong to no file and are
            // dropped by the test above.
            body += line + '\n';
        }
    }
    // No header follows the last file, so it has to be written here.
    flush();
    return env;
}

// A row of the list, relative to the home.
QString row(const FoundPrefix& p, const QString& home)
{
    // The string is taken by value because replace changes it in place. A bare program name such
    // as "wine" holds no home path and stays as it is.
    const auto rel = [&](QString s) { return s.replace(home + u'/', QString()); };
    // All six values are filled in by one call, so a percent sign in a name is not taken for a
    // later placeholder. An empty column leaves two spaces between its bars, as the expected rows
    // show.
    return QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
        .arg(rel(p.folder), launcherName(p.launcher), p.name, rel(p.wine), p.wineMissing,
             p.hasGames ? QStringLiteral("games") : QStringLiteral("-"));
}

} // namespace

// Each test builds a temporary home with writeHome, runs findPrefixes on it and compares the list
// and the diagnostics. The homes are real folders because links, permissions and special files are
// part of what is tested.
class TestLauncherHomes : public QObject {
    Q_OBJECT

private slots:
    // A row gives the home's spec, the lines that row() must produce and the files the diagnostics
    // must name. Empty Wine and missing Wine columns together mean the launcher names no Wine that
    // the search could give.
    void homes_data()
    {
        QTest::addColumn<QByteArray>("spec");
        // Where a home has prefixes with and without games, those with games are expected first,
        // whatever their folder names.
        QTest::addColumn<QStringList>("rows");        // the whole list, in its order
        QTest::addColumn<QStringList>("diagnostics"); // the files named, relative to the home

        // Lutris (lutris/util/wine/wine.py get_wine_path_for_version; settings.py).
        QTest::newRow("Lutris: its data folder, its own build, a folded unicode path")
            << QByteArray("--- .local/share/lutris/games/starcraft-1700000000.yml\n"
                          "game:\n  exe: drive_c/StarCraft/StarCraft.exe\n"
                          "  prefix: @HOME@/Games/StarCraft Brood\n    War Édition\n"
                          "# a comment\nwine:\n  version: lutris-7.2-2-x86_64\n"
                          "--- Games/StarCraft Brood War Édition/system.reg @reg games\n"
                          "--- .local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine @wine\n")
            << QStringList{"Games/StarCraft Brood War Édition | Lutris | starcraft | "
                           ".local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine |  | games"}
            << QStringList{};
        // The build numbers have to be compared as numbers: 10-3 is newer than 9-20, while as text
        // "9" would sort after "1". The game's name is its file's name without the number at the
        // end.
        QTest::newRow("Lutris: no version anywhere is ge-proton, umu's newest GE-Proton")
            << QByteArray("--- .local/share/lutris/games/diablo-1600000000.yml\n"
                          "game:\n  prefix: ~/Games/diablo\nwine: {}\n"
                          "--- Games/diablo/system.reg @reg\n"
                          "--- .local/share/Steam/compatibilitytools.d/GE-Proton9-20/files/bin/wine @wine\n"
                          "--- .local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine @wine\n")
            << QStringList{"Games/diablo | Lutris | diablo | "
                           ".local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine |  | -"}
            << QStringList{};
        // With no build on the disk the Wine column stays empty, and the next one names what is
        // missing. The quoted empty version counts like no version at all.
        QTest::newRow("Lutris: ge-proton not downloaded yet, an empty version is the default")
            << QByteArray("--- .local/share/lutris/games/diablo-1600000000.yml\n"
                          "game:\n  prefix: ~/Games/diablo\nwine:\n  version: ''\n"
                          "--- Games/diablo/system.reg @reg\n")
            << QStringList{"Games/diablo | Lutris | diablo |  | GE-Proton | -"} << QStringList{};
        // Two builds have the same name. The one in runner_dir must win, and the one in the usual
        // data folder is there to catch a search that ignores lutris.conf. Only the last number
        // leaves the file's name, so "warcraft-ii" keeps its own ending.
        QTest::newRow("Lutris: its old config folder, runner_dir in lutris.conf, a Proton build's dist/")
            << QByteArray("--- .config/lutris/lutris.conf\n[lutris]\nrunner_dir = ~/Runners\nwidth = 800\n"
                          "--- .config/lutris/games/warcraft-ii-1660000000.yml\n"
                          "game:\n  prefix: \"@HOME@/Games/warcraft\"\nwine:\n  version: GE-Proton8-26\n"
                          "--- Games/warcraft/system.reg @reg\n"
                          "--- Runners/wine/GE-Proton8-26/proton\n#!/usr/bin/env python3\n"
                          "--- Runners/wine/GE-Proton8-26/dist/bin/wine @wine\n"
                          "--- .local/share/lutris/runners/wine/GE-Proton8-26/bin/wine @wine\n")
            << QStringList{"Games/warcraft | Lutris | warcraft-ii | Runners/wine/GE-Proton8-26/dist/bin/wine |  | -"}
            << QStringList{};
        // The version is a folder name under steamapps/common, taken whole with its spaces and
        // brackets. The program lies in its files/bin.
        QTest::newRow("Lutris: one of Steam's Proton builds")
            << QByteArray("--- .local/share/lutris/games/sc-1.yml\ngame:\n  prefix: ~/Games/sc\n"
                          "wine:\n  version: Proton 9.0 (Beta)\n"
                          "--- Games/sc/system.reg @reg\n"
                          "--- .local/share/Steam/steamapps/common/Proton 9.0 (Beta)/proton\n#!/usr/bin/env python3\n"
                          "--- .local/share/Steam/steamapps/common/Proton 9.0 (Beta)/files/bin/wine @wine\n")
            << QStringList{"Games/sc | Lutris | sc | .local/share/Steam/steamapps/common/Proton 9.0 (Beta)/files/bin/"
                           "wine |  | -"}
            << QStringList{};
        // Game a names no version and gets the runner's, custom, and with it custom_wine_path.
        // Game b's own "system" goes before that and gives plain "wine", found on the PATH as
        // bin/wine. Game c's build is not there: it is reported missing and does not fall back to
        // the system's Wine, though that exists.
        QTest::newRow("Lutris: the runner's default, custom with custom_wine_path, system, winehq-staging")
            << QByteArray("--- .config/lutris/runners/wine.yml\nwine:\n  version: custom\n"
                          "  custom_wine_path: ~/wine-build/bin/wine\n"
                          "--- .config/lutris/games/a-1.yml\ngame:\n  prefix: ~/Games/a\n"
                          "--- .config/lutris/games/b-1.yml\ngame:\n  prefix: ~/Games/b\nwine:\n  version: system\n"
                          "--- .config/lutris/games/c-1.yml\ngame:\n  prefix: ~/Games/c\n"
                          "wine:\n  version: winehq-staging\n"
                          "--- Games/a/system.reg @reg\n--- Games/b/system.reg @reg\n--- Games/c/system.reg @reg\n"
                          "--- wine-build/bin/wine @wine\n--- bin/wine @wine\n")
            << QStringList{"Games/a | Lutris | a | wine-build/bin/wine |  | -", "Games/b | Lutris | b | wine |  | -",
                           "Games/c | Lutris | c |  | winehq-staging | -"}
            << QStringList{};
        // The prefix itself is still listed, with the version's text in the missing column. The
        // game's file is named in the diagnostics, which does not happen for a build that is
        // merely absent.
        QTest::newRow("Lutris: a version that leaves the runners folder runs nothing")
            << QByteArray("--- .local/share/lutris/games/evil-1.yml\n"
                          "game:\n  prefix: ~/Games/evil\nwine:\n  version: ../../../../evil\n"
                          "--- Games/evil/system.reg @reg\n--- evil/bin/wine @wine\n")
            << QStringList{"Games/evil | Lutris | evil |  | ../../../../evil | -"}
            << QStringList{".local/share/lutris/games/evil-1.yml"};
        // The Flatpak's data folder takes the place of .local/share, for the game files and for
        // the runners. A game whose prefix folder is gone gives neither a row nor a diagnostic, as
        // that is an ordinary leftover.
        QTest::newRow("Lutris: its Flatpak, a missing prefix folder")
            << QByteArray("--- .var/app/net.lutris.Lutris/data/lutris/games/sc-1.yml\n"
                          "game:\n  prefix: ~/Games/sc\nwine:\n  version: wine-ge-8-26\n"
                          "--- .var/app/net.lutris.Lutris/data/lutris/games/gone-1.yml\n"
                          "game:\n  prefix: ~/Games/gone\n"
                          "--- Games/sc/system.reg @reg\n"
                          "--- .var/app/net.lutris.Lutris/data/lutris/runners/wine/wine-ge-8-26/bin/wine @wine\n")
            << QStringList{"Games/sc | Lutris | sc | .var/app/net.lutris.Lutris/data/lutris/runners/wine/wine-ge-8-26/"
                           "bin/wine |  | -"}
            << QStringList{};

        // Bottles (bottles/backend/wine/winecommand.py, utils/steam.py, managers/manager.py).
        QTest::newRow("Bottles: the system's Wine, a runner named GE-Proton with files/, a missing build")
            << QByteArray("--- .local/share/bottles/bottles/Office/bottle.yml\nName: Office\nRunner: sys-wine-9.0\n"
                          "--- .local/share/bottles/bottles/Office/system.reg @reg\n"
                          "--- .local/share/bottles/bottles/SC/bottle.yml\n"
                          "Arch: win64\nCustom_Path: false\nName: StarCraft – Brood War\nRunner: GE-Proton9-20\n"
                          "--- .local/share/bottles/bottles/SC/system.reg @reg list\n"
                          "--- .local/share/bottles/runners/GE-Proton9-20/toolmanifest.vdf\n"
                          "\"manifest\"\n{\n  \"commandline\" \"/proton %verb%\"\n}\n"
                          "--- .local/share/bottles/runners/GE-Proton9-20/files/bin/wine @wine\n"
                          "--- .local/share/bottles/bottles/Old/bottle.yml\nName: Old\nRunner: caffe-7.20\n"
                          "--- .local/share/bottles/bottles/Old/system.reg @reg\n"
                          "--- bin/wine @wine\n")
            << QStringList{"SC | Bottles | StarCraft – Brood War | .local/share/bottles/runners/GE-Proton9-20/files/"
                           "bin/wine |  | games",
                           ".local/share/bottles/bottles/Office | Bottles | Office | wine |  | -",
                           ".local/share/bottles/bottles/Old | Bottles | Old |  | caffe-7.20 | -"}
                   .replaceInStrings(QStringLiteral("SC |"), QStringLiteral(".local/share/bottles/bottles/SC |"))
            << QStringList{};
        // The placeholder's Path leads to the real bottle, whose folder is the one listed, while
        // its runner is still looked for in the common runners folder. A Path to a folder that is
        // gone is passed over without a diagnostic.
        QTest::newRow("Bottles: a bottle in a folder of its own (placeholder.yml), a placeholder naming a gone folder")
            << QByteArray("--- .local/share/bottles/bottles/StarCraft/placeholder.yml\nPath: @HOME@/Disk2/StarCraft\n"
                          "--- Disk2/StarCraft/bottle.yml\nName: StarCraft\nRunner: kron4ek-wine-9.0\n"
                          "--- Disk2/StarCraft/system.reg @reg games\n"
                          "--- .local/share/bottles/runners/kron4ek-wine-9.0/bin/wine @wine\n"
                          "--- .local/share/bottles/bottles/Unplugged/placeholder.yml\nPath: /media/usb/Unplugged\n")
            << QStringList{"Disk2/StarCraft | Bottles | StarCraft | .local/share/bottles/runners/kron4ek-wine-9.0/bin/"
                           "wine |  | games"}
            << QStringList{};
        // The name comes from the bottle's file, "Warcraft II", not from its folder, war2. The
        // runner's text is reported as missing and the file is named.
        QTest::newRow("Bottles: its Flatpak, a runner leaving its folder")
            << QByteArray("--- .var/app/com.usebottles.bottles/data/bottles/bottles/war2/bottle.yml\n"
                          "Name: Warcraft II\nRunner: ../../../../evil\n"
                          "--- .var/app/com.usebottles.bottles/data/bottles/bottles/war2/system.reg @reg\n"
                          "--- evil/bin/wine @wine\n")
            << QStringList{".var/app/com.usebottles.bottles/data/bottles/bottles/war2 | Bottles | Warcraft II |  | "
                           "../../../../evil | -"}
            << QStringList{".var/app/com.usebottles.bottles/data/bottles/bottles/war2/bottle.yml"};

        // Heroic (src/backend/game_config.ts getSettings).
        QTest::newRow("Heroic: a game on the default prefix, with the defaults' Wine, named by its title")
            << QByteArray("--- .config/heroic/config.json\n{\"defaultSettings\": {\"winePrefix\": "
                          "\"~/Games/Heroic/Prefixes/default\", \"wineVersion\": {\"bin\": "
                          "\"@HOME@/.config/heroic/tools/wine/Wine-GE-8-26/bin/wine\", \"name\": \"Wine - Wine-GE-8-26\", "
                          "\"type\": \"wine\"}}, \"version\": \"v0\"}\n"
                          "--- .config/heroic/GamesConfig/1207658988.json\n"
                          "{\"1207658988\": {\"autoInstallDxvk\": true}, \"version\": \"v0\", \"explicit\": false}\n"
                          "--- .config/heroic/store_cache/gog_library.json\n"
                          "{\"games\": [{\"app_name\": \"1207658988\", \"title\": \"Diablo + Hellfire\"}]}\n"
                          "--- Games/Heroic/Prefixes/default/system.reg @reg\n"
                          "--- .config/heroic/tools/wine/Wine-GE-8-26/bin/wine @wine\n")
            << QStringList{"Games/Heroic/Prefixes/default | Heroic | Diablo + Hellfire | "
                           ".config/heroic/tools/wine/Wine-GE-8-26/bin/wine |  | -"}
            << QStringList{};
        // For sc the registry lies in a real pfx folder, so pfx is part of the listed folder. For
        // d2 pfx links back to its parent, and the parent is listed. No library gives d2 a title,
        // so its id serves as name. The default prefix is listed though no game uses it, and its
        // absent program is reported by the name in wineVersion.
        QTest::newRow("Heroic: Proton without umu (pfx/), with umu (pfx a link to .), the defaults alone")
            << QByteArray("--- .config/heroic/config.json\n{\"defaultSettings\": {\"winePrefix\": "
                          "\"@HOME@/Games/Heroic/Prefixes/default\", \"wineVersion\": {\"bin\": \"/nowhere/wine\", "
                          "\"name\": \"Wine Default\", \"type\": \"wine\"}}}\n"
                          "--- .config/heroic/GamesConfig/sc.json\n{\"sc\": {\"winePrefix\": "
                          "\"@HOME@/Games/Heroic/Prefixes/StarCraft\", \"wineVersion\": {\"bin\": "
                          "\"@HOME@/.config/heroic/tools/proton/GE-Proton8-26/proton\", \"name\": \"Proton - GE-Proton8-26\", "
                          "\"type\": \"proton\"}}}\n"
                          "--- .config/heroic/GamesConfig/d2.json\n{\"d2\": {\"winePrefix\": "
                          "\"@HOME@/Games/Heroic/Prefixes/Diablo\", \"wineVersion\": {\"bin\": "
                          "\"@HOME@/.config/heroic/tools/proton/GE-Proton8-26/proton\", \"name\": \"Proton - GE-Proton8-26\", "
                          "\"type\": \"proton\"}}}\n"
                          "--- .config/heroic/sideload_apps/library.json\n"
                          "{\"games\": [{\"app_name\": \"sc\", \"title\": \"StarCraft\"}]}\n"
                          "--- Games/Heroic/Prefixes/StarCraft/pfx/system.reg @reg games\n"
                          "--- Games/Heroic/Prefixes/Diablo/system.reg @reg\n"
                          "--- Games/Heroic/Prefixes/Diablo/pfx @link .\n"
                          "--- Games/Heroic/Prefixes/default/system.reg @reg\n"
                          "--- .config/heroic/tools/proton/GE-Proton8-26/proton\n#!/usr/bin/env python3\n"
                          "--- .config/heroic/tools/proton/GE-Proton8-26/files/bin/wine @wine\n")
            << QStringList{"Games/Heroic/Prefixes/StarCraft/pfx | Heroic | StarCraft | "
                           ".config/heroic/tools/proton/GE-Proton8-26/files/bin/wine |  | games",
                           "Games/Heroic/Prefixes/Diablo | Heroic | d2 | "
                           ".config/heroic/tools/proton/GE-Proton8-26/files/bin/wine |  | -",
                           "Games/Heroic/Prefixes/default | Heroic | default settings |  | Wine Default | -"}
            << QStringList{};
        // Both launchers name one folder, which must give one row. Lutris comes first with its
        // Wine, and the other name follows with its launcher in brackets. The home has no
        // bin/wine, so "system" counts as missing.
        QTest::newRow("Heroic: its Flatpak, a prefix shared with Lutris keeps both names")
            << QByteArray("--- .var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/sc.json\n"
                          "{\"sc\": {\"winePrefix\": \"@HOME@/Games/shared\"}}\n"
                          "--- .var/app/com.heroicgameslauncher.hgl/config/heroic/sideload_apps/library.json\n"
                          "{\"games\": [{\"app_name\": \"sc\", \"title\": \"StarCraft\"}]}\n"
                          "--- .local/share/lutris/games/diablo-1.yml\ngame:\n  prefix: ~/Games/shared\n"
                          "wine:\n  version: system\n"
                          "--- Games/shared/system.reg @reg\n")
            << QStringList{"Games/shared | Lutris | diablo, StarCraft (Heroic) |  | system | -"} << QStringList{};

        // Steam (libraryfolders.vdf; shortcuts.vdf as protontricks' steam.py reads it).
        QTest::newRow("Steam: the new libraryfolders.vdf, a prefix on a second library, a shortcut's name")
            << QByteArray("--- .local/share/Steam/steamapps/libraryfolders.vdf\n\"libraryfolders\"\n{\n"
                          "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"@HOME@/.local/share/Steam\"\n\t}\n"
                          "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"@HOME@/Disk2/SteamLibrary\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n"
                          "--- .local/share/Steam/userdata/12345/config/shortcuts.vdf @shortcuts\n"
                          "-1153374706|StarCraft|\"/opt/games/StarCraft/StarCraft.exe\"\n"
                          "--- Disk2/SteamLibrary/steamapps/compatdata/3141592590/pfx/system.reg @reg games\n"
                          "--- Disk2/SteamLibrary/steamapps/compatdata/1000/pfx/system.reg @reg\n"
                          "--- .local/share/Steam/steamapps/appmanifest_1000.acf\n"
                          "\"AppState\"\n{\n\t\"appid\"\t\t\"1000\"\n\t\"name\"\t\t\"Some Game\"\n}\n")
            << QStringList{"Disk2/SteamLibrary/steamapps/compatdata/3141592590/pfx | Steam | StarCraft |  |  | games",
                           "Disk2/SteamLibrary/steamapps/compatdata/1000/pfx | Steam | Some Game |  |  | -"}
            << QStringList{};
        // Here a number maps straight to a path, and the other key of the block is no library. The
        // shortcut stores no id, so its folder is matched by the checksum of the quoted program
        // and the name, 3298823077. Folder 4000 holds no pfx and is left out.
        QTest::newRow("Steam: the old libraryfolders.vdf, a shortcut without appid, a compatdata without pfx")
            << QByteArray("--- .local/share/Steam/steamapps/libraryfolders.vdf\n\"LibraryFolders\"\n{\n"
                          "\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n\t\"1\"\t\t\"@HOME@/Games/Steam Ünicode\"\n}\n"
                          "--- .local/share/Steam/userdata/1/config/shortcuts.vdf @shortcuts\n"
                          "|Diablo|\"/opt/games/Diablo/Diablo.exe\"\n"
                          "--- Games/Steam Ünicode/steamapps/compatdata/3298823077/pfx/system.reg @reg\n"
                          "--- Games/Steam Ünicode/steamapps/compatdata/4000/version\n3\n")
            << QStringList{"Games/Steam Ünicode/steamapps/compatdata/3298823077/pfx | Steam | Diablo |  |  | -"}
            << QStringList{};
        // With no manifest and no shortcut to give a name, the number of the compatdata folder is
        // shown. Both Wine columns are empty, as in the other Steam rows.
        QTest::newRow("Steam: its Flatpak, an unnamed shortcut's prefix by its id")
            << QByteArray("--- .var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/3000000000/pfx/"
                          "system.reg @reg\n")
            << QStringList{".var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/3000000000/pfx | Steam | "
                           "3000000000 |  |  | -"}
            << QStringList{};

        // PlayOnLinux, CrossOver.
        QTest::newRow("PlayOnLinux: its own build, a missing one, the system's, a version leaving its folder")
            << QByteArray("--- .PlayOnLinux/wineprefix/SC/playonlinux.cfg\nARCH=x86\nVERSION=4.3.4\n"
                          "--- .PlayOnLinux/wineprefix/SC/system.reg @reg\n"
                          "--- .PlayOnLinux/wine/linux-x86/4.3.4/bin/wine @wine\n"
                          "--- .PlayOnLinux/wineprefix/D2/playonlinux.cfg\nARCH=amd64\nVERSION=5.0\n"
                          "--- .PlayOnLinux/wineprefix/D2/system.reg @reg\n"
                          "--- .PlayOnLinux/wineprefix/W2/playonlinux.cfg\nARCH=x86\n"
                          "--- .PlayOnLinux/wineprefix/W2/system.reg @reg\n"
                          "--- .PlayOnLinux/wineprefix/X/playonlinux.cfg\nVERSION=../../../../evil\n"
                          "--- .PlayOnLinux/wineprefix/X/system.reg @reg\n")
            << QStringList{".PlayOnLinux/wineprefix/D2 | PlayOnLinux | D2 |  | 5.0 | -",
                           ".PlayOnLinux/wineprefix/SC | PlayOnLinux | SC | .PlayOnLinux/wine/linux-x86/4.3.4/bin/wine |  | -",
                           ".PlayOnLinux/wineprefix/W2 | PlayOnLinux | W2 |  | System | -",
                           ".PlayOnLinux/wineprefix/X | PlayOnLinux | X |  | ../../../../evil | -"}
            << QStringList{".PlayOnLinux/wineprefix/X/playonlinux.cfg"};
        // The file cxbottle.conf is what makes a folder a bottle. "Other" has a registry but not
        // that file, and is left out without a diagnostic.
        QTest::newRow("CrossOver: a bottle, a folder that is none")
            << QByteArray("--- .cxoffice/Games/cxbottle.conf\n[Bottle]\n--- .cxoffice/Games/system.reg @reg\n"
                          "--- .cxoffice/Other/system.reg @reg\n")
            << QStringList{".cxoffice/Games | CrossOver | Games |  |  | -"} << QStringList{};
        // The bottle's name is its folder's name, so the accent and the space must come through
        // unchanged, in the folder and in the name.
        QTest::newRow("CrossOver: a unicode bottle name, with the games")
            << QByteArray("--- .cxoffice/Jeux vidéo/cxbottle.conf\n[Bottle]\n"
                          "--- .cxoffice/Jeux vidéo/system.reg @reg games\n")
            << QStringList{".cxoffice/Jeux vidéo | CrossOver | Jeux vidéo |  |  | games"} << QStringList{};
        // The reverse of the "Other" folder above: the bottle's file is there but no system.reg,
        // so there is no prefix to list yet.
        QTest::newRow("CrossOver: a bottle not made yet")
            << QByteArray("--- .cxoffice/New/cxbottle.conf\n[Bottle]\n") << QStringList{} << QStringList{};

        // Faugus (faugus/path_manager.py, runner.py, utils.py).
        QTest::newRow("Faugus: games.json's games with their runners, its default prefix")
            << QByteArray("--- .local/share/faugus-launcher/games.json\n[{\"gameid\": \"starcraft\", \"title\": "
                          "\"StarCraft\", \"path\": \"/g/sc.exe\", \"prefix\": \"~/Faugus/starcraft\", \"runner\": "
                          "\"GE-Proton10-3\"}, {\"gameid\": \"diablo\", \"title\": \"Diablo ÏÏ\", \"prefix\": "
                          "\"$HOME/Faugus/diablo\", \"runner\": \"Proton-GE Latest\"}, {\"gameid\": \"x\", \"title\": "
                          "\"X\", \"prefix\": \"~/Faugus/x\", \"runner\": \"../../evil\"}]\n"
                          "--- Faugus/starcraft/system.reg @reg games\n--- Faugus/starcraft/pfx @link .\n"
                          "--- Faugus/diablo/system.reg @reg\n--- Faugus/x/system.reg @reg\n"
                          "--- Faugus/default/system.reg @reg\n"
                          "--- .local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine @wine\n"
                          "--- evil/files/bin/wine @wine\n")
            << QStringList{"Faugus/starcraft | Faugus | StarCraft | "
                           ".local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine |  | games",
                           "Faugus/default | Faugus | default |  |  | -",
                           "Faugus/diablo | Faugus | Diablo ÏÏ |  | Proton-GE Latest | -",
                           "Faugus/x | Faugus | X |  | ../../evil | -"}
            << QStringList{".local/share/faugus-launcher/games.json"};
        // This runner needs no Wine, so nothing is reported as missing even though the Wine column
        // is empty. The second game's prefix folder does not exist, and it gives no row.
        QTest::newRow("Faugus: Linux-Native runs no Wine, a game whose prefix is gone")
            << QByteArray("--- .local/share/faugus-launcher/games.json\n[{\"title\": \"Tux\", \"prefix\": "
                          "\"~/Faugus/tux\", \"runner\": \"Linux-Native\"}, {\"title\": \"Gone\", \"prefix\": "
                          "\"~/Faugus/gone\", \"runner\": \"GE-Proton\"}]\n"
                          "--- Faugus/tux/system.reg @reg\n")
            << QStringList{"Faugus/tux | Faugus | Tux |  |  | -"} << QStringList{};
        // An object at the top is valid JSON but not the expected list, so the file is named. The
        // prefix still turns up because the ~/Faugus folder is searched too, and it is named after
        // its folder.
        QTest::newRow("Faugus: its Flatpak's games.json, no list at its top")
            << QByteArray("--- .var/app/io.github.Faugus.faugus-launcher/data/faugus-launcher/games.json\n{}\n"
                          "--- Faugus/sc/system.reg @reg\n")
            << QStringList{"Faugus/sc | Faugus | sc |  |  | -"}
            << QStringList{".var/app/io.github.Faugus.faugus-launcher/data/faugus-launcher/games.json"};

        // umu (umu/umu_run.py setup_pfx, umu_consts.py).
        QTest::newRow("umu: its prefixes with pfx a link to ., its newest UMU-Proton")
            << QByteArray("--- Games/umu/umu-starcraft/system.reg @reg games\n"
                          "--- Games/umu/umu-starcraft/pfx @link .\n"
                          "--- Games/umu/umu-0/system.reg @reg\n--- Games/umu/umu-0/pfx @link .\n"
                          "--- Games/umu/empty/drive_c/x @dir\n"
                          "--- .local/share/Steam/compatibilitytools.d/UMU-Proton-9.0-3/files/bin/wine @wine\n"
                          "--- .local/share/Steam/compatibilitytools.d/UMU-Proton-9.0-10/files/bin/wine @wine\n")
            << QStringList{"Games/umu/umu-starcraft | umu | umu-starcraft | "
                           ".local/share/Steam/compatibilitytools.d/UMU-Proton-9.0-10/files/bin/wine |  | games",
                           "Games/umu/umu-0 | umu | umu-0 | "
                           ".local/share/Steam/compatibilitytools.d/UMU-Proton-9.0-10/files/bin/wine |  | -"}
            << QStringList{};
        // Nothing in the home asks for a certain version, so the missing column holds the general
        // name UMU-Proton.
        QTest::newRow("umu: no UMU-Proton downloaded yet")
            << QByteArray("--- Games/umu/umu-0/system.reg @reg\n")
            << QStringList{"Games/umu/umu-0 | umu | umu-0 |  | UMU-Proton | -"} << QStringList{};
        // Lutris names the prefix through its pfx link and umu by the folder itself. Compared as
        // text the two paths differ, but they are the same folder and must give one row. The
        // listed folder is the path as Lutris has it.
        QTest::newRow("umu: a prefix Lutris names too keeps both names, Lutris's Wine")
            << QByteArray("--- Games/umu/umu-sc/system.reg @reg\n--- Games/umu/umu-sc/pfx @link .\n"
                          "--- .local/share/lutris/games/sc-1.yml\ngame:\n  prefix: ~/Games/umu/umu-sc/pfx\n"
                          "wine:\n  version: ge-proton\n"
                          "--- .local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine @wine\n")
            << QStringList{"Games/umu/umu-sc/pfx | Lutris | sc, umu-sc (umu) | "
                           ".local/share/Steam/compatibilitytools.d/GE-Proton10-3/files/bin/wine |  | -"}
            << QStringList{};

        // winetricks.
        QTest::newRow("winetricks: $XDG_DATA_HOME/wineprefixes")
            << QByteArray("=== XDG_DATA_HOME=@HOME@/data\n--- data/wineprefixes/starcraft/system.reg @reg games\n"
                          "--- data/wineprefixes/notyet/drive_c @dir\n")
            << QStringList{"data/wineprefixes/starcraft | winetricks | starcraft |  |  | games"} << QStringList{};
        // Once the variable is set it replaces the default folder: the prefix "other" in
        // .local/share/wineprefixes must not appear.
        QTest::newRow("winetricks: $WINE_PREFIXES")
            << QByteArray("=== WINE_PREFIXES=@HOME@/wp\n--- wp/diablo/system.reg @reg\n"
                          "--- .local/share/wineprefixes/other/system.reg @reg\n")
            << QStringList{"wp/diablo | winetricks | diablo |  |  | -"} << QStringList{};
        // The same prefix as in the row above, now listed because neither variable is set.
        QTest::newRow("winetricks: the default folder")
            << QByteArray("--- .local/share/wineprefixes/other/system.reg @reg\n")
            << QStringList{".local/share/wineprefixes/other | winetricks | other |  |  | -"} << QStringList{};

        // Plain Wine, and what marks the games.
        QTest::newRow("~/.wine with only Ferrolan's own default list has no games")
            << QByteArray("--- .wine/system.reg @reg own-default\n")
            << QStringList{".wine | Wine | ~/.wine |  |  | -"} << QStringList{};
        // The list holds two servers. The row above has just the one this program writes by
        // itself, which says nothing about the games.
        QTest::newRow("~/.wine with a list of its own has the games")
            << QByteArray("--- .wine/system.reg @reg list\n")
            << QStringList{".wine | Wine | ~/.wine |  |  | games"} << QStringList{};
        // The folder the variable names has no system.reg of its own. The one in pfx makes that
        // the prefix, and the listed folder says so.
        QTest::newRow("$WINEPREFIX in Proton's layout is its pfx")
            << QByteArray("=== WINEPREFIX=@HOME@/compat/7\n--- compat/7/pfx/system.reg @reg\n")
            << QStringList{"compat/7/pfx | Wine | $WINEPREFIX |  |  | -"} << QStringList{};
    }

    // Runs one row: writes the home, searches it with the default limits, and compares the
    // prefixes and then the diagnostics.
    void homes()
    {
        QFETCH(QByteArray, spec);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, diagnostics);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary folder may be reached through a link. Expected rows are relative to the
        // home, so its path must have the same form as the paths the search returns, or row()
        // would not find it to cut off.
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, spec);
        const PrefixSearch found = findPrefixes(home, env);
        QStringList got;
        for (const FoundPrefix& p : found.prefixes)
            got << row(p, home);
        // Comparing whole lists checks the order too, and catches a prefix that should not be
        // there.
        QCOMPARE(got, rows);
        QStringList named;
        // A diagnostic starts with a path, then a colon and a space, then the reason. Only the
        // path is compared here, so the wording may change without touching the rows; tests
        // further down check some of the wording.
        for (const QString& line : found.diagnostics)
            named << line.section(QStringLiteral(": "), 0, 0).replace(home + u'/', QString());
        QCOMPARE(named, diagnostics);
    }

    // Each launcher's files in one home, for the rows below: every place a
    // launcher's file is read from.
    static QByteArray everyPlace()
    {
        // Each launcher gets prefixes of its own, so a file that cannot be read may cost only that
        // launcher's rows. Each place listed in hostileFiles_data must exist here as a file, since
        // that test first removes it. The shortcuts file has no lines and comes out as an empty
        // list.
        return "--- .local/share/lutris/games/sc-1.yml\ngame:\n  prefix: ~/Games/lutris\n"
               "--- .local/share/lutris/lutris.conf\n[lutris]\n"
               "--- .local/share/lutris/runners/wine.yml\nwine:\n  version: system\n"
               "--- Games/lutris/system.reg @reg\n"
               "--- .local/share/bottles/data.yml\ncustom_bottles_path: ~/Bottles\n"
               "--- .local/share/bottles/bottles/B/bottle.yml\nName: B\nRunner: r\n"
               "--- .local/share/bottles/bottles/B/system.reg @reg\n"
               "--- .local/share/bottles/runners/r/toolmanifest.vdf\n\"manifest\"\n{\n}\n"
               "--- .local/share/bottles/bottles/P/placeholder.yml\nPath: @HOME@/Disk2/P\n"
               "--- Disk2/P/bottle.yml\nName: P\n--- Disk2/P/system.reg @reg\n"
               "--- .config/heroic/config.json\n{\"defaultSettings\": {}}\n"
               "--- .config/heroic/GamesConfig/h.json\n{\"h\": {\"winePrefix\": \"~/Games/heroic\"}}\n"
               "--- .config/heroic/sideload_apps/library.json\n{\"games\": []}\n"
               "--- Games/heroic/system.reg @reg\n"
               "--- .local/share/Steam/steamapps/libraryfolders.vdf\n\"libraryfolders\"\n{\n}\n"
               "--- .local/share/Steam/steamapps/appmanifest_1000.acf\n\"AppState\"\n{\n}\n"
               "--- .local/share/Steam/steamapps/compatdata/1000/pfx/system.reg @reg\n"
               "--- .local/share/Steam/userdata/1/config/shortcuts.vdf @shortcuts\n"
               "--- .PlayOnLinux/wineprefix/P/playonlinux.cfg\nVERSION=4.3.4\n"
               "--- .PlayOnLinux/wineprefix/P/system.reg @reg\n"
               "--- .local/share/faugus-launcher/games.json\n[{\"title\": \"F\", \"prefix\": \"~/Games/faugus\"}]\n"
               "--- Games/faugus/system.reg @reg\n"
               "--- .config/ferrolan/prefix.conf\nprefix=@HOME@/.wine\n"
               "--- .wine/system.reg @reg\n";
    }

    // A FIFO, a huge (sparse) file, a loop of links or a folder in any
    // launcher's place: the search does not wait, names the file, and lists
    // every other launcher's prefixes all the same.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("launcher"); // the entries the file may cost
        QTest::addColumn<QString>("kind");
        // The files swapped one at a time. The launcher beside each says whose rows are left out
        // of the comparison.
        const struct {
            const char* place;
            const char* launcher;
        } places[] = {
            {".local/share/lutris/games/sc-1.yml", "Lutris"},
            {".local/share/lutris/lutris.conf", "Lutris"},
            {".local/share/lutris/runners/wine.yml", "Lutris"},
            {".local/share/bottles/data.yml", "Bottles"},
            {".local/share/bottles/bottles/B/bottle.yml", "Bottles"},
            {".local/share/bottles/runners/r/toolmanifest.vdf", "Bottles"},
            {".local/share/bottles/bottles/P/placeholder.yml", "Bottles"},
            {"Disk2/P/bottle.yml", "Bottles"},
            {".config/heroic/config.json", "Heroic"},
            {".config/heroic/GamesConfig/h.json", "Heroic"},
            {".config/heroic/sideload_apps/library.json", "Heroic"},
            {".local/share/Steam/steamapps/libraryfolders.vdf", "Steam"},
            {".local/share/Steam/steamapps/appmanifest_1000.acf", "Steam"},
            {".local/share/Steam/userdata/1/config/shortcuts.vdf", "Steam"},
            {".PlayOnLinux/wineprefix/P/playonlinux.cfg", "PlayOnLinux"},
            {".local/share/faugus-launcher/games.json", "Faugus"},
        };
        // Each of the 16 places meets each of the four kinds, 64 rows in all. The row's name holds
        // both, so a failure tells which file and what stood in its place.
        for (const auto& p : places)
            for (const char* kind : {"fifo", "huge", "loop", "folder"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(p.place), QLatin1String(kind))))
                    << QString::fromLatin1(p.place) << QString::fromLatin1(p.launcher) << QString::fromLatin1(kind);
    }

    // Searches the same home before and after one file is swapped, and expects the other
    // launchers' rows to be equal.
    void hostileFiles()
    {
        QFETCH(QString, place);
        QFETCH(QString, launcher);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, everyPlace());
        // The first search gives the expected rows, so they need not be written out again. The
        // affected launcher is left out because it may lose entries or show them differently.
        QStringList before;
        for (const FoundPrefix& p : findPrefixes(home, env).prefixes)
            if (launcherName(p.launcher) != launcher)
                before << row(p, home);
        const QString path = home + u'/' + place;
        // The path must be free, as neither a pipe nor a link can be made over an existing file.
        // It also proves that everyPlace really wrote this file.
        QVERIFY(QFile::remove(path));
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO to read normally waits for a writer, and none will come here. A
            // search that opens it like a plain file would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == QLatin1String("huge")) {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(300LL * 1024 * 1024)); // sparse: no disk, the size only
        } else if (kind == QLatin1String("loop")) {
            // A link to itself can never be resolved, so opening it fails, while the name still
            // shows up when its folder is listed.
            QVERIFY(QFile::link(path, path));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        QElapsedTimer clock;
        // Started after the setup, so that only the second search is timed.
        clock.start();
        const PrefixSearch found = findPrefixes(home, env);
        // A wide margin for slow machines; what it has to catch is waiting or reading the whole
        // huge file.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QStringList after;
        for (const FoundPrefix& p : found.prefixes)
            if (launcherName(p.launcher) != launcher)
                after << row(p, home);
        // Equal in content and in order: the bad file must not move the other rows either.
        QCOMPARE(after, before);
        // All four kinds must give this same wording after the full path. The text is looked for
        // among all lines, as the affected launcher may give others too.
        QVERIFY2(found.diagnostics.join(u'\n').contains(path + QStringLiteral(": cannot be read")),
                 qPrintable(found.diagnostics.join(u'\n')));
    }

    // A huge, sparse system.reg is read in pieces up to its limit: named,
    // listed without its games, and no more memory than a piece.
    void hugeRegistry()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, "--- .wine/system.reg @reg games\n");
        QFile reg(home + QStringLiteral("/.wine/system.reg"));
        // Growing the file keeps its start, so the registry text with the games' key is followed
        // by zeros up to 300 MiB.
        QVERIFY(reg.resize(300LL * 1024 * 1024));
        SearchLimits limits;
        // 8 MiB, far more than the real text and far less than the file, so the limit is certain
        // to be met.
        limits.registryBytes = 8 * 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        const PrefixSearch found = findPrefixes(home, env, limits);
        QVERIFY(clock.elapsed() < 5000);
        // The count is given as size_t because QCOMPARE wants the same type on both sides.
        QCOMPARE(found.prefixes.size(), size_t(1));
        // Its key lies before the zeros: still read.
        QVERIFY(found.prefixes.front().hasGames);
        // The whole list is compared, so the cut must be reported once, with the limit written in
        // MiB, and nothing else may be reported.
        QCOMPARE(found.diagnostics,
                 QStringList{reg.fileName() + QStringLiteral(": larger than 8 MiB, of which only the first 8 MiB were "
                                                             "read for the games' keys.")});
        // Asked for the Wine programs alone, the search reads no system.reg.
        limits.readGames = false;
        const PrefixSearch wineOnly = findPrefixes(home, env, limits);
        QCOMPARE(wineOnly.prefixes.size(), size_t(1));
        // The same file gave games a moment ago, so false here shows that it was not looked into.
        QVERIFY(!wineOnly.prefixes.front().hasGames);
        // The size warning is gone as well, since it comes from reading the registry.
        QCOMPARE(wineOnly.diagnostics, QStringList());
    }

    // Once the search's time is out, each file it would have read is named, and nothing hangs.
    void deadline()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, everyPlace());
        SearchLimits limits;
        // No time at all: the search has run out before its first read, so the result does not
        // depend on how fast the machine is.
        limits.milliseconds = 0;
        const PrefixSearch found = findPrefixes(home, env, limits);
        // The flag lets a caller tell a list cut short from a full one without reading the
        // diagnostics.
        QVERIFY(found.timedOut);
        const QString all = found.diagnostics.join(u'\n');
        // Listing a folder counts against the time too. The message names the folder, since its
        // files are not known yet, and gives the limit that was set.
        QVERIFY2(all.contains(home + QStringLiteral("/.local/share/lutris/games: not read, the search's 0 ms ran out")),
                 qPrintable(all));
        // The registry has wording of its own, because it is read in pieces and the time may run
        // out between two of them.
        QVERIFY2(all.contains(home + QStringLiteral("/.wine/system.reg: not read whole")), qPrintable(all));
    }

    // A launcher's folder that cannot be listed is named, not passed over in silence.
    void loopedFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, everyPlace());
        const QString games = home + QStringLiteral("/.config/heroic/GamesConfig");
        // The folder holds a game's file, so it must be removed with its contents before a link
        // can take its name.
        QVERIFY(QDir(games).removeRecursively());
        // A link to itself cannot be listed by anyone, root included, so this case works where the
        // one with permissions is skipped.
        QVERIFY(QFile::link(games, games));
        const PrefixSearch found = findPrefixes(home, env);
        // Folders have their own wording, apart from the "cannot be read" of single files.
        QVERIFY2(found.diagnostics.join(u'\n').contains(games + QStringLiteral(": the folder cannot be read")),
                 qPrintable(found.diagnostics.join(u'\n')));
    }
    void unreadableFolder()
    {
        // Permissions do not stop root from listing a folder, so the search would succeed and the
        // check below would fail.
        if (::geteuid() == 0)
            QSKIP("root reads a mode-000 folder (loopedFolder stands for it)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const QProcessEnvironment env = writeHome(home, everyPlace());
        const QString games = home + QStringLiteral("/.local/share/lutris/games");
        // An empty set of permissions is mode 000: the folder can be neither listed nor entered.
        QVERIFY(QFile::setPermissions(games, {}));
        const PrefixSearch found = findPrefixes(home, env);
        // Put back before the check, because a failed check leaves the function at once, and the
        // temporary home could then not be cleared away.
        QFile::setPermissions(games, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(found.diagnostics.join(u'\n').contains(games + QStringLiteral(": the folder cannot be read")),
                 qPrintable(found.diagnostics.join(u'\n')));
    }
};

// A main without a display, since the search works on files alone. The moc file below holds the
// code for the class declared here.
QTEST_GUILESS_MAIN(TestLauncherHomes)
#include "tst_launcherhomes.moc"
