#include "platform/registry/AtomicFile.h"

#include "platform/core/TextLanguage.h"
#include "platform/core/UniqueFd.h"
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
    bool steady = false; // the file was not changed while it was read
};

FileVersion versionFrom(const struct stat& st)
{
    return {true,
            quint64(st.st_dev),
            quint64(st.st_ino),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

RawRead readRaw(const QByteArray& path)
{
    RawRead r;
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        r.err = errno;
        r.exists = errno != ENOENT;
        return r;
    }
    r.exists = true;
    if (::fstat(fd.get(), &r.st) != 0) {
        r.err = errno;
        return r;
    }
    if (S_ISDIR(r.st.st_mode)) {
        r.err = EISDIR;
        return r;
    }
    r.bytes.reserve(qsizetype(r.st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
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
    struct stat after {};
    r.steady = r.err == 0 && ::fstat(fd.get(), &after) == 0 && versionFrom(after) == versionFrom(r.st)
        && r.bytes.size() == qsizetype(r.st.st_size);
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
    throw ERegistryException(
        say(QStringLiteral("Impossible d'enregistrer %1 dans %2 : %3."), QStringLiteral("Cannot store %1 in %2: %3."))
            .arg(what, path, why));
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

// Writers lock the file's folder itself: a rename inside it keeps the
// folder's inode, and nothing is created among Wine's files, nor left after
// us. Every writer of ours, window or command line, resolves the same folder.
QByteArray lockPathOf(const Target& t) { return t.dir; }

// Holds the writers' lock of one file until it goes out of scope.
class WriterLock {
public:
    WriterLock(const Target& t, const QString& what, const QString& shown)
    {
        QByteArray path = lockPathOf(t);
        fd_.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_)
            refuse(what, shown,
                   say(QStringLiteral("verrou %1 : %2"), QStringLiteral("lock %1: %2"))
                       .arg(QFile::decodeName(path), errorText(errno)));
        // Polled rather than blocking, so that a writer that hangs holding it
        // makes us fail instead of hang with it.
        for (int waited = 0;; ++waited) {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
                return;
            // NFS makes flock a byte-range lock, which needs a file open for
            // writing: a folder there cannot be locked (EBADF), the same for
            // every writer, so all of them lock a file beside the registry's.
            if (errno == EBADF && path == t.dir) {
                path = t.dir + "/." + t.base + ".ferrolan.lock";
                fd_.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
                if (!fd_)
                    refuse(what, shown,
                           say(QStringLiteral("verrou %1 : %2"), QStringLiteral("lock %1: %2"))
                               .arg(QFile::decodeName(path), errorText(errno)));
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                refuse(what, shown,
                       say(QStringLiteral("verrou %1 : %2"), QStringLiteral("lock %1: %2"))
                           .arg(QFile::decodeName(path), errorText(errno)));
            if (waited >= kLockWaitMs)
                refuse(what, shown,
                       say(QStringLiteral("un autre programme garde le fichier verrouillé"),
                           QStringLiteral("another program keeps the file locked")));
            QThread::msleep(1);
        }
    }

private:
    UniqueFd fd_; // closing releases the lock
};

// A temporary file's name, removed with its owner unless it was renamed into place.
class TempName {
public:
    explicit TempName(QByteArray path) : path_(std::move(path)) {}
    ~TempName()
    {
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    void keep() { path_.clear(); }

private:
    QByteArray path_;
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
        const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd)
            continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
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
    if (s.readable && r.steady)
        s.version = versionFrom(r.st);
    return s;
}

FileVersion versionOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return versionFrom(st);
}

QString writersLockOf(const QString& path) { return QFile::decodeName(lockPathOf(targetOf(path))); }

FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino)};
}

void checkReplaceable(const QString& path, const QString& what)
{
    const Target t = targetOf(path);
    const QString shown = QFile::decodeName(t.path);
    struct stat st {};
    if (::stat(t.path.constData(), &st) == 0 && (st.st_mode & 0222) == 0)
        refuse(what, shown,
               say(QStringLiteral("le fichier est en lecture seule"), QStringLiteral("the file is read-only")));
    if (::access(t.dir.constData(), W_OK) != 0 && errno != ENOENT)
        refuse(what, shown, errorText(errno));
}

FileStamp rewriteFile(const QString& path, const QString& what,
                      const std::function<QByteArray(const QByteArray& current, bool exists)>& edit, bool createMissing)
{
    const Target t = targetOf(path);
    const QByteArray& target = t.path;
    const QByteArray& dir = t.dir;
    const QString shown = QFile::decodeName(target);
    if (createMissing && !QDir().mkpath(QFile::decodeName(dir)))
        refuse(what, shown,
               say(QStringLiteral("impossible de créer le dossier"), QStringLiteral("the folder cannot be made")));
    const WriterLock lock(t, what, shown);
    removeLeftovers(t);

    for (int attempt = 0; attempt < 5; ++attempt) {
        const RawRead before = readRaw(target);
        if (before.exists && before.err)
            refuse(what, shown, errorText(before.err));
        if (!before.exists && !createMissing)
            refuse(what, shown,
                   say(QStringLiteral("le fichier n'existe plus"), QStringLiteral("the file no longer exists")));
        // A file marked read-only stays so, even for a user whom the system
        // would let replace it.
        if (before.exists && (before.st.st_mode & 0222) == 0)
            refuse(what, shown,
                   say(QStringLiteral("le fichier est en lecture seule"), QStringLiteral("the file is read-only")));
        const QByteArray next = edit(before.bytes, before.exists);
        if (before.exists && next == before.bytes)
            return {true, quint64(before.st.st_dev), quint64(before.st.st_ino)};

        QByteArray tmpl = dir + "/." + t.base + kTempMark + "XXXXXX";
        UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (!fd)
            refuse(what, shown, errorText(errno));
        TempName temp(tmpl); // gone again on every way out but the rename
        // Held until the rename: a leftover that nobody holds is a dead writer's.
        ::flock(fd.get(), LOCK_EX | LOCK_NB);
        const UniqueFd held(::dup(fd.get()));
        if (!held)
            refuse(what, shown, errorText(errno));
        if (before.exists) {
            if (::fchmod(fd.get(), before.st.st_mode & 07777) != 0)
                refuse(what, shown, errorText(errno));
            if (::fchown(fd.get(), before.st.st_uid, before.st.st_gid) != 0) {
                // Keeping the owner only works for root; the mode is what matters.
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(fd.get(), 0666 & ~mask) != 0)
                refuse(what, shown, errorText(errno));
        }
        if (!writeAll(fd.get(), next) || ::fsync(fd.get()) != 0)
            refuse(what, shown, errorText(errno));
        // Closed by hand: a failing close can mean lost data.
        if (::close(fd.release()) != 0)
            refuse(what, shown, errorText(errno));
        // Wine may have saved meanwhile (our own writers wait for the lock):
        // then start again from what is there now.
        const RawRead now = readRaw(target);
        if (!sameFile(before, now))
            continue;
        if (::rename(tmpl.constData(), target.constData()) != 0)
            refuse(what, shown, errorText(errno));
        temp.keep();
        struct stat st {};
        const bool stamped = ::fstat(held.get(), &st) == 0;
        const UniqueFd dfd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd)
            ::fsync(dfd.get());
        return {stamped, quint64(st.st_dev), quint64(st.st_ino)};
    }
    refuse(what, shown,
           say(QStringLiteral("le fichier change sans cesse pendant l'écriture"),
               QStringLiteral("the file changes again and again while it is written")));
}

} // namespace platform::reg
