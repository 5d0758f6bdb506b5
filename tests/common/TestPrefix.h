#pragma once
// A throw-away Wine prefix for tests: a temporary folder whose system.reg (and
// user.reg, when given) holds the bytes a test starts from, and whole-file
// reads and writes for comparing bytes. Header-only, Qt Core.
#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace testutil {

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

// The first lines of a win64 prefix's system.reg as Wine writes them; a test
// appends its sections.
inline QByteArray win64Header()
{
    return "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
}

// The games' "Server List" value holding `list`, as a section of a win64
// system.reg (32-bit view).
inline QByteArray serverListSection(const QByteArray& list)
{
    return "\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n"
           "\"Server List\"=\"" + list + "\"\n";
}

class TestPrefix {
public:
    // A user.reg is made only when `user` is not null.
    explicit TestPrefix(const QByteArray& machine, const QByteArray& user = QByteArray())
    {
        if (!dir_.isValid())
            qFatal("cannot make a temporary prefix: %s", qPrintable(dir_.errorString()));
        location_.prefix = dir_.path();
        location_.machineFile = dir_.filePath(QStringLiteral("system.reg"));
        location_.userFile = dir_.filePath(QStringLiteral("user.reg"));
        // A test must not run on a prefix it did not get.
        if (!writeFile(location_.machineFile, machine) || (!user.isNull() && !writeFile(location_.userFile, user)))
            qFatal("cannot write the registry of %s", qPrintable(dir_.path()));
    }

    ~TestPrefix()
    {
        if (!inEnvironment_)
            return;
        restore("WINEPREFIX", oldPrefix_);
        restore("XDG_DATA_HOME", oldDataHome_);
        restore("XDG_CONFIG_HOME", oldConfigHome_);
        platform::RegistryLocation::forget();
    }

    TestPrefix(const TestPrefix&) = delete;
    TestPrefix& operator=(const TestPrefix&) = delete;

    const platform::RegistryLocation& location() const { return location_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString machineFile() const { return location_.machineFile; }
    QString userFile() const { return location_.userFile; }
    QByteArray machine() const { return readFile(location_.machineFile); }
    QByteArray user() const { return readFile(location_.userFile); }

    // Makes this the prefix that code finding it through the environment
    // uses: WINEPREFIX, and XDG_DATA_HOME and XDG_CONFIG_HOME inside it (so
    // that nothing falls back to the user's own files, nor a choice of prefix
    // reaches them), until the object goes; then all are as
    // they were before, and the registry's location is looked for again.
    void useAsEnvironment()
    {
        if (!inEnvironment_) {
            oldPrefix_ = current("WINEPREFIX");
            oldDataHome_ = current("XDG_DATA_HOME");
            oldConfigHome_ = current("XDG_CONFIG_HOME");
            inEnvironment_ = true;
        }
        qputenv("WINEPREFIX", QFile::encodeName(dir_.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("xdg"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("xdg-config"))));
        // The program decides where its registry is once; a test decides anew.
        platform::RegistryLocation::forget();
    }

private:
    // A variable's value; none when it is not set (set but empty is kept).
    static std::optional<QByteArray> current(const char* name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }

    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    QTemporaryDir dir_;
    platform::RegistryLocation location_;
    bool inEnvironment_ = false;
    std::optional<QByteArray> oldPrefix_;
    std::optional<QByteArray> oldDataHome_;
    std::optional<QByteArray> oldConfigHome_;
};

} // namespace testutil
