#pragma once
// Wine's own programs run in a test's prefix, quietly: the prefix's Wine
// answers what a player's tools would see.
#include "tests/common/Requirement.h"
#include "tests/common/WinePrefixEnd.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <utility>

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

// How one of Wine's programs ended, and what it wrote.
struct WineAnswer {
    bool finished = false; // within its time
    int status = -1;       // its exit status; -1 when it crashed or did not end
    QByteArray out;        // stdout and stderr together

    bool ok() const { return finished && status == 0; }
    QString text() const
    {
        return (finished ? status >= 0 ? QStringLiteral("status %1").arg(status) : QStringLiteral("crashed")
                         : QStringLiteral("did not end in time"))
            + (out.trimmed().isEmpty() ? QString() : QStringLiteral(", output:\n") + QString::fromLocal8Bit(out.trimmed()));
    }
};

// Runs `program` with WINEPREFIX=`prefix`, its menu entries left unmade.
inline WineAnswer runWine(const QString& program, const QStringList& args, const QString& prefix, int ms = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    WineAnswer answer;
    answer.finished = p.waitForFinished(ms);
    if (!answer.finished) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        answer.status = p.exitCode();
    }
    answer.out = p.readAll();
    if (p.error() == QProcess::FailedToStart)
        answer.out += p.errorString().toLocal8Bit();
    return answer;
}

// Runs `program` with WINEPREFIX=`prefix`; true when it ended with status 0.
inline bool runInPrefix(const QString& program, const QStringList& args, const QString& prefix, int ms = 120000,
                        QByteArray* out = nullptr)
{
    WineAnswer answer = runWine(program, args, prefix, ms);
    if (out)
        *out = std::move(answer.out);
    return answer.ok();
}

// What a prefix still lacks of a finished first boot: the files wineboot
// makes, and its server gone (it saves the registry as it leaves). Empty when
// nothing is missing.
inline QString bootLacks(const QString& prefix)
{
    QStringList lacks;
    for (const QString& name : {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("drive_c")})
        if (!QFileInfo::exists(prefix + u'/' + name))
            lacks << name;
    if (winePrefixRuns(prefix))
        lacks << QStringLiteral("its wineserver still runs");
    return lacks.join(QStringLiteral(", "));
}

// One boot: wineboot, then the wait for its server, then the prefix looked
// at until it is complete. Empty when it is, else what went wrong.
inline QString bootOnce(const QString& wine, const QString& prefix)
{
    const WineAnswer boot = runWine(wine, {QStringLiteral("wineboot"), QStringLiteral("--init")}, prefix);
    const WineAnswer wait = runWine(QStringLiteral("wineserver"), {QStringLiteral("-w")}, prefix);
    QString lacks = bootLacks(prefix);
    for (int i = 0; i < 100 && boot.ok() && !lacks.isEmpty(); ++i) { // its server may take a moment to leave
        QThread::msleep(100);
        lacks = bootLacks(prefix);
    }
    if (boot.ok() && wait.ok() && lacks.isEmpty())
        return {};
    return QStringLiteral("wineboot --init: %1; wineserver -w: %2; the prefix lacks: %3")
        .arg(boot.text(), wait.text(), lacks.isEmpty() ? QStringLiteral("nothing") : lacks);
}

// A prefix made by Wine itself (around whatever registry it holds), its
// server ended and waited for: what a player's first `wineboot` leaves. A
// first boot that fails is tried once more, its reason printed. Empty when
// the prefix is made, else what each try said (Wine's status and output).
inline QString bootPrefix(const QString& wine, const QString& prefix)
{
    const QString first = bootOnce(wine, prefix);
    if (first.isEmpty())
        return {};
    qWarning("the first boot of %s failed, trying again: %s", qPrintable(prefix), qPrintable(first));
    EndWinePrefix(prefix);
    const QString second = bootOnce(wine, prefix);
    if (second.isEmpty())
        return {};
    return QStringLiteral("first try: %1\nsecond try: %2").arg(first, second);
}

// What a booted win64 prefix lacks to run a 32-bit program, as the games
// (and the stand-in game) are: the WoW64 side that wineboot sets up only
// where Wine has its 32-bit half (Debian: wine32:i386). Empty when it has it.
inline QString lacks32Bit(const QString& prefix)
{
    const QString kernel = prefix + QStringLiteral("/drive_c/windows/syswow64/kernel32.dll");
    return QFileInfo::exists(kernel) ? QString()
                                     : kernel + QStringLiteral(" is missing: Wine lacks its 32-bit half (Debian: wine32:i386)");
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
