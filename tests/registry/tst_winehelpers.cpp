// The Wine tests' helpers, without Wine: a first boot that fails says why
// (a stand-in wine that fails), and after an exception nobody caught, in a
// child that stands for an aborted Wine test, what ran with the prefix is
// gone and so is its folder (a process with the prefix in its environment
// stands for its server).
#include "tests/common/WinePrefixEnd.h"
#include "tests/common/WineRun.h"

#include "tests/common/TestPrefix.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class TestWineHelpers : public QObject {
    Q_OBJECT
private slots:
    void aFailedBootSaysWhyAndIsTriedAgain()
    {
        QTemporaryDir dir;
        const QString wine = dir.filePath(QStringLiteral("wine"));
        QVERIFY(testutil::writeFile(wine, "#!/bin/sh\necho try >> \"$WINEPREFIX/../tries\"\n"
                                          "echo 'wine: could not load kernel32.dll' >&2\nexit 3\n"));
        QVERIFY(QFile::setPermissions(wine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString prefix = dir.filePath(QStringLiteral("prefix"));
        QVERIFY(QDir().mkpath(prefix));
        const QString why = testutil::bootPrefix(wine, prefix);
        QVERIFY2(why.contains(QStringLiteral("wineboot --init: status 3")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("could not load kernel32.dll")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("lacks: system.reg, user.reg, drive_c")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("second try")), qPrintable(why));
        QCOMPARE(testutil::readFile(dir.filePath(QStringLiteral("tries"))), QByteArray("try\ntry\n"));
    }

    void anUncaughtExceptionStillEndsThePrefix()
    {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/prefix")));
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--throw-in"), folder});
        const bool finished = child.waitForFinished(60000);
        const QString out = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(finished, qPrintable(out));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(out)); // std::terminate aborts
        QVERIFY2(testutil::winePrefixProcesses(folder + QStringLiteral("/prefix")).isEmpty(), qPrintable(out));
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(out));
    }
};

// The child: a process of the prefix's own, then an exception nobody catches.
static int throwIn(const QString& folder)
{
    const QString prefix = folder + QStringLiteral("/prefix");
    testutil::EndWinePrefixOnTerminate(prefix, folder);
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    server.setProcessEnvironment(env);
    qint64 pid = 0;
    server.setProgram(QStringLiteral("sleep"));
    server.setArguments({QStringLiteral("300")});
    if (!server.startDetached(&pid))
        return 2;
    for (int i = 0; i < 100 && testutil::winePrefixProcesses(prefix).isEmpty(); ++i)
        QThread::msleep(20);
    throw std::runtime_error("a test's unhandled exception");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--throw-in") == 0)
        return throwIn(QString::fromLocal8Bit(argv[2]));
    TestWineHelpers test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_winehelpers.moc"
