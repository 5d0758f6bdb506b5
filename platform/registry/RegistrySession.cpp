#include "platform/registry/RegistrySession.h"

#include "platform/core/TextLanguage.h"
#include "platform/core/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace platform::reg {

namespace {

RegistrySession* installed = nullptr;

// The operation under way on this thread (the window's, as a rule).
struct NamedKey {
    KeyRef key;
    bool read = false;
};
// A file's parse, kept for the readers of one operation. The descriptor
// holds the inode, so that no other file can take its number meanwhile.
struct CachedHive {
    QString path;
    FileVersion version;
    UniqueFd pin;
    std::shared_ptr<const WineRegFile> file;
};
struct OperationState {
    int depth = 0;
    bool keepsFiles = false; // the outermost is one the caller opened
    std::vector<CachedHive> hives;
    QDeadlineTimer deadline;
    std::vector<NamedKey> named;
    std::vector<std::pair<QString, KeyTree>> trees; // by the folded full name of the key exported
    bool gather = false;
    // Keys that opens created and that are not made yet, with the session
    // that makes them and what each was opened for.
    std::vector<ScriptOp> created;
    std::shared_ptr<RegistrySession> createdThrough;
    QStringList createdFor;
};
thread_local OperationState operation;

QDeadlineTimer currentDeadline()
{
    return operation.depth > 0 ? operation.deadline : QDeadlineTimer(kOperationLimitMs);
}

// What the operation has read about `folded`, if anything covers it.
std::optional<KeyRead> cached(const QString& folded)
{
    for (const auto& [root, tree] : operation.trees) {
        if (folded != root && !folded.startsWith(root + QLatin1Char('\\')))
            continue;
        KeyRead r;
        const auto it = tree.keys.constFind(folded);
        if (tree.exists && it != tree.keys.constEnd()) {
            r.exists = true;
            r.values = *it;
        }
        return r;
    }
    return std::nullopt;
}

QString exitText(const RegRun& r)
{
    const QString said = regOutput(r);
    return said.isEmpty()
        ? say(QStringLiteral("code de sortie %1, sans message"), QStringLiteral("exit status %1, no message"))
              .arg(r.exitCode)
        : said;
}

// A key that a batch file can name between quotes as it is.
bool plainForBatch(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() < 32 || c.unicode() > 126 || c == u'"' || c == u'%')
            return false;
    return true;
}

KeyTree treeOf(const QByteArray& bytes, const QString& what, const QString& key)
{
    const RegScript script = parseRegScript(bytes);
    if (!script.ok)
        throw ERegistryException(
            say(QStringLiteral("Impossible de lire %1 dans %2 : réponse de « reg export » illisible (ligne %3)."),
                QStringLiteral("Cannot read %1 in %2: the answer of \"reg export\" cannot be read (line %3)."))
                .arg(what, key)
                .arg(script.errorLine));
    KeyTree tree;
    tree.exists = true;
    tree.keys.insert(foldCase(key), {});
    for (const ScriptOp& op : script.ops) {
        auto& values = tree.keys[foldCase(op.rootName + QLatin1Char('\\') + op.key)];
        if (op.kind == ScriptOp::SetValue)
            values.insert(foldCase(op.name), op.value);
    }
    return tree;
}

class WineSession : public RegistrySession {
public:
    explicit WineSession(QString prefix) : prefix_(std::move(prefix)) {}

    std::vector<KeyTree> ReadKeys(const std::vector<KeyRef>& keys, const QString& what,
                                  QDeadlineTimer deadline) override
    {
        // Values come from `reg export`, which writes UTF-16: `reg query`
        // prints in the console's code page and would garble text outside
        // ASCII. Its files go on drive C:, which every prefix has.
        const DriveCFile dir = fileOnDriveC(prefix_, QStringLiteral("read.cmd"), what);
        const QString winDir = dir.windowsPath.left(dir.windowsPath.lastIndexOf(QLatin1Char('\\')) + 1);
        const QString unixDir = dir.unixPath.left(dir.unixPath.lastIndexOf(QLatin1Char('/')) + 1);
        bool batch = keys.size() > 1;
        for (const KeyRef& k : keys)
            batch = batch && plainForBatch(fullKeyName(k));
        std::vector<KeyTree> trees;
        if (!batch) {
            for (size_t i = 0; i < keys.size(); ++i) {
                const QString key = fullKeyName(keys[i]);
                const QString file = QStringLiteral("k%1.reg").arg(i);
                const RegRun r = runWineReg(
                    prefix_,
                    {QStringLiteral("export"), key, winDir + file, QStringLiteral("/y"), QStringLiteral("/reg:32")},
                    what, deadline);
                trees.push_back(outcome(r, unixDir + file, what, key));
            }
            return trees;
        }
        // Several keys: one Wine program (cmd) runs one export per key and
        // keeps what each said and its exit status.
        QByteArray script = "@echo off\r\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            const QString base = winDir + QStringLiteral("k%1").arg(i);
            script +=
                QStringLiteral(
                    "reg export \"%1\" \"%2.reg\" /y /reg:32 > \"%2.out\" 2>&1\r\necho %errorlevel% > \"%2.rc\"\r\n")
                    .arg(fullKeyName(keys[i]), base)
                    .toLatin1();
        }
        QFile out(dir.unixPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size() || !out.flush())
            throw ERegistryException(
                say(QStringLiteral("Impossible de lire %1 : %2"), QStringLiteral("Cannot read %1: %2"))
                    .arg(what, out.errorString()));
        out.close();
        // cmd ends with the last export's status (1 for an absent key): each
        // key's own status, kept in its file, decides for that key alone.
        const RegRun r = runWine(prefix_, {QStringLiteral("cmd"), QStringLiteral("/c"), dir.windowsPath}, what,
                                 deadline);
        for (size_t i = 0; i < keys.size(); ++i) {
            const QString base = unixDir + QStringLiteral("k%1").arg(i);
            QFile rc(base + QStringLiteral(".rc")), said(base + QStringLiteral(".out"));
            RegRun each;
            bool number = false;
            if (rc.open(QIODevice::ReadOnly))
                each.exitCode = rc.readAll().trimmed().toInt(&number);
            if (!number && r.exitCode != 0)
                throw ERegistryException(say(QStringLiteral("Impossible de lire %1 : « cmd » a échoué (%2)."),
                                             QStringLiteral("Cannot read %1: \"cmd\" failed (%2)."))
                                             .arg(what, exitText(r)));
            if (!number)
                throw ERegistryException(
                    say(QStringLiteral("Impossible de lire %1 dans %2 : « reg export » n'a pas abouti."),
                        QStringLiteral("Cannot read %1 in %2: \"reg export\" did not finish."))
                        .arg(what, fullKeyName(keys[i])));
            if (said.open(QIODevice::ReadOnly))
                each.out = said.readAll();
            trees.push_back(outcome(each, base + QStringLiteral(".reg"), what, fullKeyName(keys[i])));
        }
        return trees;
    }

    void Apply(const std::vector<ScriptOp>& ops, const QString& what, QDeadlineTimer deadline) override
    {
        // Wine 8's `reg import /reg:32` applies `[-key]` to the 64-bit view,
        // so key deletions go through `reg delete /reg:32`, in their place.
        std::vector<ScriptOp> pending;
        auto flush = [&] {
            if (pending.empty())
                return;
            const DriveCFile f = fileOnDriveC(prefix_, QStringLiteral("import.reg"), what);
            QFile out(f.unixPath);
            const QByteArray bytes = writeRegScript(pending);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
                throw ERegistryException(
                    say(QStringLiteral("Impossible d'enregistrer %1 : %2"), QStringLiteral("Cannot store %1: %2"))
                        .arg(what, out.errorString()));
            out.close();
            const RegRun r = runWineReg(prefix_, {QStringLiteral("import"), f.windowsPath, QStringLiteral("/reg:32")},
                                        what, deadline);
            if (r.exitCode != 0)
                throw ERegistryException(
                    say(QStringLiteral("Impossible d'enregistrer %1 : « reg import » a échoué (%2)."),
                        QStringLiteral("Cannot store %1: \"reg import\" failed (%2)."))
                        .arg(what, exitText(r)));
            pending.clear();
        };
        for (const ScriptOp& op : ops) {
            if (op.kind != ScriptOp::DeleteKey) {
                pending.push_back(op);
                continue;
            }
            flush();
            const QString key = op.rootName + QLatin1Char('\\') + op.key;
            const RegRun r = runWineReg(
                prefix_, {QStringLiteral("delete"), key, QStringLiteral("/f"), QStringLiteral("/reg:32")}, what,
                deadline);
            if (r.exitCode != 0 && !regSaidNoSuchKey(r)) // nothing to delete, as regedit takes it
                throw ERegistryException(
                    say(QStringLiteral("Impossible de supprimer %1 (%2) : « reg delete » a échoué (%3)."),
                        QStringLiteral("Cannot delete %1 (%2): \"reg delete\" failed (%3)."))
                        .arg(key, what, exitText(r)));
        }
        flush();
    }

private:
    static KeyTree outcome(const RegRun& r, const QString& file, const QString& what, const QString& key)
    {
        if (r.exitCode != 0) {
            if (regSaidNoSuchKey(r))
                return KeyTree{};
            throw ERegistryException(
                say(QStringLiteral("Impossible de lire %1 dans %2 : « reg export » a échoué (%3)."),
                    QStringLiteral("Cannot read %1 in %2: \"reg export\" failed (%3)."))
                    .arg(what, key, exitText(r)));
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw ERegistryException(
                say(QStringLiteral("Impossible de lire %1 dans %2 : « reg export » n'a rien écrit."),
                    QStringLiteral("Cannot read %1 in %2: \"reg export\" wrote nothing."))
                    .arg(what, key));
        return treeOf(f.readAll(), what, key);
    }

    QString prefix_;
};

} // namespace

void InstallRegistrySession(RegistrySession* session) { installed = session; }

std::shared_ptr<RegistrySession> serverSession(const QString& prefix)
{
    if (prefix.isEmpty())
        return nullptr;
    if (installed)
        return std::shared_ptr<RegistrySession>(installed, [](RegistrySession*) {});
    if (wineServerRunning(prefix))
        return std::make_shared<WineSession>(prefix);
    return nullptr;
}

QString fullKeyName(const KeyRef& key)
{
    return (QStringList{rootName(key.machine)} + key.path).join(QLatin1Char('\\'));
}

namespace {

std::atomic<quint64> parses{0}; // accessors may read on any thread

// The descriptor of `path` when it is still the version read, else none.
UniqueFd pinned(const QString& path, const FileVersion& version)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || quint64(st.st_dev) != version.dev || quint64(st.st_ino) != version.ino)
        return {};
    return fd;
}

} // namespace

HiveRead readHive(const QString& path)
{
    auto& hives = operation.hives;
    const auto it = std::find_if(hives.begin(), hives.end(), [&](const CachedHive& h) { return h.path == path; });
    if (it != hives.end()) {
        if (versionOf(path) == it->version)
            return HiveRead{true, true, QString(), it->file};
        hives.erase(it); // changed since: its parse goes before the new one is made
    }
    FileSnapshot snap = readWholeFile(path);
    HiveRead read{snap.exists, snap.readable, snap.error, nullptr};
    if (!snap.readable)
        return read;
    ++parses;
    read.file = std::make_shared<const WineRegFile>(WineRegFile::parse(std::exchange(snap.bytes, {})));
    if (operation.keepsFiles && snap.version.valid)
        if (UniqueFd pin = pinned(path, snap.version))
            hives.push_back({path, snap.version, std::move(pin), read.file});
    return read;
}

void forgetHiveRead(const QString& path)
{
    std::erase_if(operation.hives, [&](const CachedHive& h) { return h.path == path; });
}

quint64 hiveParses() { return parses; }

namespace {

void dropGathered()
{
    operation.created.clear();
    operation.createdThrough.reset();
    operation.createdFor.clear();
}

// Whether `folded` is a key gathered to be made: there, and empty.
bool gathered(const QString& folded)
{
    return std::any_of(operation.created.begin(), operation.created.end(), [&](const ScriptOp& op) {
        return foldCase(op.rootName + QLatin1Char('\\') + op.key) == folded;
    });
}

} // namespace

KeyRead readKey(RegistrySession& session, const KeyRef& key, const QString& what)
{
    const QString folded = foldCase(fullKeyName(key));
    if (gathered(folded))
        return KeyRead{true, {}};
    if (auto hit = cached(folded))
        return *hit;
    // The keys named to the operation come along in the same batch.
    std::vector<KeyRef> batch;
    for (NamedKey& n : operation.named)
        if (!n.read) {
            batch.push_back(n.key);
            n.read = true;
        }
    const auto covers = [&](const KeyRef& k) {
        const QString root = foldCase(fullKeyName(k));
        return folded == root || folded.startsWith(root + QLatin1Char('\\'));
    };
    if (std::none_of(batch.begin(), batch.end(), covers))
        batch.push_back(key);
    const std::vector<KeyTree> trees = session.ReadKeys(batch, what, currentDeadline());
    for (size_t i = 0; i < batch.size() && i < trees.size(); ++i)
        operation.trees.emplace_back(foldCase(fullKeyName(batch[i])), trees[i]);
    if (auto hit = cached(folded))
        return *hit;
    return KeyRead{};
}

std::vector<KeyRead> readKeysAfresh(RegistrySession& session, const std::vector<KeyRef>& keys, const QString& what)
{
    const std::vector<KeyTree> trees = session.ReadKeys(keys, what, currentDeadline());
    std::vector<KeyRead> read;
    for (size_t i = 0; i < keys.size(); ++i) {
        KeyRead r;
        if (i < trees.size() && trees[i].exists) {
            const auto it = trees[i].keys.constFind(foldCase(fullKeyName(keys[i])));
            if (it != trees[i].keys.constEnd()) {
                r.exists = true;
                r.values = *it;
            }
        }
        read.push_back(r);
    }
    return read;
}

KeyRead readKeyAfresh(RegistrySession& session, const KeyRef& key, const QString& what)
{
    return readKeysAfresh(session, {key}, what).front();
}

void applyWrites(RegistrySession& session, const std::vector<ScriptOp>& ops, const QString& what)
{
    // What was read may be what is written: read it afresh after.
    operation.trees.clear();
    for (NamedKey& n : operation.named)
        n.read = false;
    // The keys gathered go in the same import, before the writes; when it
    // fails they wait for the next write or the operation's end.
    std::vector<ScriptOp> all = operation.created;
    all.insert(all.end(), ops.begin(), ops.end());
    session.Apply(all, what, currentDeadline());
    dropGathered();
}

void createKey(const std::shared_ptr<RegistrySession>& session, const KeyRef& key, const QString& what)
{
    ScriptOp op;
    op.kind = ScriptOp::CreateKey;
    op.rootName = rootName(key.machine);
    op.key = key.path.join(QLatin1Char('\\'));
    if (!operation.gather || operation.depth == 0) {
        applyWrites(*session, {op}, what);
        return;
    }
    if (gathered(foldCase(fullKeyName(key))))
        return;
    operation.created.push_back(op);
    operation.createdThrough = session;
    operation.createdFor << what;
}

namespace {

// Makes the keys gathered: one import, and nothing is read after it. Tried
// once: a failure is reported, not made again at the operation's end.
void makeGathered()
{
    if (operation.created.empty())
        return;
    const std::shared_ptr<RegistrySession> session = operation.createdThrough;
    const QString what = operation.createdFor.join(QStringLiteral(", "));
    const auto once = qScopeGuard(dropGathered);
    applyWrites(*session, {}, what);
}

} // namespace

namespace {

void enter(RootKey root, const QStringList& keysRead, RegistryOperation::KeyCreation creation, bool keepsFiles)
{
    if (operation.depth++ == 0) {
        operation.deadline = QDeadlineTimer(kOperationLimitMs);
        operation.named.clear();
        operation.trees.clear();
        operation.gather = creation == RegistryOperation::KeyCreation::Gathered;
        operation.keepsFiles = keepsFiles;
        operation.hives.clear();
        dropGathered();
    }
    for (const QString& key : keysRead) {
        const KeyRef ref{root == RootKey::LocalMachine, splitKeyPath(key)};
        const QString folded = foldCase(fullKeyName(ref));
        if (std::none_of(operation.named.begin(), operation.named.end(),
                         [&](const NamedKey& n) { return foldCase(fullKeyName(n.key)) == folded; }))
            operation.named.push_back({ref, false});
    }
}

void leave()
{
    if (operation.depth == 1 && !operation.created.empty()) {
        // Ending on an error: the keys are made as the opens would have made
        // them, and that error is the one reported.
        try {
            makeGathered();
        } catch (...) {
        }
    }
    if (--operation.depth == 0) {
        operation.named.clear();
        operation.trees.clear();
        operation.gather = false;
        operation.keepsFiles = false;
        operation.hives.clear();
        dropGathered();
    }
}

} // namespace

AccessorOperation::AccessorOperation()
{
    enter(RootKey::LocalMachine, {}, RegistryOperation::KeyCreation::Immediate, false);
}

AccessorOperation::~AccessorOperation() { leave(); }

} // namespace platform::reg

namespace platform {

RegistryOperation::RegistryOperation(RootKey root, const QStringList& keysRead, KeyCreation creation)
{
    reg::enter(root, keysRead, creation, true);
}

void RegistryOperation::Finish() { reg::makeGathered(); }

RegistryOperation::~RegistryOperation() { reg::leave(); }

} // namespace platform
