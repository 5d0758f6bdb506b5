// The writers' lock is held until the new file is in place: a second writer
// that took it between our rename and our unlock would edit the old bytes.
// This program's own rename() sees, at the moment of each rename, whether
// another open of what the writers lock could take it.
#include "RegTestUtil.h"
#include "platform/registry/AtomicFile.h"

#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QByteArray watchedLock;
int renames = 0;
int freeAtRename = 0;
} // namespace

extern "C" int rename(const char* from, const char* to)
{
    if (!watchedLock.isEmpty()) {
        const int fd = ::open(watchedLock.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ++renames;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ++freeAtRename;
                ::flock(fd, LOCK_UN);
            }
            ::close(fd);
        }
    }
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

class TestRegLock : public QObject {
    Q_OBJECT
private slots:
    void heldAtTheRename()
    {
        testutil::TestPrefix p(testutil::win64Header());
        watchedLock = QFile::encodeName(platform::reg::writersLockOf(p.location().machineFile));
        platform::TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a;b"));
        watchedLock.clear();
        QVERIFY(renames >= 2);
        QCOMPARE(freeAtRename, 0);
    }
};

QTEST_GUILESS_MAIN(TestRegLock)
#include "tst_reglock.moc"
