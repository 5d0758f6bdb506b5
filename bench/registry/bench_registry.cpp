// What each registry operation of the program costs while a wineserver runs
// for the prefix: the Wine programs it starts (counted by a wrapper named in
// $WINE) and the longest time the thread's event loop went unserved (a 2 ms
// timer). A throw-away prefix made by wineboot; skips (77) without Wine.
#include "main/ServerListStore.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "prefs/GameDiscovery.h"
#include "prefs/PreferencesStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString countFile;

int wineCalls()
{
    QFile f(countFile);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

int run(const QStringList& command)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void measure(const char* name, const std::function<void()>& operation)
{
    QElapsedTimer last, total;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, last.restart());
    });
    const int before = wineCalls();
    tick.start(2);
    total.start();
    last.start();
    QString error;
    try {
        operation();
    } catch (const platform::Exception& e) {
        error = e.Message;
    }
    longest = std::max(longest, last.elapsed());
    tick.stop();
    std::printf("%-34s %3d Wine programs  %6lld ms  longest stall %5lld ms%s%s\n", name, wineCalls() - before,
                qlonglong(total.elapsed()), qlonglong(longest), error.isEmpty() ? "" : "  ERROR: ",
                qPrintable(error));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("wineserver")).isEmpty()) {
        std::puts("SKIP: Wine is not installed");
        return 77;
    }
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    qputenv("WINEDEBUG", "-all");
    if (run({wine, QStringLiteral("wineboot"), QStringLiteral("--init")}) != 0
        || run({QStringLiteral("wineserver"), QStringLiteral("-w")}) != 0) {
        std::puts("SKIP: wineboot cannot make a prefix here");
        return 77;
    }
    // Every Wine program the program starts goes through this wrapper.
    countFile = dir.filePath(QStringLiteral("calls"));
    const QString wrapper = dir.filePath(QStringLiteral("wine"));
    QFile w(wrapper);
    w.open(QIODevice::WriteOnly);
    w.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' \"$@\"\n").arg(countFile, wine).toUtf8());
    w.close();
    w.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("WINE", QFile::encodeName(wrapper));
    run({QStringLiteral("wineserver"), QStringLiteral("-p")}); // stays up, as after a game

    QStringList entries;
    for (int i = 0; i < 500; ++i)
        entries << QStringLiteral("gw%1.example").arg(i);
    const QString list = entries.join(QLatin1Char(';'));
    prefs::StoredOptions options;
    // A player who has run the program before: the keys exist.
    serverlist::SetServerList(list);
    prefs::SaveOptions(options);

    for (int round = 0; round < 2; ++round) {
        std::printf("round %d\n", round + 1);
        measure("start-up (first show)", [&] {
            const platform::RegistryOperation registry(platform::RootKey::LocalMachine,
                                                       prefs::KeysRead() + serverlist::KeysRead());
            prefs::GetSCPathExe();
            prefs::GetDiabloPathExe();
            prefs::GetWar2bnePathExe();
            prefs::LoadOptions(options);
            serverlist::GetServerList();
            if (serverlist::ReadBackup())
                serverlist::PutBackAfterGame(list);
        });
        measure("Preferences shown (save)", [&] { prefs::SaveOptions(options); });
        measure("Preferences OK (save)", [&] { prefs::SaveOptions(options); });
        measure("end of a run (500 gateways)", [&] { serverlist::SetServerList(list); });
        measure("game launch (swap, game, restore)", [&] {
            serverlist::SwapInForGame(list, QStringLiteral("gw1.example"));
            // The game, waited for as the program waits (served).
            platform::RunAndWait({wrapper, {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("exit")},
                                  QProcessEnvironment::systemEnvironment()},
                                 platform::kInfinite);
            serverlist::PutBackAfterGame(list);
        });
        measure("Exit (list, then save)", [&] {
            serverlist::SetServerList(list);
            prefs::SaveOptions(options);
        });
    }
    run({QStringLiteral("wineserver"), QStringLiteral("-k")});
    run({QStringLiteral("wineserver"), QStringLiteral("-w")});
    return 0;
}
