// Stand-in wineserver for the race test, started and stopped in a loop as
// Wine starts servers: takes the lock of its server folder, loads system.reg,
// keeps it a while, takes in the values that our registry program gave it
// (the names its stand-in, fake_reghelper, logged), saves the whole file over
// the old one and exits; again, until the stop file appears (then once more,
// so that nothing logged is left).
//   fake_wineserver <lock> <system.reg> <values log> <stop file>
#include "platform/registry/WineRegFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

using namespace platform::reg;

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const QByteArray lockPath = argv[1];
    const QString regFile = QFile::decodeName(argv[2]);
    const QString log = QFile::decodeName(argv[3]);
    const QString stop = QFile::decodeName(argv[4]);
    const QString key = QStringLiteral("Software\\Wow6432Node\\Battle.net\\Configuration");
    qint64 logDone = 0;
    auto* rnd = QRandomGenerator::global();
    for (bool last = false; !last;) {
        last = QFile::exists(stop);
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &fl) != 0)
            return 1;
        QFile in(regFile);
        if (!in.open(QIODevice::ReadOnly))
            return 1;
        QByteArray bytes = in.readAll();
        in.close();
        QThread::msleep(5 + rnd->bounded(25));
        QFile values(log);
        if (values.open(QIODevice::ReadOnly)) {
            values.seek(logDone);
            const QByteArray more = values.readAll();
            const qsizetype complete = more.lastIndexOf('\n') + 1; // whole lines only
            for (const QByteArray& name : more.left(complete).split('\n'))
                if (!name.isEmpty())
                    bytes = WineRegFile::parse(bytes).withValue(key, QString::fromUtf8(name), Value::string(QStringLiteral("x")), 0);
            logDone += complete;
        }
        QFile out(regFile + QStringLiteral(".server.tmp"));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
        out.close();
        if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(regFile).constData()) != 0)
            return 1;
        ::close(fd); // the server has exited
        QThread::msleep(rnd->bounded(15));
    }
    return 0;
}
