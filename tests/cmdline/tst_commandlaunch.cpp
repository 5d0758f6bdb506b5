// What COMMAND gets at its exec, in a child of this test that prepares the
// launch as the program does at its start, then opens a descriptor of its
// own without close-on-exec and raises its open-file limit, as a run does.
#include "cmdline/CommandLaunch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestCommandLaunch : public QObject {
    Q_OBJECT
private slots:
    void ourDescriptorsCloseAndTheLimitComesBack()
    {
        QTemporaryDir dir;
        const QByteArray out = QFile::encodeName(dir.path());
        const QByteArray script = "ulimit -n > '" + out + "/nofile'; ls /proc/$$/fd > '" + out + "/fd'";
        rlimit files{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        const rlim_t given = std::min<rlim_t>(files.rlim_max, 512);
        const int ours = 100;
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            rlimit start = files;
            start.rlim_cur = given;
            ::setrlimit(RLIMIT_NOFILE, &start);
            char* command[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.constData()),
                               nullptr};
            PrepareCommandLaunch(command);
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::dup2(::open("/dev/null", O_RDONLY), ours); // neither is close-on-exec
            LaunchCommand();
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QFile fd(dir.filePath(QStringLiteral("fd")));
        QVERIFY(fd.open(QIODevice::ReadOnly));
        const QList<QByteArray> open = fd.readAll().split('\n');
        QVERIFY(open.contains("0") && open.contains("1") && open.contains("2"));
        QVERIFY2(!open.contains(QByteArray::number(ours)), fd.fileName().toUtf8().constData());
        QFile nofile(dir.filePath(QStringLiteral("nofile")));
        QVERIFY(nofile.open(QIODevice::ReadOnly));
        QCOMPARE(nofile.readAll().trimmed(), QByteArray::number(qulonglong(given)));
    }
};

QTEST_GUILESS_MAIN(TestCommandLaunch)
#include "tst_commandlaunch.moc"
