/*
 * Reads and writes registry keys through a helper program run under Wine, and keeps what one
 * operation on a thread has read. A reader asks serverSession for a session; with one, readKey
 * answers from the keys gathered or the trees already read, and otherwise sends one batch to the
 * helper. Without a session, readHive supplies parsed hive files. Writes go through applyWrites,
 * which first drops the cached trees and puts gathered keys ahead of the caller's changes. All of
 * this state sits in a thread-local record that enter and leave set up and clear around the
 * outermost operation.
 */
#include "platform/registry/RegistrySession.h"

#include "platform/core/ServedWait.h"
#include "platform/core/TextLanguage.h"
#include "platform/core/UniqueFd.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStores.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

namespace platform::reg {

namespace {

// Not owned. While it is set, serverSession hands it out for any non-empty prefix, without looking
// for a running wineserver.
RegistrySession* installed = nullptr;

// The operation under way on this thread (the window's, as a rule).
struct NamedKey {
    KeyRef key;
    // True once the key has gone out in a batch; applyWrites sets it back to false, so that the
    // next read from Wine fetches the key again.
    bool read = false;
};
// A file's parse, kept for the readers of one operation. The descriptor
// holds the inode, so that no other file can take its number meanwhile.
struct CachedHive {
    QString path;
    // The version the parse was made from; readHive compares it with the file at every call before
    // it uses the parse.
    FileVersion version;
    UniqueFd pin;
    std::shared_ptr<const WineRegFile> file;
};
struct OperationState {
    // Number of nested operations on this thread. Only the step from 0 to 1 sets the state up, and
    // only the step back to 0 clears it.
    int depth = 0;
    bool keepsFiles = false; // the outermost is one the caller opened
    std::vector<CachedHive> hives;
    QDeadlineTimer deadline;
    std::vector<NamedKey> named;
    // A tree answers for its root and for everything below it, including for keys that are absent
    // there.
    std::vector<std::pair<QString, KeyTree>> trees; // by the folded full name of the key exported
    // Taken from the outermost operation only: true makes createKey collect keys instead of
    // writing them.
    bool gather = false;
    // Keys that opens created and that are not made yet, with the session
    // that makes them and what each was opened for.
    std::vector<ScriptOp> created;
    std::shared_ptr<RegistrySession> createdThrough;
    // What each gathered key was opened for, joined with commas to name them all should making
    // them fail.
    QStringList createdFor;
    // The Wine session of the operation: one registry program serves it all.
    std::shared_ptr<RegistrySession> wine;
    // The prefix that the session above belongs to; serverSession reuses the session only for this
    // same prefix.
    QString winePrefix;
};
// One state per thread, so operations on different threads share neither reads, nor deadline, nor
// helper program.
thread_local OperationState operation;

// Within an operation all calls draw on the one deadline set when it began; outside any, each call
// gets the full limit anew.
QDeadlineTimer currentDeadline()
{
    return operation.depth > 0 ? operation.deadline : QDeadlineTimer(kOperationLimitMs);
}

// What the operation has read about `folded`, if anything covers it.
std::optional<KeyRead> cached(const QString& folded)
{
    for (const auto& [root, tree] : operation.trees) {
        // The backslash keeps siblings apart: with SOFTWARE\A read, SOFTWARE\A\B is covered but
        // SOFTWARE\AB is not. Both sides must already be folded.
        if (folded != root && !folded.startsWith(root + QLatin1Char('\\')))
            continue;
        KeyRead r;
        const auto it = tree.keys.constFind(folded);
        if (tree.exists && it != tree.keys.constEnd()) {
            r.exists = true;
            r.values = *it;
        }
        // Below a root that was read, a key missing from the tree is known to be absent, so this
        // returns an answer with exists false. Only nullopt means that Wine has to be asked.
        return r;
    }
    return std::nullopt;
}

// Names and data travel as the hex of their bytes (names in UTF-16LE), so
// that no code page, locale or line end can touch them.
QByteArray hexOf(const QByteArray& bytes) { return bytes.isEmpty() ? QByteArray("-") : bytes.toHex(); }
// Two bytes per UTF-16 unit, low byte first: "A" becomes 4100. Empty text becomes "-", so a field
// is never empty and splitting a line at its spaces keeps the count of fields.
QByteArray hexOf(const QString& text)
{
    return hexOf(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
}
std::optional<QByteArray> bytesOf(const QByteArray& field)
{
    if (field == "-")
        return QByteArray();
    if (field.size() % 2)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, so a damaged field would
    // decode to shorter data without any error; hence the check before it.
    for (const char c : field)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(field);
}
std::optional<QString> textOf(const QByteArray& field)
{
    const std::optional<QByteArray> b = bytesOf(field);
    // An odd number of bytes cannot be UTF-16 text, so "41" is refused where "4100" gives "A".
    if (!b || b->size() % 2)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(b->constData()), b->size() / 2);
}

QString win32Error(const QByteArray& code)
{
    // Text that is not a number converts to 0 and reaches the default case, which shows it as it
    // came.
    switch (code.toLong()) {
    case 2:
        return say(QStringLiteral("introuvable (2)"), QStringLiteral("not found (2)"));
    case 5:
        return say(QStringLiteral("accès refusé (5)"), QStringLiteral("access denied (5)"));
    case 87:
        return say(QStringLiteral("paramètre incorrect (87)"), QStringLiteral("invalid parameter (87)"));
    default:
        return say(QStringLiteral("erreur Win32 %1"), QStringLiteral("Win32 error %1")).arg(QString::fromLatin1(code));
    }
}

// Matches the root without regard to case and throws for any other. Apply calls it while it builds
// the request, so an unsupported root stops the whole unit before anything is sent.
QByteArray rootLetter(const QString& rootName, const QString& what)
{
    if (rootName.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0)
        return "M";
    if (rootName.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0)
        return "U";
    throw ERegistryException(say(QStringLiteral("Impossible d'enregistrer %1 : racine %2 non prise en charge."),
                                 QStringLiteral("Cannot store %1: the root %2 is not supported."))
                                 .arg(what, rootName));
}

// The registry program of one operation, run by the prefix's Wine, and the
// conversation with it: one request, then its whole answer.
class Helper {
public:
    Helper(const QString& prefix, const QString& what, QDeadlineTimer deadline)
        : prefix_(prefix), exe_(registryHelper(prefix)), command_(registryHelperCommand(exe_))
    {
        const QFileInfo info(exe_);
        // Never "absent": without the program nothing is read or stored.
        if (!info.isFile() || !info.isExecutable())
            throw ERegistryException(
                say(QStringLiteral("Impossible d'accéder à %1 : le programme de registre %2 de Ferrolan est "
                                   "absent ou non exécutable ; rien n'a été lu ni écrit."),
                    QStringLiteral("Cannot access %1: Ferrolan's registry program %2 is missing or not "
                                   "executable; nothing was read or written."))
                    .arg(what, exe_));
        if (deadline.hasExpired())
            throw noAnswer(what);
        prepareWineProcess(proc_, prefix);
        proc_.setProgram(command_.program);
        proc_.setArguments({command_.argument});
        proc_.start();
        // Starting gets what is left of the operation's time, at most 30 s.
        if (!proc_.waitForStarted(int(std::clamp<qint64>(deadline.remainingTime(), 0, 30000))))
            throw ERegistryException(
                say(QStringLiteral("Impossible d'accéder à %1 : le programme « %2 » ne démarre pas (%3)."),
                    QStringLiteral("Cannot access %1: the program \"%2\" does not start (%3)."))
                    .arg(what, command_.program, proc_.errorString()));
        // The greeting must come first. Any other first line, such as a message from Wine itself,
        // is handled as a program that failed.
        if (!line(what, deadline).startsWith("hello ferrolan-reg "))
            throw ended(what);
    }
    ~Helper()
    {
        // The end of its input ends it; all it was asked is answered.
        proc_.closeWriteChannel();
        // Waits up to 1 s for a normal end, then kills it, so destroying a session cannot block
        // for long on a program that hangs.
        if (!proc_.waitForFinished(1000)) {
            proc_.kill();
            proc_.waitForFinished(1000);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool alive() const { return proc_.state() == QProcess::Running; }

    void send(const QByteArray& request, const QString& what)
    {
        // QProcess queues the bytes, so success here does not mean that the program has received
        // them; that shows only when line gets an answer.
        if (proc_.write(request) != request.size())
            throw ended(what);
    }

    // The next line of the answer.
    QByteArray line(const QString& what, QDeadlineTimer deadline)
    {
        // Takes one line from buf_ and waits for more output only when no full line is there. What
        // follows the line stays in buf_ for the next call.
        for (;;) {
            const qsizetype nl = buf_.indexOf('\n', scanned_);
            if (nl >= 0) {
                QByteArray l = buf_.left(nl);
                buf_.remove(0, nl + 1);
                scanned_ = 0;
                if (l.endsWith('\r'))
                    l.chop(1);
                return l;
            }
            // Everything up to here holds no line end, so the next search starts after it; a long
            // line arriving in pieces is not searched from its start each time.
            scanned_ = buf_.size();
            // Output already received is taken before the state is looked at, so the last lines of
            // a program that has ended are still delivered.
            if (proc_.bytesAvailable() == 0) {
                if (proc_.state() != QProcess::Running)
                    throw ended(what);
                if (deadline.hasExpired() || !waitServedOutput(proc_, deadline)) {
                    // A late answer would be taken for the answer to the next request. Killing the
                    // program prevents that: alive then returns false and WineSession starts
                    // another when it is next needed.
                    proc_.kill();
                    proc_.waitForFinished(5000);
                    throw noAnswer(what);
                }
            }
            buf_ += proc_.readAllStandardOutput();
        }
    }

private:
    ERegistryException noAnswer(const QString& what) const
    {
        return ERegistryException(
            say(QStringLiteral("Impossible d'accéder à %1 : « %2 %3 » ne répond pas (plus de %4 s)."),
                QStringLiteral("Cannot access %1: \"%2 %3\" does not answer (over %4 s)."))
                .arg(what, command_.program, exe_)
                .arg(kOperationLimitMs / 1000));
    }
    // The program ended, or said what it should not: a mismatch of Wine
    // versions is its own error; anything else names the program.
    ERegistryException ended(const QString& what)
    {
        // Closing its input lets a program that is still running finish, so that its exit code and
        // last messages can go into the error.
        proc_.closeWriteChannel();
        proc_.waitForFinished(2000);
        RegRun r;
        r.err = proc_.readAllStandardError();
        r.out = buf_ + proc_.readAllStandardOutput();
        // -1 stands for a program still running after the 2 s wait, which has no exit code yet.
        r.exitCode = proc_.state() == QProcess::NotRunning ? proc_.exitCode() : -1;
        // Checked first because its message tells the cause; the general message below gives only
        // the exit status and the output.
        if (const QString mismatch = versionMismatch(prefix_, command_.program, r); !mismatch.isEmpty())
            return ERegistryException(
                say(QStringLiteral("Impossible d'accéder à %1 : %2"), QStringLiteral("Cannot access %1: %2"))
                    .arg(what, mismatch));
        const QString said = regOutput(r);
        const QString how = proc_.exitStatus() != QProcess::NormalExit
            ? say(QStringLiteral("il s'est arrêté brutalement"), QStringLiteral("it crashed"))
            : say(QStringLiteral("code de sortie %1"), QStringLiteral("exit status %1")).arg(r.exitCode);
        return ERegistryException(
            say(QStringLiteral("Impossible d'accéder à %1 : « %2 %3 » s'est arrêté sans répondre (%4)%5"),
                QStringLiteral("Cannot access %1: \"%2 %3\" ended without an answer (%4)%5"))
                .arg(what, command_.program, exe_, how,
                     said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
    }

    QString prefix_;
    // Must stay declared before command_, which is built from it: members are initialised in the
    // order of their declaration.
    QString exe_;
    WineCommand command_;
    QProcess proc_;
    QByteArray buf_;
    // Length of the part of buf_ already searched for a line end; back to 0 whenever a line is
    // taken out.
    qsizetype scanned_ = 0;
};

// Talks to one Helper, started at the first request and replaced when it has ended. Requests are
// lines of text and their answers are read in the order asked.
class WineSession : public RegistrySession {
public:
    explicit WineSession(QString prefix) : prefix_(std::move(prefix)) {}

    std::vector<KeyTree> ReadKeys(const std::vector<KeyRef>& keys, const QString& what,
                                  QDeadlineTimer deadline) override
    {
        Helper& h = helper(what, deadline);
        // All keys go in one request: the count, then a line for each with its root letter and its
        // path in hex. The program answers in the same order, which is how the loop below pairs
        // answers with keys.
        QByteArray request = "read " + QByteArray::number(qsizetype(keys.size())) + '\n';
        for (const KeyRef& k : keys)
            request += (k.machine ? "M " : "U ") + hexOf(k.path.join(QLatin1Char('\\'))) + '\n';
        h.send(request, what);
        std::vector<KeyTree> trees;
        for (const KeyRef& k : keys) {
            const QString key = fullKeyName(k);
            const QByteArray head = h.line(what, deadline);
            const QList<QByteArray> f = head.split(' ');
            // An absent key is a result, not an error: it adds an empty tree, so that the trees
            // stay in step with `keys`.
            if (head == "key absent") {
                trees.push_back(KeyTree{});
                continue;
            }
            if (f.size() == 3 && f[1] == "unreadable")
                throw ERegistryException(
                    say(QStringLiteral("Impossible de lire %1 dans %2 : la clé ne peut pas être lue (%3)."),
                        QStringLiteral("Cannot read %1 in %2: the key cannot be read (%3)."))
                        .arg(what, key, win32Error(f[2])));
            if (f.size() == 3 && f[1] == "failed")
                throw ERegistryException(say(QStringLiteral("Impossible de lire %1 dans %2 : %3."),
                                             QStringLiteral("Cannot read %1 in %2: %3."))
                                             .arg(what, key, win32Error(f[2])));
            if (head != "key ok")
                throw garbled(what, key);
            KeyTree tree;
            tree.exists = true;
            // The values of the key named by the last "sub" line. It points into tree.keys and is
            // set anew by each "sub", so no pointer is used after a later insertion. A "val"
            // before any "sub" is refused because this is still null.
            QHash<QString, Value>* values = nullptr;
            for (QByteArray l = h.line(what, deadline); l != "end"; l = h.line(what, deadline)) {
                const QList<QByteArray> g = l.split(' ');
                if (g.size() == 2 && g[0] == "sub") {
                    const std::optional<QString> rel = textOf(g[1]);
                    if (!rel)
                        throw garbled(what, key);
                    // An empty relative path, sent as "-", is the key asked for; "B\C" is the key
                    // two levels below it. Names are folded here because every lookup uses folded
                    // full names.
                    values = &tree.keys[foldCase(rel->isEmpty() ? key : key + QLatin1Char('\\') + *rel)];
                } else if (g.size() == 4 && g[0] == "val" && values) {
                    const std::optional<QString> name = textOf(g[1]);
                    const std::optional<QByteArray> data = bytesOf(g[3]);
                    bool number = false;
                    const uint type = g[2].toUInt(&number);
                    if (!name || !data || !number)
                        throw garbled(what, key);
                    values->insert(foldCase(*name), Value{type, *data});
                } else if (g.size() == 3 && (g[0] == "valfail" || g[0] == "subfail")) {
                    // Neither absent nor there: nothing is decided on it.
                    const std::optional<QString> rel = textOf(g[1]);
                    const QString where = g[0] == "subfail" && rel && !rel->isEmpty() ? key + QLatin1Char('\\') + *rel
                                                                                      : key;
                    throw ERegistryException(
                        say(QStringLiteral("Impossible de lire %1 dans %2 : une valeur ou une clé ne peut pas "
                                           "être lue (%3)."),
                            QStringLiteral("Cannot read %1 in %2: a value or key cannot be read (%3)."))
                            .arg(what, where, win32Error(g[2])));
                } else {
                    throw garbled(what, key);
                }
            }
            trees.push_back(std::move(tree));
        }
        return trees;
    }

    void Apply(const std::vector<ScriptOp>& ops, const QString& what, QDeadlineTimer deadline) override
    {
        // Nothing to write must not start a program.
        if (ops.empty())
            return;
        QByteArray request = "write " + QByteArray::number(qsizetype(ops.size())) + '\n';
        for (const ScriptOp& op : ops) {
            // Fields are separated by spaces, which hex never contains. Deleting value "S" of key
            // "A" below HKEY_LOCAL_MACHINE gives "rmval M 4100 5300".
            const QByteArray where = rootLetter(op.rootName, what) + ' ' + hexOf(op.key);
            switch (op.kind) {
            case ScriptOp::CreateKey:
                request += "mk " + where + '\n';
                break;
            case ScriptOp::DeleteKey:
                request += "rmkey " + where + '\n';
                break;
            case ScriptOp::SetValue:
                request += "set " + where + ' ' + hexOf(op.name) + ' ' + QByteArray::number(op.value.type) + ' '
                    + hexOf(op.value.data) + '\n';
                break;
            case ScriptOp::DeleteValue:
                request += "rmval " + where + ' ' + hexOf(op.name) + '\n';
                break;
            }
        }
        Helper& h = helper(what, deadline);
        h.send(request, what);
        // Only the first failure is kept, but the loop still reads one answer for each change; an
        // answer left unread would be taken for that of the next request. The error is thrown
        // after the last.
        std::optional<QString> failure;
        for (const ScriptOp& op : ops) {
            const QByteArray l = h.line(what, deadline);
            if (l == "ok" || l == "skipped")
                continue;
            const QList<QByteArray> f = l.split(' ');
            if (f.size() != 2 || f[0] != "failed")
                throw garbled(what, op.rootName + QLatin1Char('\\') + op.key);
            if (!failure) {
                const QString key = op.rootName + QLatin1Char('\\') + op.key;
                failure = op.kind == ScriptOp::SetValue || op.kind == ScriptOp::DeleteValue
                    ? say(QStringLiteral("Impossible d'enregistrer '%1' dans %2 : %3."),
                          QStringLiteral("Cannot store '%1' in %2: %3."))
                          .arg(op.name, key, win32Error(f[1]))
                    : say(QStringLiteral("Impossible d'enregistrer %1 : la clé %2 ne peut pas être changée (%3)."),
                          QStringLiteral("Cannot store %1: the key %2 cannot be changed (%3)."))
                          .arg(what, key, win32Error(f[1]));
            }
        }
        if (failure)
            throw ERegistryException(*failure);
    }

    void Locked(const std::function<void()>& body, const QString& what, QDeadlineTimer deadline) override
    {
        Helper& h = helper(what, deadline);
        // The program's own wait ends before ours, so that it answers.
        const qint64 wait = std::max<qint64>(0, deadline.remainingTime() - 1000);
        h.send("lock " + QByteArray::number(wait) + '\n', what);
        const QByteArray l = h.line(what, deadline);
        if (l == "timeout")
            throw ERegistryException(
                say(QStringLiteral("Impossible d'enregistrer %1 : un autre enregistrement de Ferrolan dans ce "
                                   "préfixe ne finit pas (plus de %2 s) ; rien n'a été écrit."),
                    QStringLiteral("Cannot store %1: another store of Ferrolan in this prefix does not end "
                                   "(over %2 s); nothing was written."))
                    .arg(what)
                    .arg(kOperationLimitMs / 1000));
        if (l != "ok")
            throw ERegistryException(
                say(QStringLiteral("Impossible d'enregistrer %1 : le verrou des enregistrements est refusé (%2) ; "
                                   "rien n'a été écrit."),
                    QStringLiteral("Cannot store %1: the stores' lock is refused (%2); nothing was written."))
                    .arg(what, win32Error(l.mid(l.indexOf(' ') + 1))));
        try {
            // The lock belongs to the helper program, so it lasts as long as that program runs.
            // What the body reads and writes should go through this same session.
            body();
        } catch (...) {
            // A program that ended has let go of the lock with it.
            if (helper_ && helper_->alive()) {
                // An error while unlocking is swallowed here, so that the caller sees the body's
                // own error.
                try {
                    unlock(what, deadline);
                } catch (...) {
                }
            }
            throw;
        }
        unlock(what, deadline);
    }

    // Destroying the helper ends its program, and with it any lock it holds; the next request
    // starts another.
    void Release() override { helper_.reset(); }

private:
    Helper& helper(const QString& what, QDeadlineTimer deadline)
    {
        // A program that ended or was killed after a timeout is replaced here, so one failure does
        // not make the session unusable.
        if (!helper_ || !helper_->alive())
            helper_ = std::make_unique<Helper>(prefix_, what, deadline);
        return *helper_;
    }
    // Uses helper_ as it stands instead of helper(): a program started anew would not hold the
    // lock. The answer is read only to take it off the stream.
    void unlock(const QString& what, QDeadlineTimer deadline)
    {
        helper_->send("unlock\n", what);
        helper_->line(what, deadline);
    }
    static ERegistryException garbled(const QString& what, const QString& key)
    {
        return ERegistryException(
            say(QStringLiteral("Impossible de lire %1 dans %2 : réponse illisible du programme de registre."),
                QStringLiteral("Cannot read %1 in %2: the registry program's answer cannot be read."))
                .arg(what, key));
    }

    QString prefix_;
    std::unique_ptr<Helper> helper_;
};

} // namespace

// The caller keeps ownership and must keep the session alive while it is installed; null removes
// it.
void InstallRegistrySession(RegistrySession* session) { installed = session; }

// Returns null when the prefix is empty or no wineserver runs for it. Within an operation the
// first session made is kept and handed out again, so its accessors share one program; a different
// prefix replaces it.
std::shared_ptr<RegistrySession> serverSession(const QString& prefix)
{
    if (prefix.isEmpty())
        return nullptr;
    // The empty deleter leaves the installed session to its owner.
    if (installed)
        return std::shared_ptr<RegistrySession>(installed, [](RegistrySession*) {});
    if (operation.depth > 0 && operation.wine && operation.winePrefix == prefix)
        return operation.wine; // its program holds the server meanwhile
    if (!wineServerRunning(prefix))
        return nullptr;
    auto session = std::make_shared<WineSession>(prefix);
    if (operation.depth > 0) {
        operation.wine = session;
        operation.winePrefix = prefix;
    }
    return session;
}

// Picks the program by the prefix's architecture, then its folder: the environment variable first,
// then the installed folder if the program is there, then the build folder. The path returned may
// not exist; Helper checks it before starting.
QString registryHelper(const QString& prefix)
{
    // #arch=win32 prefixes run no 64-bit program.
    QFile system(prefix + QStringLiteral("/system.reg"));
    // Looks only at the first 4096 bytes, and the leading line feed makes it match at the start of
    // a line only. A file that cannot be opened counts as 64-bit.
    const bool win32 = system.open(QIODevice::ReadOnly) && system.read(4096).contains("\n#arch=win32");
    const QString name = win32 ? QStringLiteral("ferrolan-reg32.exe") : QStringLiteral("ferrolan-reg64.exe");
    if (const QString dir = qEnvironmentVariable("FERROLAN_REG_HELPER_DIR"); !dir.isEmpty())
        return dir + QLatin1Char('/') + name;
    // applicationDirPath needs an application object. The local `installed` is a path and hides
    // the session pointer of that name.
    if (QCoreApplication::instance()) {
        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/ferrolan/") + name;
        if (QFileInfo::exists(installed))
            return QFileInfo(installed).absoluteFilePath();
    }
    return QStringLiteral(FERROLAN_HELPER_BUILD_DIR "/") + name;
}

WineCommand registryHelperCommand(const QString& helper)
{
    const QString wine = wineProgram();
    QString nt = QStringLiteral("\\\\?\\unix") + helper;
    nt.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {QFileInfo(helper).fileName() == QLatin1String("ferrolan-reg64.exe") ? loaderFor64BitProgram(wine) : wine,
            nt};
}

QDeadlineTimer currentOperationDeadline() { return currentDeadline(); }

// An empty path gives the root's name alone, with no backslash after it.
QString fullKeyName(const KeyRef& key)
{
    return (QStringList{rootName(key.machine)} + key.path).join(QLatin1Char('\\'));
}

namespace {

std::atomic<quint64> parses{0}; // accessors may read on any thread

// The descriptor of `path` when it is still the version read, else none.
UniqueFd pinned(const QString& path, const FileVersion& version)
{
    // The file may have been replaced since it was read, so the descriptor counts only when device
    // and inode are those of the version read. O_NONBLOCK keeps the open from hanging should the
    // path be a pipe.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || quint64(st.st_dev) != version.dev || quint64(st.st_ino) != version.ino)
        return {};
    return fd;
}

} // namespace

// Returns the kept parse while the file is unchanged, else reads and parses it again. When the
// file cannot be read, `file` stays null and the error text is passed on.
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
    // The bytes are moved out of the snapshot, so the raw file is not held here beside its parse.
    read.file = std::make_shared<const WineRegFile>(WineRegFile::parse(std::exchange(snap.bytes, {})));
    // The parse is kept only when a RegistryOperation is outermost, its version is valid and the
    // inode could be pinned. Otherwise the caller still gets it, and the next call reads the file
    // again.
    if (operation.keepsFiles && snap.version.valid)
        if (UniqueFd pin = pinned(path, snap.version))
            hives.push_back({path, snap.version, std::move(pin), read.file});
    return read;
}

// Affects this thread's operation only; a reader that already holds the shared parse keeps it.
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

// Looks in three places in turn: the keys waiting to be made, the trees already read, then Wine.
// What Wine returns is kept, so later reads at or below those keys cost no further request until a
// write.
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
            // Marked before the request is sent, so named keys are not requested again if it
            // fails; a later read then asks for its own key alone.
            n.read = true;
        }
    const auto covers = [&](const KeyRef& k) {
        const QString root = foldCase(fullKeyName(k));
        return folded == root || folded.startsWith(root + QLatin1Char('\\'));
    };
    // The key asked for is added only when no named key covers it. With SOFTWARE\A named, a read
    // of SOFTWARE\A\B sends only SOFTWARE\A and finds B in its tree.
    if (std::none_of(batch.begin(), batch.end(), covers))
        batch.push_back(key);
    const std::vector<KeyTree> trees = session.ReadKeys(batch, what, currentDeadline());
    for (size_t i = 0; i < batch.size() && i < trees.size(); ++i)
        operation.trees.emplace_back(foldCase(fullKeyName(batch[i])), trees[i]);
    if (auto hit = cached(folded))
        return *hit;
    return KeyRead{};
}

// Neither uses nor fills the operation's trees, and does not see keys still gathered. Gives
// exactly one result per key, in the order asked, with an absent key as a result whose exists is
// false.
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
    // front() is valid because the call returns one entry for each key given, here one.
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
    // Made at once unless the operation gathers. This goes through applyWrites, so each such
    // creation also drops the trees read so far.
    if (!operation.gather || operation.depth == 0) {
        applyWrites(*session, {op}, what);
        return;
    }
    // Opening the same missing key twice, in whatever case, gathers it once.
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
    // Holds the session for the whole call: applyWrites resets createdThrough on success, which
    // might otherwise destroy the session while it is in use.
    const std::shared_ptr<RegistrySession> session = operation.createdThrough;
    const QString what = operation.createdFor.join(QStringLiteral(", "));
    // Runs on success and on error alike, so leave finds nothing to repeat after a Finish that
    // threw.
    const auto once = qScopeGuard(dropGathered);
    applyWrites(*session, {}, what);
}

} // namespace

namespace {

void enter(RootKey root, const QStringList& keysRead, RegistryOperation::KeyCreation creation, bool keepsFiles)
{
    // The deadline starts here, at the outermost operation, and nested ones neither extend it nor
    // change how keys are created or files kept.
    if (operation.depth++ == 0) {
        operation.deadline = QDeadlineTimer(kOperationLimitMs);
        operation.named.clear();
        operation.trees.clear();
        operation.gather = creation == RegistryOperation::KeyCreation::Gathered;
        operation.keepsFiles = keepsFiles;
        operation.hives.clear();
        dropGathered();
    }
    // Nested operations add their keys too, and the next request to Wine brings them along. A key
    // already named, in whatever case, is not added twice.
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
    // Done before the depth drops to 0, while the operation's deadline and session still apply.
    // Nothing may escape, because this runs in destructors.
    if (operation.depth == 1 && !operation.created.empty()) {
        // Ending on an error: the keys are made as the opens would have made
        // them, and that error is the one reported.
        try {
            makeGathered();
        } catch (...) {
        }
    }
    if (--operation.depth == 0) {
        operation.wine.reset(); // its program ends with it
        operation.winePrefix.clear();
        operation.named.clear();
        operation.trees.clear();
        operation.gather = false;
        operation.keepsFiles = false;
        operation.hives.clear();
        dropGathered();
    }
}

} // namespace

// Opens an operation that keeps no parsed files. Inside a RegistryOperation it only raises the
// depth, so the accessor shares that one's reads, files and deadline.
AccessorOperation::AccessorOperation()
{
    enter(RootKey::LocalMachine, {}, RegistryOperation::KeyCreation::Immediate, false);
}

AccessorOperation::~AccessorOperation() { leave(); }

} // namespace platform::reg

namespace platform {

RegistryOperation::RegistryOperation(RootKey root, const QStringList& keysRead, KeyCreation creation)
{
    // `true` lets hive parses be kept, but only when this is the outermost operation; within an
    // accessor's own operation it has no effect.
    reg::enter(root, keysRead, creation, true);
}

// Does nothing when no key is waiting. In a nested operation it makes the keys gathered by the
// outer ones as well, since they share one list.
void RegistryOperation::Finish() { reg::makeGathered(); }

RegistryOperation::~RegistryOperation() { reg::leave(); }

} // namespace platform
