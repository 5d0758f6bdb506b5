#pragma once
// While a wineserver holds a prefix's registry we speak to it through a
// Windows program of our own (helper/ferrolan-reg.c) run by the prefix's
// Wine, and every Wine program costs 50-130 ms (half a second for the first
// after a server starts): so one program serves the whole of an operation, started at its first need
// and ended with the outermost RegistryOperation. Its reads are kept until
// the operation writes. Any failure of Wine is the registry's error, never
// an absent key.
#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegScript.h"
#include "platform/registry/WineRegFile.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace platform::reg {

// A key as a 32-bit program names it below its root.
struct KeyRef {
    bool machine = true;
    QStringList path;
};

// A key and every key below it, as one export gives them.
struct KeyTree {
    bool exists = false;
    // By folded full name ("HKEY_LOCAL_MACHINE\SOFTWARE\BATTLE.NET"); each
    // key's values by folded name.
    QHash<QString, QHash<QString, Value>> keys;
};

// What speaks to the wineserver of one prefix; each call is one batch.
class RegistrySession {
public:
    virtual ~RegistrySession() = default;
    // Each key with everything below it; a key that does not exist reads as
    // such. Throws ERegistryException, naming `what`, on any other outcome.
    virtual std::vector<KeyTree> ReadKeys(const std::vector<KeyRef>& keys, const QString& what,
                                          QDeadlineTimer deadline) = 0;
    // The writes as one unit; keys that are missing are made.
    virtual void Apply(const std::vector<ScriptOp>& ops, const QString& what, QDeadlineTimer deadline) = 0;
    // Runs `body` (reads and writes of this session) while holding the
    // stores' lock of the prefix's wineserver, so that two stores of ours,
    // from any two processes, never interleave their compare, write and
    // read-back. Throws the registry's error when the lock cannot be had.
    virtual void Locked(const std::function<void()>& body, const QString& what, QDeadlineTimer deadline)
    {
        (void)what;
        (void)deadline;
        body();
    }
    // Ends the Wine program the session keeps, if any (the next call starts
    // another): a wineserver that program started saves only once no
    // program of its own is left.
    virtual void Release() {}
};

// Tests install a stand-in that every prefix then uses as its running
// server's (nullptr removes it); the caller keeps it alive meanwhile.
void InstallRegistrySession(RegistrySession* session);

// The installed stand-in, else Wine's own while the prefix's server runs,
// else none: then the files are edited directly. Within an operation, the
// same session (and so the same Wine program) serves all of it.
std::shared_ptr<RegistrySession> serverSession(const QString& prefix);

// Reads through the current operation's cache: whether the key exists and
// its values. Keys named to the operation beforehand are read in the same
// batch as the first key it needs.
struct KeyRead {
    bool exists = false;
    QHash<QString, Value> values; // by folded name
};
KeyRead readKey(RegistrySession& session, const KeyRef& key, const QString& what);

// The keys read afresh in one batch of the current operation, whatever it
// has read before: for what a write depends on, and for reading back what
// it wrote.
std::vector<KeyRead> readKeysAfresh(RegistrySession& session, const std::vector<KeyRef>& keys, const QString& what);
KeyRead readKeyAfresh(RegistrySession& session, const KeyRef& key, const QString& what);

// One batch of writes in the current operation, with the keys it gathered
// before them; its reads are read again afterwards.
void applyWrites(RegistrySession& session, const std::vector<ScriptOp>& ops, const QString& what);

// A key that an open creates: in an operation that gathers them, it reads as
// there and empty until the operation's next write or its end makes it;
// otherwise it is made at once.
void createKey(const std::shared_ptr<RegistrySession>& session, const KeyRef& key, const QString& what);

// Where the registry program for `prefix` is: the 32-bit one for an
// `#arch=win32` prefix, else the 64-bit one; $FERROLAN_REG_HELPER_DIR, else
// lib/ferrolan beside the installed program, else the build tree's.
QString registryHelper(const QString& prefix);
// How Wine is asked to run `helper` (one of registryHelper's): the program,
// the prefix's Wine or for the 64-bit one that Wine's own 64-bit loader
// (loaderFor64BitProgram), and its argument, the helper's Unix path in NT
// form (\\?\unix\...), which reaches it through no drive (Z:): Debian's
// `wine` with wine32 installed is the 32-bit loader, which hands a 64-bit
// program named by a plain Unix path to start.exe, and that one finds it
// only through a drive.
struct WineCommand {
    QString program;
    QString argument;
};
WineCommand registryHelperCommand(const QString& helper);

// The deadline of the operation under way (a fresh one outside any).
QDeadlineTimer currentOperationDeadline();

// The full name of a key, "HKEY_LOCAL_MACHINE\SOFTWARE\...".
QString fullKeyName(const KeyRef& key);

// A hive's file as its readers see it: what was read and its parse (none
// when it could not be read).
struct HiveRead {
    bool exists = false;
    bool readable = false;
    QString error;
    std::shared_ptr<const WineRegFile> file;
};
// Within an operation that the caller opened (RegistryOperation), the file
// is read and parsed once and every reader shares that parse for as long as
// the file stays the version read (checked at each call: one stat); another
// version is read again. Outside one (a TRegistry on its own), every call
// reads and parses afresh. Writers never use it: they read the file under
// their lock; forgetHiveRead drops the parse before they write.
HiveRead readHive(const QString& path);
void forgetHiveRead(const QString& path);
// How many times readHive has read and parsed a file in this process (tests).
quint64 hiveParses();

// The operation that a TRegistry is on its own, outside any other: one for
// the reads through Wine, as before, but it keeps no file's parse.
class AccessorOperation {
public:
    AccessorOperation();
    ~AccessorOperation();
    AccessorOperation(const AccessorOperation&) = delete;
    AccessorOperation& operator=(const AccessorOperation&) = delete;
};

} // namespace platform::reg
