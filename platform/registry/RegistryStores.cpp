#include "platform/registry/RegistryStores.h"

#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegScript.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QDateTime>
#include <QFile>

namespace platform::reg {

QString rootName(bool machine)
{
    return machine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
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
            throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 : le nom de clé « %2… » dépasse %3 caractères.")
                                         .arg(what, c.left(40))
                                         .arg(kMaxKeyComponent));
    // A zero cannot be written in a script for `reg import`, nor kept by Wine's files.
    if (valueName && valueName->contains(QChar(u'\0')))
        throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 : le nom de valeur contient un caractère nul.").arg(what));
    if (valueName && valueName->size() > kMaxValueName)
        throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 : le nom de valeur dépasse %2 caractères.")
                                     .arg(what)
                                     .arg(kMaxValueName));
}

namespace {

QString valueLabel(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("la valeur par défaut") : QStringLiteral("la valeur '%1'").arg(name);
}

class FileStore : public HiveStore {
public:
    FileStore(QString file, bool machine, bool win64WhenNew, bool createMissing)
        : file_(std::move(file)), machine_(machine), win64WhenNew_(win64WhenNew), createMissing_(createMissing) {}

    bool viaServer() const override { return false; }

    bool keyExists(const QStringList& path) override
    {
        // The root and its Software key exist in every registry.
        if (path.isEmpty() || (path.size() == 1 && foldCase(path.first()) == QLatin1String("SOFTWARE")))
            return true;
        const FileSnapshot snap = readWholeFile(file_);
        if (!snap.readable)
            return false;
        const WineRegFile f = WineRegFile::parse(snap.bytes);
        return f.keyExists(filePathOf(path, machine_, f.win64));
    }

    bool createKey(const QStringList& path) override
    {
        try {
            stamp_ = {};
            checkNameLimits(path, nullptr, QStringLiteral("la clé %1").arg(path.join(QLatin1Char('\\'))));
            stamp_ = rewriteFile(file_, QStringLiteral("la clé %1").arg(path.join(QLatin1Char('\\'))),
                        [&](const QByteArray& current, bool exists) {
                            const WineRegFile f = parsed(current, exists, QStringLiteral("la clé %1").arg(path.join(QLatin1Char('\\'))));
                            return f.withKey(filePathOf(path, machine_, f.win64), QDateTime::currentSecsSinceEpoch());
                        },
                        createMissing_);
            return true;
        } catch (const ERegistryException&) {
            return false;
        }
    }

    std::optional<Value> readValue(const QStringList& path, const QString& name) override
    {
        const FileSnapshot snap = readWholeFile(file_);
        if (!snap.readable)
            return std::nullopt;
        // A file with unreadable lines is still read for what can be read,
        // as Wine loads it; only writes refuse it.
        const WineRegFile f = WineRegFile::parse(snap.bytes);
        return f.value(filePathOf(path, machine_, f.win64), name);
    }

    void writeValue(const QStringList& path, const QString& name, const Value& value) override
    {
        stamp_ = {};
        checkNameLimits(path, &name, valueLabel(name));
        stamp_ = rewriteFile(file_, valueLabel(name), [&](const QByteArray& current, bool exists) {
            const WineRegFile f = parsed(current, exists, valueLabel(name));
            return f.withValue(filePathOf(path, machine_, f.win64), name, value, QDateTime::currentSecsSinceEpoch());
        }, createMissing_);
    }

    void deleteValue(const QStringList& path, const QString& name) override
    {
        stamp_ = {};
        stamp_ = rewriteFile(file_, valueLabel(name), [&](const QByteArray& current, bool exists) {
            const WineRegFile f = parsed(current, exists, valueLabel(name));
            return f.withoutValue(filePathOf(path, machine_, f.win64), name);
        }, createMissing_);
    }

    bool writeStillThere() const override { return !stamp_.valid || stamp_ == stampOf(file_); }

private:
    WineRegFile parsed(const QByteArray& current, bool exists, const QString& what) const
    {
        WineRegFile f = WineRegFile::parse(exists ? current : WineRegFile::newFileHeader(machine_, win64WhenNew_));
        if (f.error)
            throw ERegistryException(
                QStringLiteral("Impossible d'enregistrer %1 : la ligne %2 de %3 est illisible (%4) : %5")
                    .arg(what)
                    .arg(f.error->line)
                    .arg(file_, f.error->reason, f.error->text));
        return f;
    }

    QString file_;
    bool machine_;
    bool win64WhenNew_;
    bool createMissing_;
    FileStamp stamp_;
};

class WineStore : public HiveStore {
public:
    WineStore(QString prefix, bool machine) : prefix_(std::move(prefix)), machine_(machine) {}

    bool viaServer() const override { return true; }

    bool keyExists(const QStringList& path) override
    {
        if (path.isEmpty())
            return true;
        try {
            return run({QStringLiteral("query"), full(path)}, QStringLiteral("la clé %1").arg(full(path))).exitCode == 0;
        } catch (const ERegistryException&) {
            return false;
        }
    }

    bool createKey(const QStringList& path) override
    {
        try {
            checkNameLimits(path, nullptr, QStringLiteral("la clé %1").arg(full(path)));
            return run({QStringLiteral("add"), full(path), QStringLiteral("/f")},
                       QStringLiteral("la clé %1").arg(full(path)))
                       .exitCode
                   == 0;
        } catch (const ERegistryException&) {
            return false;
        }
    }

    std::optional<Value> readValue(const QStringList& path, const QString& name) override
    {
        if (path.isEmpty())
            return std::nullopt; // the hive's root holds no values; exporting it would take ages
        const QString key = full(path);
        if (cachedKey_ != foldCase(key) || !cacheValid_)
            load(key, valueLabel(name));
        const auto it = cache_.constFind(foldCase(name));
        if (it == cache_.constEnd())
            return std::nullopt;
        return *it;
    }

    void writeValue(const QStringList& path, const QString& name, const Value& value) override
    {
        checkNameLimits(path, &name, valueLabel(name));
        const QString key = full(path);
        QStringList args{QStringLiteral("add"), key};
        if (name.isEmpty())
            args << QStringLiteral("/ve");
        else
            args << QStringLiteral("/v") << name;
        if (value.type == TypeDword) {
            args << QStringLiteral("/t") << QStringLiteral("REG_DWORD") << QStringLiteral("/d")
                 << QStringLiteral("0x%1").arg(uint32_t(value.dwordValue()), 8, 16, QLatin1Char('0'));
        } else {
            args << QStringLiteral("/t") << typeName(value.type) << QStringLiteral("/d") << value.text();
        }
        args << QStringLiteral("/f");
        const RegRun r = run(args, valueLabel(name));
        if (r.exitCode != 0)
            throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 dans %2 : « reg add » a échoué (%3).")
                                         .arg(valueLabel(name), key, regOutput(r)));
        if (cacheValid_ && cachedKey_ == foldCase(key))
            cache_.insert(foldCase(name), value);
    }

    void deleteValue(const QStringList& path, const QString& name) override
    {
        if (!readValue(path, name))
            return;
        const QString key = full(path);
        QStringList args{QStringLiteral("delete"), key};
        if (name.isEmpty())
            args << QStringLiteral("/ve");
        else
            args << QStringLiteral("/v") << name;
        args << QStringLiteral("/f");
        const RegRun r = run(args, valueLabel(name));
        if (r.exitCode != 0)
            throw ERegistryException(QStringLiteral("Impossible de supprimer %1 dans %2 : « reg delete » a échoué (%3).")
                                         .arg(valueLabel(name), key, regOutput(r)));
        if (cacheValid_ && cachedKey_ == foldCase(key))
            cache_.remove(foldCase(name));
    }

private:
    QString full(const QStringList& path) const
    {
        return (QStringList{rootName(machine_)} + path).join(QLatin1Char('\\'));
    }

    RegRun run(QStringList args, const QString& what)
    {
        args << QStringLiteral("/reg:32");
        return runWineReg(prefix_, args, what);
    }

    // Values come from `reg export`, which writes UTF-16: `reg query` prints
    // in the console's code page and would garble text outside ASCII. The
    // file goes on the prefix's C: drive, which every prefix has (Z: may have
    // been removed). The key exists (it was opened), so any failure is one.
    void load(const QString& key, const QString& what)
    {
        cache_.clear();
        cachedKey_ = foldCase(key);
        cacheValid_ = false;
        const DriveCFile file = fileOnDriveC(prefix_, QStringLiteral("key.reg"), what);
        const RegRun r = run({QStringLiteral("export"), key, file.windowsPath, QStringLiteral("/y")}, what);
        if (r.exitCode != 0)
            throw ERegistryException(QStringLiteral("Impossible de lire %1 dans %2 : « reg export » a échoué (%3).")
                                         .arg(what, key, regOutput(r)));
        QFile f(file.unixPath);
        if (!f.open(QIODevice::ReadOnly))
            throw ERegistryException(QStringLiteral("Impossible de lire %1 : « reg export » n'a rien écrit.").arg(what));
        const RegScript script = parseRegScript(f.readAll());
        if (!script.ok)
            throw ERegistryException(QStringLiteral("Impossible de lire %1 : réponse de « reg export » illisible (ligne %2).")
                                         .arg(what)
                                         .arg(script.errorLine));
        const QString folded = foldCase(key);
        for (const ScriptOp& op : script.ops) {
            if (op.kind == ScriptOp::SetValue
                && foldCase(op.rootName + QLatin1Char('\\') + op.key) == folded)
                cache_.insert(foldCase(op.name), op.value);
        }
        cacheValid_ = true;
    }

    QString prefix_;
    bool machine_;
    QString cachedKey_;
    bool cacheValid_ = false;
    QHash<QString, Value> cache_;
};

} // namespace

std::unique_ptr<HiveStore> makeFileStore(const QString& file, bool machine, bool win64WhenNew, bool createMissing)
{
    return std::make_unique<FileStore>(file, machine, win64WhenNew, createMissing);
}

std::unique_ptr<HiveStore> makeWineStore(const QString& prefix, bool machine)
{
    return std::make_unique<WineStore>(prefix, machine);
}

} // namespace platform::reg
