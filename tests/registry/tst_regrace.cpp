// Writers that race: two processes writing one file at once, direct writes
// while wineservers keep starting for the prefix, and a batch over a server
// that came and went between its rename and its look for one. Every write
// that returned must be in the file afterwards.
#include "RegTestUtil.h"
#include "platform/registry/WineRegFile.h"

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace regtest;
using namespace testutil;

namespace {

// The path as the registry file itself holds it. The second test opens
// SOFTWARE\Battle.net\Configuration through TRegistry and then looks here, so the check counts on
// that path being redirected below Wow6432Node.
const QString kKey = QStringLiteral("Software\\Wow6432Node\\Battle.net\\Configuration");

// The names of `written` that the file does not hold.
QStringList missing(const QByteArray& file, const QStringList& written)
{
    // The bytes are parsed once and each name is looked up in the result. Only presence counts,
    // the data is not compared, and an empty list means nothing was lost.
    const auto f = reg::WineRegFile::parse(file);
    QStringList lost;
    for (const QString& name : written)
        if (!f.value(kKey, name))
            lost << name;
    return lost;
}

} // namespace

class TestRegRace : public QObject {
    Q_OBJECT

private slots:
    void twoWritersLoseNothing();
    void directWritesWhileServersStart();
    void batchOverAServerThatCameAndWent();
};

void TestRegRace::twoWritersLoseNothing()
{
    // Values for each writer, so the two must account for 400 between them.
    const int count = 200;
    TestPrefix p(wine8SystemReg());
    QProcess a, b;
    for (QProcess* w : {&a, &b}) {
        w->setProgram(QStringLiteral(WRITE_LOOP));
        // Both processes get the same prefix and count; the letter is the only argument that tells
        // them apart.
        w->setArguments({p.path(), w == &a ? QStringLiteral("a") : QStringLiteral("b"), QString::number(count)});
    }
    // Both are started before either is waited for, otherwise their writes would not overlap.
    a.start();
    b.start();
    QVERIFY(a.waitForFinished(300000) && b.waitForFinished(300000));
    QStringList written;
    int failed = 0;
    for (QProcess* w : {&a, &b}) {
        QCOMPARE(w->exitCode(), 0);
        // A line "ok NAME" gives a name that must be found later, and "failed 3" adds 3 to the
        // failures. The empty piece after the last line feed matches neither.
        for (const QByteArray& line : w->readAllStandardOutput().split('\n')) {
            if (line.startsWith("ok "))
                written << QString::fromLatin1(line.mid(3));
            else if (line.startsWith("failed "))
                failed += line.mid(7).toInt();
        }
    }
    const QStringList lost = missing(p.machine(), written);
    qInfo("two writers, %d values each: %lld written, %d failed, %lld lost", count, qlonglong(written.size()), failed,
          qlonglong(lost.size()));
    // A write may fail as long as it is reported. This sum catches a writer that stopped early or
    // left a write out of its output, which the search for lost names could not notice.
    QCOMPARE(written.size() + failed, 2 * count);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(' '))));
}

void TestRegRace::directWritesWhileServersStart()
{
    QTemporaryDir tmp;
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    // A Debian-style server folder, drive C: and the stand-in `wine`.
    QVERIFY(writeFile(p.filePath(QStringLiteral("wineserver")), "wine-test\n"));
    QVERIFY(QDir(p.path()).mkpath(QStringLiteral("drive_c/windows/temp")) && QDir(p.path()).mkpath(QStringLiteral("dosdevices")));
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), p.filePath(QStringLiteral("dosdevices/c:"))));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(p.path()).constData(), &st) == 0);
    const QString server = tmp.filePath(QStringLiteral("wine-test/server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16));
    QVERIFY(QDir().mkpath(server) && QDir().mkpath(tmp.filePath(QStringLiteral("fake"))));
    QVERIFY(writeFile(server + QStringLiteral("/lock"), QByteArray()));
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("fake/keys")), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Battle.net\\Configuration\n"));
    const QString log = tmp.filePath(QStringLiteral("values"));
    const QString stop = tmp.filePath(QStringLiteral("stop"));
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("WINE", FAKE_WINE);
    qputenv("FAKE_WINE_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("fake"))));
    qputenv("FERROLAN_REG_HELPER_DIR", FAKE_HELPER_DIR);
    qputenv("FAKE_WINE_VALUES", QFile::encodeName(log));

    QProcess servers;
    servers.setProcessChannelMode(QProcess::ForwardedChannels);
    servers.start(QStringLiteral(FAKE_SERVER), {server + QStringLiteral("/lock"), p.machineFile(), log, stop});
    QVERIFY(servers.waitForStarted());
    QStringList written;
    int viaServer = 0;
    for (int i = 1; i <= 100; ++i) {
        const QString name = QStringLiteral("w%1").arg(i);
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(name, QStringLiteral("x"));
        written << name;
    }
    viaServer = int(QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    QVERIFY(writeFile(stop, QByteArray()));
    QVERIFY(servers.waitForFinished(30000));
    QCOMPARE(servers.exitCode(), 0);
    qunsetenv("TMPDIR");
    qunsetenv("WINE");
    qunsetenv("FAKE_WINE_DIR");
    qunsetenv("FERROLAN_REG_HELPER_DIR");
    qunsetenv("FAKE_WINE_VALUES");
    const QStringList lost = missing(p.machine(), written);
    const QStringList logged = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int lostLogged = 0;
    for (const QString& n : lost)
        lostLogged += logged.contains(n);
    qInfo("100 writes while servers start: %d through a server, %lld lost (%d of them through a server)", viaServer,
          qlonglong(lost.size()), lostLogged);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(' '))));
}

// A wineserver that loaded the file before our rename, saved its old copy
// over ours and exited before we looked for it: the batch must be made again.
// The prefix's `wineserver` file is a FIFO, so that each look for a server
// waits for this test's answer; the old copy is put back at the first look
// after our rename, while nothing is running.
void TestRegRace::batchOverAServerThatCameAndWent()
{
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    const QByteArray old = p.machine();
    const QString fifo = p.filePath(QStringLiteral("wineserver"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(p.machineFile()).constData(), &st) == 0);
    const ino_t before = st.st_ino;
    std::atomic<bool> stop{false};
    std::atomic<int> savedOver{0};
    ::signal(SIGPIPE, SIG_IGN); // a look that ended before our answer is no failure
    std::thread server([&] {
        while (!stop) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENXIO)
                    return;
                ::usleep(500); // nobody looks yet
                continue;
            }
            struct stat now {};
            if (savedOver == 0 && ::stat(QFile::encodeName(p.machineFile()).constData(), &now) == 0
                && now.st_ino != before) {
                const QString tmp = p.filePath(QStringLiteral("system.reg.server"));
                if (writeFile(tmp, old)
                    && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(p.machineFile()).constData())
                        == 0)
                    ++savedOver;
            }
            // No server folder: nothing runs.
            (void)!::write(fd, "none\n", 5);
            ::close(fd);
        }
    });
    bool stored = false;
    QString error;
    try {
        TRegistryBatch batch(p.location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"),
                          QStringLiteral("Server List"), QStringLiteral("ours.example"));
        stored = batch.Commit();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    stop = true;
    server.join();
    QVERIFY2(stored, qPrintable(error));
    QCOMPARE(savedOver.load(), 1);
    const auto f = reg::WineRegFile::parse(p.machine());
    const auto v = f.value(kKey, QStringLiteral("Server List"));
    QVERIFY(v);
    QCOMPARE(v->text(), QStringLiteral("ours.example"));
}

QTEST_GUILESS_MAIN(TestRegRace)
#include "tst_regrace.moc"
