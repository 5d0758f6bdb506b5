/*
 * Opens a path that may name anything and gives back its bytes only once the open descriptor
 * proves to be a regular file within the size limit. readRegularFile gets its descriptor from
 * openRegularFile, which reports through its out-parameters, and an invalid descriptor ends the
 * read with that status and text. The limit is then checked twice, on the size fstat reports and
 * on the bytes as they arrive.
 */
#include "platform/prefix/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

QString sizeText(qint64 bytes)
{
    // Only exact multiples move up a unit, so no limit is rounded: 1572864 gives "1536 KiB", 1500
    // gives "1500 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

UniqueFd openRegularFile(const QString& path, RegularFileRead::Status* status, QString* error)
{
    const auto refuse = [&](const QString& why) {
        *status = RegularFileRead::Refused;
        *error = why;
        return UniqueFd();
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        const int err = errno;
        // ENOTDIR means a parent in the path is not a folder, so nothing can be there either;
        // `error` stays untouched.
        if (err == ENOENT || err == ENOTDIR) {
            *status = RegularFileRead::Missing;
            return UniqueFd();
        }
        return refuse(err == ELOOP ? QStringLiteral("a loop of symbolic links") : errnoText(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return refuse(errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(S_ISDIR(st.st_mode)        ? QStringLiteral("a folder, not a file")
                          : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO, not a regular file")
                                                 : QStringLiteral("not a regular file (a device or a socket)"));
    // A regular file: reads no longer need to be non-blocking.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    *status = RegularFileRead::Read;
    return fd;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    RegularFileRead r;
    UniqueFd fd = openRegularFile(path, &r.status, &r.error);
    if (!fd)
        return r;
    const auto refuse = [&r](const QString& why) {
        r.status = RegularFileRead::Refused;
        r.error = why;
        r.bytes.clear();
        return r;
    };
    struct stat st {};
    // A failing fstat is not an error here, since the loop below enforces the limit anyway.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > maxBytes)
        return refuse(QStringLiteral("larger than %1").arg(sizeText(maxBytes)));
    // The size may change while read (or lie, in /proc): the cap holds on what is read.
    QByteArray buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return refuse(errnoText(errno));
        }
        if (n == 0)
            break;
        // Tested before appending, so the buffer never exceeds the limit; with 65536, a file of
        // 65536 bytes passes and one of 65537 is refused.
        if (buffer.size() + n > maxBytes)
            return refuse(QStringLiteral("larger than %1").arg(sizeText(maxBytes)));
        buffer.append(chunk, n);
    }
    // Set only at end of file, so a caller never sees part of one.
    r.bytes = buffer;
    return r;
}

} // namespace platform
