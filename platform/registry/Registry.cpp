#include "platform/registry/Registry.h"

#include "platform/core/TextLanguage.h"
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

#include <algorithm>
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
bool prefixPresent(const RegistryLocation& loc) { return loc.prefix.isEmpty() || QFileInfo::exists(loc.machineFile); }

void requirePrefix(const RegistryLocation& loc, const QString& what)
{
    if (!loc.refusal.isEmpty())
        throw ERegistryException(loc.refusal);
    if (prefixPresent(loc))
        return;
    throw ERegistryException(
        say(QStringLiteral("Impossible d'accéder à %1 : le registre du préfixe Wine %2 a disparu (%3 introuvable)."),
            QStringLiteral("Cannot access %1: the registry of the Wine prefix %2 is gone (%3 not found)."))
            .arg(what, loc.prefix, loc.machineFile));
}

// A write that another writer kept replacing, attempt after attempt.
ERegistryException replacedWhileWritten(const QString& prefix)
{
    return ERegistryException(
        say(QStringLiteral("Impossible d'enregistrer dans %1 : le fichier est remplacé sans cesse pendant l'écriture."),
            QStringLiteral("Cannot store in %1: the file is replaced again and again while it is written."))
            .arg(prefix));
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
    AccessorOperation operation; // one, unless it joins the caller's
    RegistryLocation location;
    RootKey root = RootKey::LocalMachine;
    bool open = false;
    QStringList path;
    std::unique_ptr<HiveStore> store;

    HiveStore& reader()
    {
        if (!store)
            store = storeFor(location, root, keyLabel(keyName()));
        return *store;
    }
    // A server may have started since the key was opened: never edit the
    // file under it.
    HiveStore& writer()
    {
        const bool running = serverSession(location.prefix) != nullptr;
        if (!store || store->viaServer() != running)
            store = storeFor(location, root, keyLabel(keyName()));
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
                throw replacedWhileWritten(location.prefix);
            s = &writer();
        }
    }
};

TRegistry::TRegistry() : TRegistry(RegistryLocation::current()) {}

TRegistry::TRegistry(RegistryLocation location) : d(std::make_unique<Impl>()) { d->location = std::move(location); }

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
    const QString full = (QStringList{rootName(d->root == RootKey::LocalMachine)} + target).join(QLatin1Char('\\'));
    // Never "no key" when the registry itself is gone: a reader would take
    // its defaults, and a store would write them over the player's values.
    requirePrefix(d->location, keyLabel(full));
    d->store = storeFor(d->location, d->root, keyLabel(full)); // every open reads afresh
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

QString TRegistry::CurrentPath() const { return d->path.join(QLatin1Char('\\')); }

bool TRegistry::ValueExists(const QString& name) { return d->reader().readValue(d->path, name).has_value(); }

QString TRegistry::ReadString(const QString& name)
{
    const auto v = d->reader().readValue(d->path, name);
    if (!v)
        return QString();
    if (!v->isString())
        throw ERegistryException(
            say(QStringLiteral("Type de données incorrect pour '%1' : %2 au lieu de REG_SZ ou REG_EXPAND_SZ."),
                QStringLiteral("Wrong data type for '%1': %2 instead of REG_SZ or REG_EXPAND_SZ."))
                .arg(name, typeName(v->type)));
    return v->text();
}

int32_t TRegistry::ReadInteger(const QString& name)
{
    const auto v = d->reader().readValue(d->path, name);
    if (!v)
        throw ERegistryException(say(QStringLiteral("Impossible de lire '%1' : la valeur n'existe pas dans %2."),
                                     QStringLiteral("Cannot read '%1': the value does not exist in %2."))
                                     .arg(name, d->keyName()));
    if (v->type != TypeDword)
        throw ERegistryException(say(QStringLiteral("Type de données incorrect pour '%1' : %2 au lieu de REG_DWORD."),
                                     QStringLiteral("Wrong data type for '%1': %2 instead of REG_DWORD."))
                                     .arg(name, typeName(v->type)));
    if (v->data.size() != 4)
        throw ERegistryException(
            say(QStringLiteral("Type de données incorrect pour '%1' : REG_DWORD de %2 octets au lieu de 4."),
                QStringLiteral("Wrong data type for '%1': REG_DWORD of %2 bytes instead of 4."))
                .arg(name)
                .arg(v->data.size()));
    return v->dwordValue();
}

bool TRegistry::ReadBool(const QString& name) { return ReadInteger(name) != 0; }

void TRegistry::WriteString(const QString& name, const QString& value)
{
    requirePrefix(d->location, QStringLiteral("'%1'").arg(name));
    if (!d->open || d->path.isEmpty())
        throw ERegistryException(say(QStringLiteral("Impossible d'enregistrer '%1' : aucune clé n'est ouverte."),
                                     QStringLiteral("Cannot store '%1': no key is open."))
                                     .arg(name));
    d->write(d->writer(), [&](HiveStore& s) {
        s.writeValue(d->path, name, Value::string(value));
        return true;
    });
}

void TRegistry::WriteInteger(const QString& name, int32_t value)
{
    requirePrefix(d->location, QStringLiteral("'%1'").arg(name));
    if (!d->open || d->path.isEmpty())
        throw ERegistryException(say(QStringLiteral("Impossible d'enregistrer '%1' : aucune clé n'est ouverte."),
                                     QStringLiteral("Cannot store '%1': no key is open."))
                                     .arg(name));
    d->write(d->writer(), [&](HiveStore& s) {
        s.writeValue(d->path, name, Value::dword(value));
        return true;
    });
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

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

namespace {

// A requirement of the batch that no longer holds: nothing is written.
struct RequirementFailed {};

QString typeError(const QString& name, uint32_t type)
{
    return say(QStringLiteral("Type de données incorrect pour '%1' : %2 au lieu de REG_SZ ou REG_EXPAND_SZ."),
               QStringLiteral("Wrong data type for '%1': %2 instead of REG_SZ or REG_EXPAND_SZ."))
        .arg(name, typeName(type));
}

} // namespace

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

    // Whether requirement `r` holds for `current`. `again`: the batch is being
    // made once more after a first attempt that may have landed (a server that
    // loaded our file, Wine saving over it): then its own value counts as held.
    bool holds(const Requirement& r, const std::optional<QString>& current, bool again)
    {
        if (r.holds(current))
            return true;
        if (again && current)
            for (const Write& w : writes)
                if (w.root == r.root && w.value && w.value->isString() && *current == w.value->text()
                    && foldCase(w.name) == foldCase(r.name)
                    && splitKeyPath(foldCase(w.key)) == splitKeyPath(foldCase(r.key)))
                    return true;
        found = current;
        return false;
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
    QString labels() const
    {
        QStringList names;
        for (const Write& w : writes)
            names << label(w);
        return names.join(QStringLiteral(", "));
    }

    // Whether every write's names are ones Wine keeps: the one failure on
    // the files that belongs to one write rather than to the whole hive.
    bool namesFit() const
    {
        for (const Write& w : writes)
            try {
                checkNameLimits(splitKeyPath(w.key), &w.name, label(w));
            } catch (const ERegistryException&) {
                return false;
            }
        return true;
    }

    // The one hive every write and requirement is on, if there is one.
    std::optional<RootKey> oneHive() const
    {
        std::optional<RootKey> root;
        for (const Write& w : writes)
            if (root.value_or(w.root) != w.root)
                return std::nullopt;
            else
                root = w.root;
        for (const Requirement& r : requirements)
            if (root.value_or(r.root) != r.root)
                return std::nullopt;
            else
                root = r.root;
        return root;
    }

    // The hive's new bytes: the requirements checked and every write made on
    // the bytes given, which rewriteFile gives afresh under the writers' lock.
    // Throws RequirementFailed when a requirement does not hold.
    QByteArray editHive(const QByteArray& current, bool exists, bool machine, const QString& file, bool again)
    {
        const RootKey root = machine ? RootKey::LocalMachine : RootKey::CurrentUser;
        WineRegFile f = WineRegFile::parse(
            exists ? current : WineRegFile::newFileHeader(machine, !machine && prefixIsWin64(location)));
        // A file we cannot rewrite fails the store first: read as far as it
        // goes, it would otherwise pass for a value another program changed.
        if (f.error)
            throw unreadableLine(labels(), file, *f.error);
        for (const Requirement& r : requirements) {
            const std::optional<Value> v = f.value(filePathOf(splitKeyPath(r.key), machine, f.win64), r.name);
            if (v && !v->isString())
                throw ERegistryException(typeError(r.name, v->type));
            if (!holds(r, v ? std::optional<QString>(v->text()) : std::nullopt, again))
                throw RequirementFailed{};
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The first write edits the parse made for the checks; a write that
        // changed the bytes makes the next one parse them again, one that
        // stored what was there keeps the parse. One parse is alive at a
        // time: each is several times the size of the file.
        std::optional<WineRegFile> g(std::move(f));
        QByteArray bytes = g->bytes;
        for (const Write& w : writes) {
            if (w.root != root)
                continue;
            const QStringList path = splitKeyPath(w.key);
            checkNameLimits(path, &w.name, label(w));
            if (!w.value && path.isEmpty())
                continue;
            if (!g)
                g.emplace(WineRegFile::parse(bytes)); // shares the bytes
            QByteArray next = w.value ? g->withValue(filePathOf(path, machine, g->win64), w.name, *w.value, now)
                                      : g->withoutValue(filePathOf(path, machine, g->win64), w.name);
            if (next != g->bytes) {
                g.reset();
                bytes = std::move(next);
            }
        }
        return bytes;
    }

    // The whole batch on one hive's file, one rewrite. A wineserver that
    // starts meanwhile loads the file as it was and would save over it: then
    // the batch goes through it; if the file we wrote was replaced, the batch
    // is made again on what is there.
    bool commitToFile(RootKey root)
    {
        const bool machine = root == RootKey::LocalMachine;
        const QString file = machine ? location.machineFile : location.userFile;
        // In a prefix, Wine made system.reg: we never make another one there.
        const bool createMissing = location.prefix.isEmpty() || !machine;
        for (int attempt = 0;; ++attempt) {
            forgetHiveRead(file);
            FileStamp stamp;
            try {
                stamp = rewriteFile(
                    file, labels(),
                    [&](const QByteArray& current, bool exists) {
                        return editHive(current, exists, machine, file, attempt > 0);
                    },
                    createMissing);
            } catch (const RequirementFailed&) {
                return false;
            }
            if (location.prefix.isEmpty())
                return true;
            if (auto session = serverSession(location.prefix))
                return commitThroughServer(*session, true);
            if (!stamp.valid || stamp == stampOf(file))
                return true;
            if (attempt == 4)
                throw replacedWhileWritten(location.prefix);
        }
    }

    // One write on its own, as an accessor makes it.
    void writeOne(const Write& w)
    {
        const QString what = label(w);
        if (auto session = serverSession(location.prefix)) {
            const QStringList path = splitKeyPath(w.key);
            checkNameLimits(path, &w.name, what);
            applyWrites(*session, {opOf(w)},
                        say(QStringLiteral("%1 dans %2"), QStringLiteral("%1 in %2"))
                            .arg(what, fullKeyName({w.root == RootKey::LocalMachine, path})));
            return;
        }
        TRegistry reg(location);
        reg.SetRootKey(w.root);
        if (!reg.OpenKey(w.key, w.value.has_value())) {
            if (!w.value)
                return; // no key, no value to delete
            throw ERegistryException(
                say(QStringLiteral("Impossible d'enregistrer %1 : la clé %2 ne peut pas être créée."),
                    QStringLiteral("Cannot store %1: the key %2 cannot be made."))
                    .arg(what, w.key));
        }
        if (!w.value)
            reg.DeleteValue(w.name);
        else if (w.value->type == TypeDword)
            reg.WriteInteger(w.name, w.value->dwordValue());
        else
            reg.WriteString(w.name, w.value->text());
    }

    void writeOneByOne()
    {
        for (const Write& w : writes) {
            requirePrefix(location, label(w));
            writeOne(w);
        }
    }

    // Through a running wineserver, within the operation under way and its
    // one registry program: the requirements read afresh (never from what
    // the operation read before), the writes, then read back, so that a
    // write that said it landed and did not is an error, never "stored".
    // The compare, the write and the read-back hold the stores' lock of the
    // wineserver: two stores of ours, from any two processes, take turns,
    // and the second finds the first one's value.
    bool commitThroughServer(RegistrySession& session, bool again)
    {
        const qint64 serverBefore = wineServerPid(location.prefix);
        bool stored = false;
        try {
            session.Locked([&] { stored = storeLocked(session, again); }, labels(), currentOperationDeadline());
        } catch (const ERegistryException& e) {
            if (requirements.empty())
                throw;
            throw ERegistryException(e.Message + whatIsThere());
        }
        if (stored)
            awaitSave(session, serverBefore);
        return stored;
    }

    bool storeLocked(RegistrySession& session, bool again)
    {
        for (const Requirement& r : requirements) {
            const KeyRef ref{r.root == RootKey::LocalMachine, splitKeyPath(r.key)};
            const KeyRead key = readKeyAfresh(session, ref, QStringLiteral("'%1'").arg(r.name));
            const auto it = key.values.constFind(foldCase(r.name));
            std::optional<QString> current;
            if (it != key.values.constEnd()) {
                if (!it->isString())
                    throw ERegistryException(typeError(r.name, it->type));
                current = it->text();
            }
            if (!holds(r, current, again))
                return false;
        }
        std::vector<ScriptOp> ops;
        bool fits = true;
        for (const Write& w : writes) {
            ops.push_back(opOf(w));
            try {
                checkNameLimits(splitKeyPath(w.key), &w.name, label(w));
            } catch (const ERegistryException&) {
                if (!requirements.empty())
                    throw;
                fits = false; // the pass below stores those before it and names it
            }
        }
        if (fits) {
            try {
                applyWrites(session, ops, labels());
            } catch (const ERegistryException&) {
                if (!requirements.empty())
                    throw; // nothing made again without them
                fits = false;
            }
        }
        if (!fits)
            writeOneByOne(); // found again value by value: the error names the one
        checkReadBack(session);
        return true;
    }

    // After a conditional store that failed on its way (its program killed,
    // Wine gone, a value of another type): whether the values are the ones
    // written or not, read by a program of its own, so that the message
    // says which.
    QString whatIsThere()
    {
        try {
            auto session = serverSession(location.prefix);
            if (!session)
                return {};
            std::vector<KeyRef> keys;
            for (const Write& w : writes)
                keys.push_back({w.root == RootKey::LocalMachine, splitKeyPath(w.key)});
            const std::vector<KeyRead> read = readKeysAfresh(*session, keys, labels());
            bool all = true, none = true;
            for (size_t i = 0; i < writes.size(); ++i) {
                const auto it = read[i].values.constFind(foldCase(writes[i].name));
                const bool there = it != read[i].values.constEnd();
                const bool same = writes[i].value ? there && sameValue(*it, *writes[i].value) : !there;
                all = all && same;
                none = none && !same;
            }
            if (all)
                return say(QStringLiteral(" La valeur en place est pourtant la nouvelle."),
                           QStringLiteral(" The value there is the new one all the same."));
            if (none)
                return say(QStringLiteral(" La valeur en place est toujours l'ancienne."),
                           QStringLiteral(" The value there is still the old one."));
        } catch (const ERegistryException&) {
        }
        return say(QStringLiteral(" La valeur en place n'a pas pu être relue."),
                   QStringLiteral(" The value there could not be read again."));
    }

    // Every value written is there when read again in the same operation.
    void checkReadBack(RegistrySession& session)
    {
        std::vector<KeyRef> keys;
        for (const Write& w : writes) {
            const KeyRef ref{w.root == RootKey::LocalMachine, splitKeyPath(w.key)};
            if (std::none_of(keys.begin(), keys.end(),
                             [&](const KeyRef& k) { return k.machine == ref.machine && k.path == ref.path; }))
                keys.push_back(ref);
        }
        const std::vector<KeyRead> read = readKeysAfresh(session, keys, labels());
        for (const Write& w : writes) {
            const KeyRef ref{w.root == RootKey::LocalMachine, splitKeyPath(w.key)};
            const size_t at = size_t(
                std::find_if(keys.begin(), keys.end(),
                             [&](const KeyRef& k) { return k.machine == ref.machine && k.path == ref.path; })
                - keys.begin());
            const auto it = read[at].values.constFind(foldCase(w.name));
            const bool there = it != read[at].values.constEnd();
            const bool same = w.value ? there && sameValue(*it, *w.value) : !there;
            if (!same)
                throw ERegistryException(
                    say(QStringLiteral("Impossible d'enregistrer %1 dans %2 : Wine a répondu sans erreur, mais la "
                                       "valeur relue n'est pas celle qui a été écrite ; rien n'est confirmé."),
                        QStringLiteral("Cannot store %1 in %2: Wine answered without an error, but the value "
                                       "read back is not the one written; nothing is confirmed."))
                        .arg(label(w), fullKeyName(ref)));
        }
    }

    static bool sameValue(const Value& a, const Value& b)
    {
        if (a.isString() && b.isString())
            return a.type == b.type && a.text() == b.text();
        return a.type == b.type && a.data == b.data;
    }

    // A wineserver that our own Wine program started (the one that ran when
    // the store began had gone) dies with us if we end first, before it has
    // saved: it saves when it exits, a few seconds after its last program,
    // and we wait for that, bounded.
    void awaitSave(RegistrySession& session, qint64 serverBefore)
    {
        const qint64 now = wineServerPid(location.prefix);
        if (now == 0 || now == serverBefore)
            return;
        // That server keeps going while our program runs: ours goes first.
        session.Release();
        if (!waitServerGone(location.prefix, now, QDeadlineTimer(kServerSaveWaitMs)))
            throw ERegistryException(
                say(QStringLiteral("Impossible de confirmer l'enregistrement de %1 : Wine l'a reçu, mais le "
                                   "wineserver qu'il a démarré pour cela ne l'a pas encore écrit dans %2 "
                                   "(plus de %3 s)."),
                    QStringLiteral("Cannot confirm that %1 was stored: Wine took it, but the wineserver it "
                                   "started for it has not written it to %2 yet (over %3 s)."))
                    .arg(labels(), location.machineFile)
                    .arg(kServerSaveWaitMs / 1000));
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
    requirePrefix(d->location, d->labels());
    d->found.reset();
    bool stored = true;
    if (auto session = serverSession(d->location.prefix)) {
        stored = d->commitThroughServer(*session, false);
    } else if (const std::optional<RootKey> root = d->oneHive()) {
        if (d->requirements.empty() && !d->namesFit()) {
            d->writeOneByOne(); // those before the one Wine would drop are stored, and the error names it
        } else {
            stored = d->commitToFile(*root);
        }
    } else {
        if (!d->requirements.empty())
            throw ERegistryException(
                say(QStringLiteral(
                        "Impossible d'enregistrer %1 : une écriture soumise à condition ne couvre qu'une ruche."),
                    QStringLiteral("Cannot store %1: a conditional write covers one hive only."))
                    .arg(d->labels()));
        d->writeOneByOne();
    }
    if (stored)
        d->writes.clear();
    return stored;
}

void CheckMachineWritable(const RegistryLocation& location)
{
    const QString what = say(QStringLiteral("la liste des serveurs"), QStringLiteral("the server list"));
    requirePrefix(location, what);
    if (serverSession(location.prefix))
        return;
    checkReplaceable(location.machineFile, what);
    // A line we cannot read refuses every store into the file: found now,
    // as the store itself would find it.
    const HiveRead hive = readHive(location.machineFile);
    if (hive.file && hive.file->error)
        throw unreadableLine(what, location.machineFile, *hive.file->error);
}

} // namespace platform
