#pragma once
// Reading a settings file that may be anything: a FIFO, a device, a link
// loop, a huge or sparse file, named where a launcher or the player keeps a
// small text. Only a regular file is read, and never more than asked; no
// call blocks on a FIFO or a device.
#include "platform/core/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace platform {

struct RegularFileRead {
    enum Status {
        Read,    // `bytes` holds the whole file
        Missing, // nothing there (or a link to nothing): most launchers are not installed
        Refused, // there, but not read: `error` says why (English, for a diagnostics line)
    } status = Missing;
    QByteArray bytes;
    QString error;
};

// Opens `path` for reading only, with O_NONBLOCK (a FIFO opens at once and a
// device does not wait), then checks with fstat on the open descriptor that it
// is a regular file (a link to one is followed; a loop of links is an error);
// reads at most `maxBytes`, and a file larger than that is refused whole.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

// The same open and check, for a caller that reads the file in pieces; an
// invalid descriptor with `status` Missing or Refused (and `error`) otherwise.
UniqueFd openRegularFile(const QString& path, RegularFileRead::Status* status, QString* error);

// "4 MiB", "512 KiB", "100 bytes": a size limit for people.
QString sizeText(qint64 bytes);

} // namespace platform
