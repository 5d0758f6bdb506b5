// Stand-in for Ferrolan's registry program in the tests that have no Wine:
// built natively under the program's own name, and run by fake-wine.sh as
// Wine would run the real one. It speaks the same requests (see
// platform/registry/helper/ferrolan-reg.c) over a registry kept in
// $FAKE_WINE_DIR: `keys` (the keys there, one a line) and `export.reg` (a
// script of the values), the files fake-wine.sh's `reg` used. Files there
// change what it does, under the names they had for `reg`:
//   export-rc     (not 0) each key read answers "key failed 1359"
//   import-rc     (not 0) each write answers "failed 5"
//   import-drops  writes answer "ok" and store nothing
//   import-sleep  a write waits that long first (after making `importing`);
//                 SIGINT meanwhile ends it with 0, nothing stored
//   die-in-write  the program ends with SIGKILL before it makes a write
//   die-after-write  ... after it made it, before it answers
// What a write stored goes to `imported.reg` (and `imported-all.reg`).
// Each request's first word is logged to `requests`; the names of the values
// stored to $FAKE_WINE_VALUES, for the race test.
#include "platform/registry/RegScript.h"
#include "platform/registry/WineRegText.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using namespace platform::reg;

namespace {

QString dir;

struct Key {
    QString name;
    QMap<QString, std::pair<QString, Value>> values; // by folded name
};
QMap<QString, Key> keys; // by folded full name

QString path(const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); }
bool has(const char* name) { return QFile::exists(path(name)); }
QByteArray contents(const char* name)
{
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void put(const char* name, const QByteArray& bytes, bool append = false)
{
    QFile f(path(name));
    if (f.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        f.write(bytes);
}

bool failing(const char* name) { return has(name) && contents(name).trimmed() != "0"; }

Key& keyOf(const QString& full)
{
    Key& k = keys[foldCase(full)];
    if (k.name.isEmpty())
        k.name = full;
    return k;
}

void load()
{
    keys.clear();
    for (const QByteArray& line : contents("keys").split('\n'))
        if (!line.trimmed().isEmpty())
            keyOf(QString::fromUtf8(line.trimmed()));
    const RegScript script = parseRegScript(contents("export.reg"));
    for (const ScriptOp& op : script.ops) {
        Key& k = keyOf(op.rootName + QLatin1Char('\\') + op.key);
        if (op.kind == ScriptOp::SetValue)
            k.values[foldCase(op.name)] = {op.name, op.value};
    }
}

std::vector<ScriptOp> opsOf(const QMap<QString, Key>& from)
{
    std::vector<ScriptOp> ops;
    for (const Key& k : from) {
        ScriptOp op;
        op.kind = ScriptOp::CreateKey;
        op.rootName = k.name.section(QLatin1Char('\\'), 0, 0);
        op.key = k.name.section(QLatin1Char('\\'), 1);
        ops.push_back(op);
        for (const auto& [name, value] : k.values) {
            op.kind = ScriptOp::SetValue;
            op.name = name;
            op.value = value;
            ops.push_back(op);
        }
    }
    return ops;
}

void save()
{
    QByteArray names;
    for (const Key& k : keys)
        names += k.name.toUtf8() + '\n';
    put("keys", names);
    put("export.reg", writeRegScript(opsOf(keys)));
}

QByteArray hexOf(const QByteArray& b) { return b.isEmpty() ? QByteArray("-") : b.toHex(); }
QByteArray hexOf(const QString& s) { return hexOf(QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2)); }
QByteArray bytesOf(const QByteArray& f) { return f == "-" ? QByteArray() : QByteArray::fromHex(f); }
QString textOf(const QByteArray& f)
{
    const QByteArray b = bytesOf(f);
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}
QString fullName(const QByteArray& root, const QByteArray& hexPath)
{
    const QString p = textOf(hexPath);
    const QString r = root == "M" ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
    return p.isEmpty() ? r : r + QLatin1Char('\\') + p;
}

bool readLine(QByteArray& line)
{
    std::string s;
    if (!std::getline(std::cin, s))
        return false;
    line = QByteArray::fromStdString(s);
    return true;
}

void say(const QByteArray& s)
{
    std::fwrite(s.constData(), 1, size_t(s.size()), stdout);
    std::fflush(stdout);
}

void read(long n)
{
    load();
    QByteArray out;
    for (long i = 0; i < n; ++i) {
        QByteArray line;
        if (!readLine(line))
            return;
        const QList<QByteArray> f = line.split(' ');
        const QString full = fullName(f.value(0), f.value(1));
        const QString folded = foldCase(full);
        if (failing("export-rc")) {
            out += "key failed 1359\n";
            continue;
        }
        bool any = false;
        QByteArray tree;
        for (const Key& k : keys) {
            const QString kf = foldCase(k.name);
            if (kf != folded && !kf.startsWith(folded + QLatin1Char('\\')))
                continue;
            any = true;
            tree += "sub " + hexOf(k.name.mid(full.size() + 1)) + '\n';
            for (const auto& [name, value] : k.values)
                tree += "val " + hexOf(name) + ' ' + QByteArray::number(value.type) + ' ' + hexOf(value.data) + '\n';
        }
        // A key holds its parents: the root's children are there.
        if (!any)
            for (const Key& k : keys)
                any = any || foldCase(k.name).startsWith(folded + QLatin1Char('\\'));
        out += any ? "key ok\n" + tree + "end\n" : QByteArray("key absent\n");
    }
    say(out);
}

volatile std::sig_atomic_t interrupted = 0;

void write(long n)
{
    std::vector<QList<QByteArray>> ops;
    for (long i = 0; i < n; ++i) {
        QByteArray line;
        if (!readLine(line))
            return;
        ops.push_back(line.split(' '));
    }
    if (has("die-in-write"))
        ::kill(::getpid(), SIGKILL);
    if (has("import-sleep")) {
        put("importing", {});
        std::signal(SIGINT, [](int) { interrupted = 1; });
        const double s = contents("import-sleep").trimmed().toDouble();
        for (int i = 0; i < int(s * 100) && !interrupted; ++i)
            QThread::msleep(10);
        if (interrupted)
            std::_Exit(0);
    }
    load();
    QMap<QString, Key> imported;
    QByteArray out, names;
    bool failed = false;
    for (const QList<QByteArray>& f : ops) {
        if (failed) {
            out += "skipped\n";
            continue;
        }
        if (failing("import-rc")) {
            out += "failed 5\n";
            failed = true;
            continue;
        }
        const QString full = fullName(f.value(1), f.value(2));
        if (f.value(0) == "rmkey") {
            const QString folded = foldCase(full);
            for (auto it = keys.begin(); it != keys.end();)
                it = it.key() == folded || it.key().startsWith(folded + QLatin1Char('\\')) ? keys.erase(it) : ++it;
            put("deleted", full.toUtf8() + '\n', true);
        } else if (f.value(0) == "rmval") {
            keyOf(full).values.remove(foldCase(textOf(f.value(3))));
        } else {
            Key& k = keyOf(full);
            Key& i = imported[foldCase(full)];
            i.name = full;
            if (f.value(0) == "set") {
                const QString name = textOf(f.value(3));
                const Value v{f.value(4).toUInt(), bytesOf(f.value(5))};
                k.values[foldCase(name)] = {name, v};
                i.values[foldCase(name)] = {name, v};
                names += name.toUtf8() + '\n';
            }
        }
        out += "ok\n";
    }
    if (!has("import-drops")) {
        const QByteArray script = writeRegScript(opsOf(imported));
        put("imported.reg", script);
        put("imported-all.reg", script, true);
        save();
        if (const QByteArray log = qgetenv("FAKE_WINE_VALUES"); !log.isEmpty() && !names.isEmpty()) {
            QFile f(QString::fromLocal8Bit(log));
            if (f.open(QIODevice::Append))
                f.write(names);
        }
    }
    if (has("die-after-write"))
        ::kill(::getpid(), SIGKILL);
    say(out);
}

} // namespace

int main()
{
    dir = qEnvironmentVariable("FAKE_WINE_DIR");
    std::ios::sync_with_stdio(false);
    say("hello ferrolan-reg 1\n");
    int lock = -1;
    for (QByteArray line; readLine(line);) {
        const QList<QByteArray> f = line.split(' ');
        put("requests", f.value(0) + '\n', true);
        if (f.value(0) == "read") {
            read(f.value(1).toLong());
        } else if (f.value(0) == "write") {
            write(f.value(1).toLong());
        } else if (f.value(0) == "lock") {
            lock = ::open(QFile::encodeName(path("store.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            bool got = false;
            for (long waited = 0; lock >= 0 && !(got = ::flock(lock, LOCK_EX | LOCK_NB) == 0)
                 && waited < f.value(1).toLong();
                 waited += 5)
                QThread::msleep(5);
            say(got ? "ok\n" : "timeout\n");
        } else if (f.value(0) == "unlock") {
            if (lock >= 0)
                ::close(lock);
            lock = -1;
            say("ok\n");
        } else {
            say("failed 1\n");
        }
    }
    return 0;
}
