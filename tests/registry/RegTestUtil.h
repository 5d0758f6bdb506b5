#pragma once
// Small helpers shared by the registry tests: a throw-away prefix holding a
// fixture, and whole-file reads for byte comparisons.
#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace regtest {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray fixture(const QString& name)
{
    return readFile(QStringLiteral(FIXTURE_DIR "/") + name);
}

// A prefix folder whose system.reg holds `machine` (and user.reg `user`).
struct Prefix {
    QTemporaryDir dir;
    platform::RegistryLocation location;

    explicit Prefix(const QByteArray& machine, const QByteArray& user = QByteArray())
    {
        location.prefix = dir.path();
        location.machineFile = dir.filePath(QStringLiteral("system.reg"));
        location.userFile = dir.filePath(QStringLiteral("user.reg"));
        writeFile(location.machineFile, machine);
        if (!user.isNull())
            writeFile(location.userFile, user);
    }
    QByteArray machine() const { return readFile(location.machineFile); }
    QByteArray user() const { return readFile(location.userFile); }
};

// `before` with exactly one occurrence of `oldLine` replaced by `newLine`;
// empty when `oldLine` is not there exactly once.
inline QByteArray replacedOnce(const QByteArray& before, const QByteArray& oldLine, const QByteArray& newLine)
{
    if (before.count(oldLine) != 1)
        return QByteArray();
    QByteArray out = before;
    return out.replace(oldLine, newLine);
}

} // namespace regtest
