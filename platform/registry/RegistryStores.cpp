#include "platform/registry/RegistryStores.h"

#include "platform/core/TextLanguage.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegScript.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistrySession.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QDateTime>
#include <QFile>

namespace platform::reg {

QString rootName(bool machine)
{
    return machine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

QString keyLabel(const QString& key) { return say(QStringLiteral("la clé %1"), QStringLiteral("the key %1")).arg(key); }

ERegistryException unreadableLine(const QString& what, const QString& file, const ParseError& error)
{
    return ERegistryException(
        say(QStringLiteral("Impossible d'enregistrer %1 : la ligne %2 de %3 est illisible (%4) : %5"),
            QStringLiteral("Cannot store %1: line %2 of %3 cannot be read (%4): %5"))
            .arg(what)
            .arg(error.line)
            .arg(file, error.reason, error.text));
}

QString filePathOf(const QStringList& path, bool machine, bool win64)
{
    QStringList p = path;
    // A 32-bit program's HKLM\Software is Software\Wow6432Node. Keys that Wine
    // shares between the views (Software\Classes and a few more) are links in
    // the file; they are not followed here, since none of our keys is shared.
    if (machine && win64 && !p.isEmpty() && foldCase(p.first()) == QLatin1String("SOFTWARE")
        && !(p.size() > 1 && foldCase(p.at(1)) == QLatin1String("WOW6432NODE")))
        p.insert(1, QStringLiteral("Wow6432Node"));
    return p.join(QLatin1Char('\\'));
}

void checkNameLimits(const QStringList& path, const QString* valueName, const QString& what)
{
    for (const QString& c : path)
        if (c.size() > kMaxKeyComponent)
            throw ERegistryException(
                say(QStringLiteral("Impossible d'enregistrer %1 : le nom de clé « %2… » dépasse %3 caractères."),
                    QStringLiteral("Cannot store %1: the key name \"%2...\" is longer than %3 characters."))
                    .arg(what, c.left(40))
                    .arg(kMaxKeyComponent));
    // A zero cannot be written in a script for `reg import`, nor kept by Wine's files.
    if (valueName && valueName->contains(QChar(u'\0')))
        throw ERegistryException(
            say(QStringLiteral("Impossible d'enregistrer %1 : le nom de valeur contient un caractère nul."),
                QStringLiteral("Cannot store %1: the value name holds a null character."))
                .arg(what));
    if (valueName && valueName->size() > kMaxValueName)
        throw ERegistryException(
            say(QStringLiteral("Impossible d'enregistrer %1 : le nom de valeur dépasse %2 caractères."),
                QStringLiteral("Cannot store %1: the value name is longer than %2 characters."))
                .arg(what)
                .arg(kMaxValueName));
}

namespace {

QString valueLabel(const QString& name)
{
    return name.isEmpty() ? say(QStringLiteral("la valeur par défaut"), QStringLiteral("the default value"))
                          : say(QStringLiteral("la valeur '%1'"), QStringLiteral("the value '%1'")).arg(name);
}

class FileStore : public HiveStore {
public:
    FileStore(QString file, bool machine, bool win64WhenNew, bool createMissing)
        : file_(std::move(file)), machine_(machine), win64WhenNew_(win64WhenNew), createMissing_(createMissing)
    {
    }

    bool viaServer() const override { return false; }

    bool keyExists(const QStringList& path) override
    {
        // The root and its Software key exist in every registry.
        if (path.isEmpty() || (path.size() == 1 && foldCase(path.first()) == QLatin1String("SOFTWARE")))
            return true;
        const HiveRead read = readFile(keyLabel(path.join(QLatin1Char('\\'))));
        return read.file && read.file->keyExists(filePathOf(path, machine_, read.file->win64));
    }

    bool createKey(const QStringList& path) override
    {
        // A key that cannot be made is the registry's error, with its reason:
        // never taken for a key that is not there.
        const QString what = keyLabel(path.join(QLatin1Char('\\')));
        stamp_ = {};
        checkNameLimits(path, nullptr, what);
        forgetHiveRead(file_);
        stamp_ = rewriteFile(
            file_, what,
            [&](const QByteArray& current, bool exists) {
                const WineRegFile f = parsed(current, exists, what);
                return f.withKey(filePathOf(path, machine_, f.win64), QDateTime::currentSecsSinceEpoch());
            },
            createMissing_);
        return true;
    }

    std::optional<Value> readValue(const QStringList& path, const QString& name) override
    {
        const HiveRead read = readFile(valueLabel(name));
        if (!read.file)
            return std::nullopt;
        // A file with unreadable lines is still read for what can be read,
        // as Wine loads it; only writes refuse it.
        return read.file->value(filePathOf(path, machine_, read.file->win64), name);
    }

    void writeValue(const QStringList& path, const QString& name, const Value& value) override
    {
        stamp_ = {};
        checkNameLimits(path, &name, valueLabel(name));
        forgetHiveRead(file_);
        stamp_ = rewriteFile(
            file_, valueLabel(name),
            [&](const QByteArray& current, bool exists) {
                const WineRegFile f = parsed(current, exists, valueLabel(name));
                return f.withValue(filePathOf(path, machine_, f.win64), name, value,
                                   QDateTime::currentSecsSinceEpoch());
            },
            createMissing_);
    }

    void deleteValue(const QStringList& path, const QString& name) override
    {
        stamp_ = {};
        forgetHiveRead(file_);
        stamp_ = rewriteFile(
            file_, valueLabel(name),
            [&](const QByteArray& current, bool exists) {
                const WineRegFile f = parsed(current, exists, valueLabel(name));
                return f.withoutValue(filePathOf(path, machine_, f.win64), name);
            },
            createMissing_);
    }

    bool writeStillThere() const override { return !stamp_.valid || stamp_ == stampOf(file_); }

private:
    // The file's bytes; a missing file holds nothing (it is made at the first
    // write), but one that is there and cannot be read is the registry's
    // error: read as empty, the next store would write over what it holds.
    HiveRead readFile(const QString& what) const
    {
        HiveRead snap = readHive(file_);
        if (snap.exists && !snap.readable)
            throw ERegistryException(
                say(QStringLiteral("Impossible de lire %1 : le fichier %2 ne peut pas être lu (%3)."),
                    QStringLiteral("Cannot read %1: the file %2 cannot be read (%3)."))
                    .arg(what, file_, snap.error));
        if (!snap.exists && !createMissing_)
            throw ERegistryException(say(QStringLiteral("Impossible de lire %1 : le fichier %2 n'existe plus."),
                                         QStringLiteral("Cannot read %1: the file %2 no longer exists."))
                                         .arg(what, file_));
        return snap;
    }

    WineRegFile parsed(const QByteArray& current, bool exists, const QString& what) const
    {
        WineRegFile f = WineRegFile::parse(exists ? current : WineRegFile::newFileHeader(machine_, win64WhenNew_));
        if (f.error)
            throw unreadableLine(what, file_, *f.error);
        return f;
    }

    QString file_;
    bool machine_;
    bool win64WhenNew_;
    bool createMissing_;
    FileStamp stamp_;
};

// Through the prefix's running wineserver, by the batches of the operation
// under way: a single write here is a batch of one.
class WineStore : public HiveStore {
public:
    WineStore(std::shared_ptr<RegistrySession> session, bool machine) : session_(std::move(session)), machine_(machine)
    {
    }

    bool viaServer() const override { return true; }

    bool keyExists(const QStringList& path) override
    {
        // The root and its Software key exist in every registry; exporting
        // them would take ages.
        if (path.isEmpty() || (path.size() == 1 && foldCase(path.first()) == QLatin1String("SOFTWARE")))
            return true;
        return readKey(*session_, {machine_, path}, keyLabel(full(path))).exists;
    }

    bool createKey(const QStringList& path) override
    {
        checkNameLimits(path, nullptr, keyLabel(full(path)));
        reg::createKey(session_, {machine_, path}, keyLabel(full(path)));
        return true;
    }

    std::optional<Value> readValue(const QStringList& path, const QString& name) override
    {
        if (path.isEmpty())
            return std::nullopt; // the hive's root holds no values
        const KeyRead key = readKey(*session_, {machine_, path}, valueLabel(name));
        const auto it = key.values.constFind(foldCase(name));
        if (it == key.values.constEnd())
            return std::nullopt;
        return *it;
    }

    void writeValue(const QStringList& path, const QString& name, const Value& value) override
    {
        checkNameLimits(path, &name, valueLabel(name));
        ScriptOp set = op(ScriptOp::SetValue, path);
        set.name = name;
        set.value = value;
        applyWrites(*session_, {set},
                    say(QStringLiteral("%1 dans %2"), QStringLiteral("%1 in %2")).arg(valueLabel(name), full(path)));
    }

    void deleteValue(const QStringList& path, const QString& name) override
    {
        ScriptOp del = op(ScriptOp::DeleteValue, path);
        del.name = name;
        applyWrites(*session_, {del},
                    say(QStringLiteral("%1 dans %2"), QStringLiteral("%1 in %2")).arg(valueLabel(name), full(path)));
    }

private:
    QString full(const QStringList& path) const { return fullKeyName({machine_, path}); }

    ScriptOp op(ScriptOp::Kind kind, const QStringList& path) const
    {
        ScriptOp o;
        o.kind = kind;
        o.rootName = rootName(machine_);
        o.key = path.join(QLatin1Char('\\'));
        return o;
    }

    std::shared_ptr<RegistrySession> session_;
    bool machine_;
};

} // namespace

std::unique_ptr<HiveStore> makeFileStore(const QString& file, bool machine, bool win64WhenNew, bool createMissing)
{
    return std::make_unique<FileStore>(file, machine, win64WhenNew, createMissing);
}

std::unique_ptr<HiveStore> makeWineStore(std::shared_ptr<RegistrySession> session, bool machine)
{
    return std::make_unique<WineStore>(std::move(session), machine);
}

} // namespace platform::reg
