#pragma once
// Wine's own programs run in a test's prefix, quietly: the prefix's Wine
// answers what a player's tools would see.
#include "tests/common/Requirement.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// In initTestCase of a test that runs the stand-in game (STANDIN_GAME, built
// by MinGW-w64) under Wine: finds Wine into `wine`, or ends the test as
// FERROLAN_REQUIRE does.
#define FERROLAN_REQUIRE_WINE_AND_GAME(wine)                                                                 \
    do {                                                                                                     \
        wine = QStandardPaths::findExecutable(QStringLiteral("wine"));                                       \
        FERROLAN_REQUIRE(!wine.isEmpty() && QFile::exists(QStringLiteral(STANDIN_GAME)),                     \
                         "Wine and the Windows stand-in game (MinGW-w64)");                                  \
    } while (false)

namespace testutil {

// Runs `program` with WINEPREFIX=`prefix`; true when it ended with status 0.
inline bool runInPrefix(const QString& program, const QStringList& args, const QString& prefix, int ms = 120000,
                        QByteArray* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAll();
    return ok;
}

// A prefix made by Wine itself (around whatever registry it holds), its
// server ended and waited for: what a player's first `wineboot` leaves.
inline bool bootPrefix(const QString& wine, const QString& prefix)
{
    return runInPrefix(wine, {QStringLiteral("wineboot"), QStringLiteral("--init")}, prefix)
        && runInPrefix(QStringLiteral("wineserver"), {QStringLiteral("-w")}, prefix);
}

// The games' value as Wine's `reg` shows it in `prefix` (its whole answer
// where it shows no string).
inline QByteArray listInWine(const QString& wine, const QString& prefix)
{
    QByteArray out;
    runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                       QStringLiteral("/v"), QStringLiteral("Server List"), QStringLiteral("/reg:32")},
                prefix, 120000, &out);
    const qsizetype at = out.indexOf("REG_SZ");
    return at < 0 ? out : out.mid(at + 6).trimmed();
}

// Another program's store of the games' value, through Wine.
inline bool storeListInWine(const QString& wine, const QString& prefix, const QString& list)
{
    return runInPrefix(wine, {QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKLM\\Software\\Battle.net\\Configuration"),
                              QStringLiteral("/v"), QStringLiteral("Server List"), QStringLiteral("/d"), list,
                              QStringLiteral("/f"), QStringLiteral("/reg:32")},
                       prefix);
}

} // namespace testutil
