#include "platform/registry/Registry.h"

#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegScript.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/RegistrySession.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace platform {

using namespace platform::reg;

namespace {

// Whether the prefix's machine hive is a 64-bit one (for a user.reg we create).
bool prefixIsWin64(const RegistryLocation& loc)
{
    if (loc.prefix.isEmpty())
        return false;
    const FileSnapshot snap = readWholeFile(loc.machineFile);
    return snap.readable && WineRegFile::parse(snap.bytes.left(4096)).win64;
}

// The location was decided while the prefix had its system.reg: once that is
// gone, the registry the user was shown no longer exists.
bool prefixPresent(const RegistryLocation& loc)
{
    return loc.prefix.isEmpty() || QFileInfo::exists(loc.machineFile);
}

void requirePrefix(const RegistryLocation& loc, const QString& what)
{
    if (!loc.refusal.isEmpty())
        throw ERegistryException(loc.refusal);
    if (prefixPresent(loc))
        return;
    throw ERegistryException(QStringLiteral("Impossible d'accéder à %1 : le registre du préfixe Wine %2 a disparu (%3 introuvable).")
                                 .arg(what, loc.prefix, loc.machineFile));
}

std::unique_ptr<HiveStore> storeFor(const RegistryLocation& loc, RootKey root, const QString& what)
{
    requirePrefix(loc, what);
    const bool machine = root == RootKey::LocalMachine;
    if (auto session = serverSession(loc.prefix))
        return makeWineStore(std::move(session), machine);
    // In a prefix, Wine made system.reg: we never make another one there.
    const bool createMissing = loc.prefix.isEmpty() || !machine;
    return makeFileStore(machine ? loc.machineFile : loc.userFile, machine, !machine && prefixIsWin64(loc),
                         createMissing);
}

} // namespace

struct TRegistry::Impl {
    RegistryOperation operation; // one, unless the caller's joins it to a larger one
    RegistryLocation location;
    RootKey root = RootKey::LocalMachine;
    bool open = false;
    QStringList path;
    std::unique_ptr<HiveStore> store;

    HiveStore& reader()
    {
        if (!store)
            store = storeFor(location, root, QStringLiteral("la clé %1").arg(keyName()));
        return *store;
    }
    // A server may have started since the key was opened: never edit the
    // file under it.
    HiveStore& writer()
    {
        const bool running = serverSession(location.prefix) != nullptr;
        if (!store || store->viaServer() != running)
            store = storeFor(location, root, QStringLiteral("la clé %1").arg(keyName()));
        return *store;
    }
    QString keyName() const
    {
        return (QStringList{rootName(root == RootKey::LocalMachine)} + path).join(QLatin1Char('\\'));
    }
    // Carries out one write. A wineserver that starts during a direct write
    // loads the file as it was and would later save over the write: if one
    // came up, the write is made again through it; if the file we wrote was
    // replaced meanwhile, the write is made again from the start.
    template <typename Op>
    auto write(HiveStore& first, Op op)
    {
        HiveStore* s = &first;
        for (int attempt = 0;; ++attempt) {
            auto result = op(*s);
            if (s->viaServer() || location.prefix.isEmpty())
                return result;
            if (auto session = serverSession(location.prefix)) {
                store = makeWineStore(std::move(session), root == RootKey::LocalMachine);
                return op(*store);
            }
            if (s->writeStillThere())
                return result;
            if (attempt == 4)
                throw ERegistryException(QStringLiteral("Impossible d'enregistrer dans %1 : le fichier est remplacé sans cesse pendant l'écriture.")
                                             .arg(location.prefix));
            s = &writer();
        }
    }
};

TRegistry::TRegistry() : TRegistry(RegistryLocation::current()) {}

TRegistry::TRegistry(RegistryLocation location) : d(std::make_unique<Impl>())
{
    d->location = std::move(location);
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(RootKey root)
{
    CloseKey();
    d->root = root;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    QStringList target = key.startsWith(QLatin1Char('\\')) || !d->open ? QStringList() : d->path;
    target += splitKeyPath(key);
    if (!d->location.refusal.isEmpty())
        throw ERegistryException(d->location.refusal); // never "no key": nothing is there to have one
    if (!prefixPresent(d->location))
        return false; // reads and writes say why
    const QString full = (QStringList{rootName(d->root == RootKey::LocalMachine)} + target).join(QLatin1Char('\\'));
    d->store = storeFor(d->location, d->root, QStringLiteral("la clé %1").arg(full)); // every open reads afresh
    const bool ok = d->store->keyExists(target)
                    || (canCreate && d->write(*d->store, [&](HiveStore& s) { return s.createKey(target); }));
    if (ok) {
        d->open = true;
        d->path = target;
    }
    return ok;
}

void TRegistry::CloseKey()
{
    d->open = false;
    d->path.clear();
    d->store.reset();
}

QString TRegistry::CurrentPath() const
{
    return d->path.join(QLatin1Char('\\'));
}

bool TRegistry::ValueExists(const QString& name)
{
    return d->reader().readValue(d->path, name).has_value();
}

QString TRegistry::ReadString(const QString& name)
{
    const auto v = d->reader().readValue(d->path, name);
    if (!v)
        return QString();
    if (!v->isString())
        throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1' : %2 au lieu de REG_SZ ou REG_EXPAND_SZ.")
                                     .arg(name, typeName(v->type)));
    return v->text();
}

int32_t TRegistry::ReadInteger(const QString& name)
{
    const auto v = d->reader().readValue(d->path, name);
    if (!v)
        throw ERegistryException(QStringLiteral("Impossible de lire '%1' : la valeur n'existe pas dans %2.")
                                     .arg(name, d->keyName()));
    if (v->type != TypeDword)
        throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1' : %2 au lieu de REG_DWORD.")
                                     .arg(name, typeName(v->type)));
    if (v->data.size() != 4)
        throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1' : REG_DWORD de %2 octets au lieu de 4.")
                                     .arg(name)
                                     .arg(v->data.size()));
    return v->dwordValue();
}

bool TRegistry::ReadBool(const QString& name)
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    requirePrefix(d->location, QStringLiteral("'%1'").arg(name));
    if (!d->open || d->path.isEmpty())
        throw ERegistryException(QStringLiteral("Impossible d'enregistrer '%1' : aucune clé n'est ouverte.").arg(name));
    d->write(d->writer(), [&](HiveStore& s) {
        s.writeValue(d->path, name, Value::string(value));
        return true;
    });
}

void TRegistry::WriteInteger(const QString& name, int32_t value)
{
    requirePrefix(d->location, QStringLiteral("'%1'").arg(name));
    if (!d->open || d->path.isEmpty())
        throw ERegistryException(QStringLiteral("Impossible d'enregistrer '%1' : aucune clé n'est ouverte.").arg(name));
    d->write(d->writer(), [&](HiveStore& s) {
        s.writeValue(d->path, name, Value::dword(value));
        return true;
    });
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const QString& name)
{
    requirePrefix(d->location, QStringLiteral("'%1'").arg(name));
    if (!d->open || !ValueExists(name))
        return false;
    d->write(d->writer(), [&](HiveStore& s) {
        s.deleteValue(d->path, name);
        return true;
    });
    return true;
}

bool OpenKeyPath(TRegistry& reg, const QStringList& keys, bool canCreate)
{
    reg.CloseKey();
    for (const QString& key : keys)
        if (!reg.OpenKey(key, canCreate)) {
            reg.CloseKey();
            return false;
        }
    return true;
}

struct TRegistryBatch::Impl {
    struct Write {
        RootKey root;
        QString key;
        QString name;
        std::optional<Value> value; // none: delete the value
    };
    struct Requirement {
        RootKey root;
        QString key;
        QString name;
        Condition holds;
    };
    RegistryLocation location;
    std::vector<Write> writes;
    std::vector<Requirement> requirements;
    std::optional<QString> found;

    // Whether every requirement holds on the registry as it is now.
    // TODO: one step with the write (under the writers' lock / one Wine operation).
    bool requirementsHold()
    {
        for (const Requirement& r : requirements) {
            TRegistry reg(location);
            reg.SetRootKey(r.root);
            std::optional<QString> current;
            if (reg.OpenKey(r.key, false) && reg.ValueExists(r.name))
                current = reg.ReadString(r.name);
            if (!r.holds(current)) {
                found = current;
                return false;
            }
        }
        return true;
    }

    static ScriptOp opOf(const Write& w)
    {
        ScriptOp op;
        op.kind = w.value ? ScriptOp::SetValue : ScriptOp::DeleteValue;
        op.rootName = rootName(w.root == RootKey::LocalMachine);
        op.key = splitKeyPath(w.key).join(QLatin1Char('\\'));
        op.name = w.name;
        if (w.value)
            op.value = *w.value;
        return op;
    }
    static QString label(const Write& w) { return QStringLiteral("'%1'").arg(w.name); }

    // One write on its own, as an accessor makes it.
    void writeOne(const Write& w)
    {
        const QString what = label(w);
        if (auto session = serverSession(location.prefix)) {
            const QStringList path = splitKeyPath(w.key);
            checkNameLimits(path, &w.name, what);
            applyWrites(*session, {opOf(w)}, QStringLiteral("%1 dans %2").arg(what, fullKeyName({w.root == RootKey::LocalMachine, path})));
            return;
        }
        TRegistry reg(location);
        reg.SetRootKey(w.root);
        if (!reg.OpenKey(w.key, w.value.has_value())) {
            if (!w.value)
                return; // no key, no value to delete
            throw ERegistryException(QStringLiteral("Impossible d'enregistrer %1 : la clé %2 ne peut pas être créée.")
                                         .arg(what, w.key));
        }
        if (!w.value)
            reg.DeleteValue(w.name);
        else if (w.value->type == TypeDword)
            reg.WriteInteger(w.name, w.value->dwordValue());
        else
            reg.WriteString(w.name, w.value->text());
    }
};

TRegistryBatch::TRegistryBatch(RegistryLocation location) : d(std::make_unique<Impl>())
{
    d->location = std::move(location);
}

TRegistryBatch::~TRegistryBatch() = default;

void TRegistryBatch::WriteString(RootKey root, const QString& key, const QString& name, const QString& value)
{
    d->writes.push_back({root, key, name, Value::string(value)});
}

void TRegistryBatch::WriteInteger(RootKey root, const QString& key, const QString& name, int32_t value)
{
    d->writes.push_back({root, key, name, Value::dword(value)});
}

void TRegistryBatch::WriteBool(RootKey root, const QString& key, const QString& name, bool value)
{
    WriteInteger(root, key, name, value ? 1 : 0);
}

void TRegistryBatch::DeleteValue(RootKey root, const QString& key, const QString& name)
{
    d->writes.push_back({root, key, name, std::nullopt});
}

void TRegistryBatch::Require(RootKey root, const QString& key, const QString& name, Condition holds)
{
    d->requirements.push_back({root, key, name, std::move(holds)});
}

std::optional<QString> TRegistryBatch::Found() const { return d->found; }

bool TRegistryBatch::Commit()
{
    if (d->writes.empty())
        return true;
    const RegistryOperation operation;
    if (!d->requirementsHold())
        return false;
    if (auto session = serverSession(d->location.prefix); session && prefixPresent(d->location)) {
        std::vector<ScriptOp> ops;
        QStringList names;
        bool fits = true;
        for (const Impl::Write& w : d->writes) {
            ops.push_back(Impl::opOf(w));
            names << Impl::label(w);
            try {
                checkNameLimits(splitKeyPath(w.key), &w.name, Impl::label(w));
            } catch (const ERegistryException&) {
                fits = false; // the pass below stores those before it and names it
            }
        }
        if (fits) {
            try {
                applyWrites(*session, ops, names.join(QStringLiteral(", ")));
                d->writes.clear();
                return true;
            } catch (const ERegistryException&) {
                // Found again, value by value, below.
            }
        }
    }
    // One at a time: those before a failing one are stored, and the error names it.
    for (const Impl::Write& w : d->writes) {
        requirePrefix(d->location, Impl::label(w));
        d->writeOne(w);
    }
    d->writes.clear();
    return true;
}

namespace {

constexpr int kShellOk = 42;
constexpr int kShellFileNotFound = 2;
constexpr int kShellFailed = 31;

// Applies the script's operations on one hive to the file's bytes.
QByteArray applyScript(const QByteArray& current, bool exists, bool machine, bool win64WhenNew,
                       const std::vector<const ScriptOp*>& ops)
{
    QByteArray bytes = exists ? current : WineRegFile::newFileHeader(machine, win64WhenNew);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const ScriptOp* op : ops) {
        const WineRegFile f = WineRegFile::parse(bytes);
        if (f.error)
            throw ERegistryException(QStringLiteral("ligne %1 illisible").arg(f.error->line));
        const QString path = filePathOf(splitKeyPath(op->key), machine, f.win64);
        switch (op->kind) {
        case ScriptOp::CreateKey: bytes = f.withKey(path, now); break;
        case ScriptOp::DeleteKey: bytes = f.withoutKey(path); break;
        case ScriptOp::SetValue: bytes = f.withValue(path, op->name, op->value, now); break;
        case ScriptOp::DeleteValue: bytes = f.withoutValue(path, op->name); break;
        }
    }
    return bytes;
}

} // namespace

void CheckMachineWritable(const RegistryLocation& location)
{
    const QString what = QStringLiteral("la liste des serveurs");
    requirePrefix(location, what);
    if (!serverSession(location.prefix))
        checkReplaceable(location.machineFile, what);
}

int ImportRegistryScript(const QString& path, const RegistryLocation& location)
{
    QFile file(path);
    if (!file.exists())
        return kShellFileNotFound;
    if (!file.open(QIODevice::ReadOnly))
        return kShellFailed;
    const RegScript script = parseRegScript(file.readAll());
    if (!script.ok)
        return kShellFailed;
    const QString what = QStringLiteral("le script %1").arg(path);
    std::vector<const ScriptOp*> machineOps, userOps;
    try {
        for (const ScriptOp& op : script.ops) {
            const QString root = op.rootName.toUpper();
            if (root == QLatin1String("HKEY_LOCAL_MACHINE"))
                machineOps.push_back(&op);
            else if (root == QLatin1String("HKEY_CURRENT_USER"))
                userOps.push_back(&op);
            else
                return kShellFailed;
            if (op.kind == ScriptOp::CreateKey || op.kind == ScriptOp::SetValue)
                checkNameLimits(splitKeyPath(op.key), op.kind == ScriptOp::SetValue ? &op.name : nullptr, what);
        }
        requirePrefix(location, what);
        const RegistryOperation operation;
        // Through a running server, `reg import` gets the script as we read
        // it, in the one form that it reads without guessing: UTF-16 with
        // exact hex data.
        if (auto session = serverSession(location.prefix)) {
            applyWrites(*session, script.ops, what);
            return kShellOk;
        }
        const bool userWin64 = prefixIsWin64(location);
        struct Hive {
            QString file;
            bool machine;
            const std::vector<const ScriptOp*>* ops;
        };
        const Hive hives[] = {{location.machineFile, true, &machineOps}, {location.userFile, false, &userOps}};
        // First make sure that every hive takes the script, then write them.
        for (const Hive& h : hives) {
            if (h.ops->empty())
                continue;
            const FileSnapshot snap = readWholeFile(h.file);
            if (snap.exists && !snap.readable)
                return kShellFailed;
            applyScript(snap.bytes, snap.exists, h.machine, !h.machine && userWin64, *h.ops);
        }
        for (const Hive& h : hives) {
            if (h.ops->empty())
                continue;
            rewriteFile(
                h.file, what,
                [&](const QByteArray& cur, bool exists) {
                    return applyScript(cur, exists, h.machine, !h.machine && userWin64, *h.ops);
                },
                location.prefix.isEmpty() || !h.machine);
        }
        // A server that came up meanwhile loaded the files as they were.
        if (auto session = serverSession(location.prefix))
            applyWrites(*session, script.ops, what);
    } catch (const ERegistryException&) {
        return kShellFailed;
    }
    return kShellOk;
}

} // namespace platform
