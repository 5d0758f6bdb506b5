#include "platform/registry/Registry.h"

#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegScript.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <pwd.h>
#include <unistd.h>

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
    if (prefixPresent(loc))
        return;
    throw ERegistryException(QStringLiteral("Impossible d'accéder à %1 : le registre du préfixe Wine %2 a disparu (%3 introuvable).")
                                 .arg(what, loc.prefix, loc.machineFile));
}

std::unique_ptr<HiveStore> storeFor(const RegistryLocation& loc, RootKey root, const QString& what)
{
    requirePrefix(loc, what);
    const bool machine = root == RootKey::LocalMachine;
    if (!loc.prefix.isEmpty() && wineServerRunning(loc.prefix))
        return makeWineStore(loc.prefix, machine);
    // In a prefix, Wine made system.reg: we never make another one there.
    const bool createMissing = loc.prefix.isEmpty() || !machine;
    return makeFileStore(machine ? loc.machineFile : loc.userFile, machine, !machine && prefixIsWin64(loc),
                         createMissing);
}

QMutex locationMutex;
std::optional<RegistryLocation> decidedLocation;

RegistryLocation lookForLocation()
{
    RegistryLocation loc;
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = userHomeDir() + QStringLiteral("/.wine");
    prefix = QDir::cleanPath(QDir(prefix).absolutePath());
    if (QFileInfo(prefix + QStringLiteral("/system.reg")).isFile()) {
        loc.prefix = prefix;
        loc.machineFile = prefix + QStringLiteral("/system.reg");
        loc.userFile = prefix + QStringLiteral("/user.reg");
        return loc;
    }
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = userHomeDir() + QStringLiteral("/.local/share");
    const QString dir = QDir::cleanPath(data + QStringLiteral("/ferrolan"));
    loc.machineFile = dir + QStringLiteral("/system.reg");
    loc.userFile = dir + QStringLiteral("/user.reg");
    return loc;
}

} // namespace

QString userHomeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

RegistryLocation RegistryLocation::current()
{
    QMutexLocker lock(&locationMutex);
    if (!decidedLocation)
        decidedLocation = lookForLocation();
    return *decidedLocation;
}

void RegistryLocation::forget()
{
    QMutexLocker lock(&locationMutex);
    decidedLocation.reset();
}

QString RegistryLocation::describe() const
{
    if (!prefix.isEmpty())
        return QStringLiteral("Registry of the Wine prefix %1 (HKEY_LOCAL_MACHINE: %2)").arg(prefix, machineFile);
    return QStringLiteral("Ferrolan's own registry file %1 (no Wine prefix found)").arg(machineFile);
}

struct TRegistry::Impl {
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
        const bool running = !location.prefix.isEmpty() && wineServerRunning(location.prefix);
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
            if (wineServerRunning(location.prefix)) {
                store = makeWineStore(location.prefix, root == RootKey::LocalMachine);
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

namespace {

// Through a running server, `reg import` gets the script as we read it, in
// the one form that it reads without guessing: UTF-16 with exact hex data.
// Wine 8's `reg import /reg:32` applies `[-key]` to the 64-bit view, so key
// deletions go through `reg delete /reg:32`, in the script's order.
void importThroughServer(const QString& prefix, const std::vector<ScriptOp>& ops, const QString& what)
{
    std::vector<ScriptOp> pending;
    auto flush = [&] {
        if (pending.empty())
            return;
        const DriveCFile f = fileOnDriveC(prefix, QStringLiteral("import.reg"), what);
        QFile out(f.unixPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(writeRegScript(pending)) < 0 || !out.flush())
            throw ERegistryException(QStringLiteral("Impossible d'importer %1 : %2").arg(what, out.errorString()));
        out.close();
        const RegRun r = runWineReg(prefix, {QStringLiteral("import"), f.windowsPath, QStringLiteral("/reg:32")}, what);
        if (r.exitCode != 0)
            throw ERegistryException(QStringLiteral("Impossible d'importer %1 : « reg import » a échoué (%2).").arg(what, regOutput(r)));
        pending.clear();
    };
    for (const ScriptOp& op : ops) {
        if (op.kind != ScriptOp::DeleteKey) {
            pending.push_back(op);
            continue;
        }
        flush();
        const QString key = op.rootName + QLatin1Char('\\') + op.key;
        if (runWineReg(prefix, {QStringLiteral("query"), key, QStringLiteral("/reg:32")}, what).exitCode != 0)
            continue; // nothing to delete, as regedit takes it
        const RegRun r = runWineReg(prefix, {QStringLiteral("delete"), key, QStringLiteral("/f"), QStringLiteral("/reg:32")}, what);
        if (r.exitCode != 0)
            throw ERegistryException(QStringLiteral("Impossible d'importer %1 : « reg delete » a échoué (%2).").arg(what, regOutput(r)));
    }
    flush();
}

} // namespace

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
        if (!location.prefix.isEmpty() && wineServerRunning(location.prefix)) {
            importThroughServer(location.prefix, script.ops, what);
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
        if (!location.prefix.isEmpty() && wineServerRunning(location.prefix))
            importThroughServer(location.prefix, script.ops, what);
    } catch (const ERegistryException&) {
        return kShellFailed;
    }
    return kShellOk;
}

} // namespace platform
