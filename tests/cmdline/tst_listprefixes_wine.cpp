// Under real Wine: a prefix made by wineboot, copied into the places three
// launchers keep theirs (and ~/.wine), with the games' list stored by Wine's
// own `reg` where a game put it: `--list-prefixes --json` against what each
// launcher itself would use. Skips (77) without Wine; fails under CI.
#include "tests/common/Requirement.h"
#include "tests/common/TestPrefix.h"
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the parent of the target is created. If the target itself existed, cp would put the copy
// inside it, one level too deep. With "-a" links stay links and permissions are kept, which
// matters for a prefix's drive links. A cp that can't start gives a negative code, so it counts as
// failure too.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// Missing parent folders are made first. With executable set, the permissions are replaced by
// read, write and run for the owner alone.
bool writeText(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    return testutil::writeFile(path, text)
        && (!executable || QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

class TestListPrefixesWine : public QObject {
    Q_OBJECT
    QString wine;
    // Made once in initTestCase() and afterwards only copied from, so what a test stores in its
    // copies doesn't reach it.
    QTemporaryDir booted;

private slots:
    void initTestCase()
    {
        wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        FERROLAN_REQUIRE(!wine.isEmpty(), "Wine");
        // Declared before the boot, so it is destroyed when this function is left, whether the
        // boot worked or not, and before a test copies the folder.
        const testutil::WinePrefixEnd end(booted.path());
        FERROLAN_REQUIRE_WHY(testutil::bootPrefix(wine, booted.path()), "a prefix made by wineboot");
    }

    void eachLauncherAsItWouldRunIt()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // Lutris: a game's file naming its prefix and its own build.
        const QString lutris = h + QStringLiteral("/Games/starcraft");
        QVERIFY(copyTree(booted.path(), lutris));
        QVERIFY(writeText(h + QStringLiteral("/.local/share/lutris/games/starcraft-1700000000.yml"),
                          "game:\n  exe: drive_c/StarCraft/StarCraft.exe\n  prefix: " + QFile::encodeName(lutris)
                              + "\n# chosen in Lutris\nwine:\n  version: lutris-7.2-2-x86_64\n"));
        const QString lutrisWine = h + QStringLiteral("/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine");
        // The script passes all its arguments on to the wine found on PATH. Its own path is what
        // the Lutris row must name as its Wine.
        QVERIFY(writeText(lutrisWine, "#!/bin/sh\nexec wine \"$@\"\n", true));
        // Bottles: a bottle whose runner was removed since.
        const QString bottle = h + QStringLiteral("/.local/share/bottles/bottles/Diablo");
        QVERIFY(copyTree(booted.path(), bottle));
        // No folder for caffe-7.20 is created under this home, so the expected row has an empty
        // Wine and names the runner as missing.
        QVERIFY(writeText(bottle + QStringLiteral("/bottle.yml"),
                          "Arch: win64\nCustom_Path: false\nName: Diablo\nPath: Diablo\nRunner: caffe-7.20\n"));
        // winetricks: a prefix of its folder.
        const QString tricks = h + QStringLiteral("/.local/share/wineprefixes/war2");
        QVERIFY(copyTree(booted.path(), tricks));
        // ~/.wine, where Ferrolan stored its own default once and nothing else.
        const QString plain = h + QStringLiteral("/.wine");
        QVERIFY(copyTree(booted.path(), plain));
        // Checks the copies before Wine or the program uses them, so a bad copy fails here and not
        // as a puzzling difference in the rows.
        for (const QString& prefix : {lutris, bottle, tricks, plain})
            QVERIFY(QFileInfo(prefix + QStringLiteral("/system.reg")).isFile());

        // The games' own list where a game put it, and our default in ~/.wine,
        // both stored by Wine itself.
        const testutil::WinePrefixEnd endLutris(lutris), endPlain(plain);
        QVERIFY(testutil::storeListInWine(wine, lutris, QStringLiteral("uswest.battle.net;useast.battle.net")));
        QVERIFY(testutil::storeListInWine(wine, plain, QStringLiteral("useast.battle.net")));
        // A wineserver keeps the registry in memory and writes it to the prefix's files later, at
        // the latest when it ends. Waiting for both servers to end makes sure the lists are on
        // disk before the program starts.
        QVERIFY(testutil::runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-w")}, lutris));
        QVERIFY(testutil::runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-w")}, plain));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Variables of the caller's session could lead the search to real prefixes or another
        // Wine. Without them and with HOME replaced, the folders made above are the ones to find;
        // PATH stays as it is.
        for (const char* name :
             {"WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "WINE", "WINE_PREFIXES", "STEAM_COMPAT_DATA_PATH"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), h);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM), {QStringLiteral("--list-prefixes"), QStringLiteral("--json")});
        QVERIFY(p.waitForFinished(30000));
        // Read before the exit code is checked, so that a failure shows what the program
        // complained about.
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        // Output that isn't JSON, or has no "prefixes", ends as an empty array and so fails at the
        // comparison of the rows.
        const QJsonArray found =
            QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("prefixes")).toArray();
        // Cuts off the temporary home, whose name differs on each run: its ".wine" becomes
        // "/.wine". A path outside it stays whole and would stand out in the comparison.
        const auto inHome = [&h](const QString& path) { return path.startsWith(h) ? path.mid(h.size()) : path; };
        QStringList rows;
        for (const QJsonValue& v : found) {
            const QJsonObject o = v.toObject();
            // Six fields make one line. An absent or null string reads as empty, so a row without
            // Wine, missing runner or games ends in bare separators.
            rows << QStringList{inHome(o.value(QStringLiteral("folder")).toString()),
                                o.value(QStringLiteral("launcher")).toString(),
                                o.value(QStringLiteral("name")).toString(),
                                inHome(o.value(QStringLiteral("wine")).toString()),
                                o.value(QStringLiteral("wine_missing")).toString(),
                                o.value(QStringLiteral("has_games")).toBool() ? QStringLiteral("games") : QString()}
                        .join(QStringLiteral(" | "));
        }
        // Comparing whole lists also fixes the order of the launchers and rules out extra
        // prefixes. Only the Lutris copy counts as having games: it holds two servers, ~/.wine
        // just the one default. The parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        QCOMPARE(rows,
                 (QStringList{
                     "/Games/starcraft | Lutris | starcraft | "
                     "/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine |  | games",
                     "/.local/share/bottles/bottles/Diablo | Bottles | Diablo |  | caffe-7.20 | ",
                     "/.local/share/wineprefixes/war2 | winetricks | war2 |  |  | ",
                     "/.wine | Wine | ~/.wine |  |  | ",
                 }));
    }
};

QTEST_GUILESS_MAIN(TestListPrefixesWine)
#include "tst_listprefixes_wine.moc"
