#include "platform/registry/AtomicFile.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reg {

namespace {

struct RawRead {
    bool exists = false;
    int err = 0;
    QByteArray bytes;
    struct stat st {};
};

RawRead readRaw(const QByteArray& path)
{
    RawRead r;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.err = errno;
        r.exists = errno != ENOENT;
        return r;
    }
    r.exists = true;
    if (::fstat(fd, &r.st) != 0) {
        r.err = errno;
        ::close(fd);
        return r;
    }
    if (S_ISDIR(r.st.st_mode)) {
        r.err = EISDIR;
        ::close(fd);
        return r;
    }
    r.bytes.reserve(qsizetype(r.st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            r.err = errno;
            break;
        }
        if (got == 0)
            break;
        r.bytes.append(buf, qsizetype(got));
    }
    ::close(fd);
    return r;
}

bool sameFile(const RawRead& a, const RawRead& b)
{
    return a.exists == b.exists && a.err == b.err && a.st.st_ino == b.st.st_ino && a.st.st_dev == b.st.st_dev
           && a.st.st_size == b.st.st_size && a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec
           && a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec && a.bytes == b.bytes;
}

// Where the bytes really go: a symlinked file is written through to its target.
QByteArray resolveTarget(const QString& path)
{
    QByteArray p = QFile::encodeName(path);
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        const ssize_t len = ::readlink(p.constData(), buf, sizeof buf - 1);
        if (len < 0)
            return p;
        QByteArray target(buf, qsizetype(len));
        if (!target.startsWith('/')) {
            const qsizetype slash = p.lastIndexOf('/');
            target = (slash >= 0 ? p.left(slash + 1) : QByteArray()) + target;
        }
        p = target;
    }
    return p;
}

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

[[noreturn]] void refuse(const QString& what, const QString& path, const QString& why)
{
    throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 dans %2 : %3.").arg(what, path, why));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        left -= put;
    }
    return true;
}

constexpr char kTempMark[] = ".ferrolan-"; // .<name>.ferrolan-XXXXXX
constexpr int kLockWaitMs = 30000;

struct Target {
    QByteArray path, dir, base;
};

Target targetOf(const QString& path)
{
    Target t;
    t.path = resolveTarget(path);
    const qsizetype slash = t.path.lastIndexOf('/');
    t.dir = slash > 0 ? t.path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    t.base = t.path.mid(slash + 1);
    return t;
}

QByteArray lockPathOf(const Target& t)
{
    return t.dir + "/." + t.base + ".ferrolan.lock";
}

// Holds the writers' lock of one file until it goes out of scope.
class WriterLock {
public:
    WriterLock(const Target& t, const QString& what, const QString& shown)
    {
        const QByteArray path = lockPathOf(t);
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0)
            refuse(what, shown, QStringLiteral("verrou %1 : %2").arg(QFile::decodeName(path), errorText(errno)));
        // Polled rather than blocking, so that a writer that hangs holding it
        // makes us fail instead of hang with it.
        for (int waited = 0;; ++waited) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int err = errno;
                ::close(fd_);
                refuse(what, shown, QStringLiteral("verrou %1 : %2").arg(QFile::decodeName(path), errorText(err)));
            }
            if (waited >= kLockWaitMs) {
                ::close(fd_);
                refuse(what, shown, QStringLiteral("un autre programme garde le fichier verrouillé"));
            }
            QThread::msleep(1);
        }
    }
    ~WriterLock() { ::close(fd_); } // closing releases the lock
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_ = -1;
};

// Temporary files of this file that no live writer holds: what killed
// writers left. Called under the writers' lock.
void removeLeftovers(const Target& t)
{
    DIR* d = ::opendir(t.dir.constData());
    if (!d)
        return;
    const QByteArray mark = "." + t.base + kTempMark;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name.size() != mark.size() + 6 || !name.startsWith(mark))
            continue;
        const QByteArray path = t.dir + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(d);
}

} // namespace

FileSnapshot readWholeFile(const QString& path)
{
    const RawRead r = readRaw(QFile::encodeName(path));
    FileSnapshot s;
    s.exists = r.exists;
    s.readable = r.exists && r.err == 0;
    if (r.err && r.err != ENOENT)
        s.error = errorText(r.err);
    s.bytes = r.bytes;
    return s;
}

QString lockFileOf(const QString& path)
{
    return QFile::decodeName(lockPathOf(targetOf(path)));
}

FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino)};
}

FileStamp rewriteFile(const QString& path, const QString& what,
                      const std::function<QByteArray(const QByteArray& current, bool exists)>& edit, bool createMissing)
{
    const Target t = targetOf(path);
    const QByteArray& target = t.path;
    const QByteArray& dir = t.dir;
    const QString shown = QFile::decodeName(target);
    if (createMissing && !QDir().mkpath(QFile::decodeName(dir)))
        refuse(what, shown, QStringLiteral("impossible de créer le dossier"));
    const WriterLock lock(t, what, shown);
    removeLeftovers(t);

    for (int attempt = 0; attempt < 5; ++attempt) {
        const RawRead before = readRaw(target);
        if (before.exists && before.err)
            refuse(what, shown, errorText(before.err));
        if (!before.exists && !createMissing)
            refuse(what, shown, QStringLiteral("le fichier n'existe plus"));
        // A file marked read-only stays so, even for a user whom the system
        // would let replace it.
        if (before.exists && (before.st.st_mode & 0222) == 0)
            refuse(what, shown, QStringLiteral("le fichier est en lecture seule"));
        const QByteArray next = edit(before.bytes, before.exists);
        if (before.exists && next == before.bytes)
            return {true, quint64(before.st.st_dev), quint64(before.st.st_ino)};

        QByteArray tmpl = dir + "/." + t.base + kTempMark + "XXXXXX";
        const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            refuse(what, shown, errorText(errno));
        // Held until the rename: a leftover that nobody holds is a dead writer's.
        ::flock(fd, LOCK_EX | LOCK_NB);
        const int held = ::dup(fd);
        auto fail = [&](int err) {
            ::unlink(tmpl.constData());
            ::close(fd);
            if (held >= 0)
                ::close(held);
            refuse(what, shown, errorText(err));
        };
        if (held < 0)
            fail(errno);
        if (before.exists) {
            if (::fchmod(fd, before.st.st_mode & 07777) != 0)
                fail(errno);
            if (::fchown(fd, before.st.st_uid, before.st.st_gid) != 0) {
                // Keeping the owner only works for root; the mode is what matters.
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(fd, 0666 & ~mask) != 0)
                fail(errno);
        }
        if (!writeAll(fd, next) || ::fsync(fd) != 0)
            fail(errno);
        if (::close(fd) != 0) {
            const int err = errno;
            ::unlink(tmpl.constData());
            ::close(held);
            refuse(what, shown, errorText(err));
        }
        // Wine may have saved meanwhile (our own writers wait for the lock):
        // then start again from what is there now.
        const RawRead now = readRaw(target);
        if (!sameFile(before, now)) {
            ::unlink(tmpl.constData());
            ::close(held);
            continue;
        }
        if (::rename(tmpl.constData(), target.constData()) != 0) {
            const int err = errno;
            ::unlink(tmpl.constData());
            ::close(held);
            refuse(what, shown, errorText(err));
        }
        struct stat st {};
        const bool stamped = ::fstat(held, &st) == 0;
        ::close(held);
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return {stamped, quint64(st.st_dev), quint64(st.st_ino)};
    }
    refuse(what, shown, QStringLiteral("le fichier change sans cesse pendant l'écriture"));
}

} // namespace platform::reg
