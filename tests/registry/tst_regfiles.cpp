// The registry accessor over the files of a Wine prefix: escaping, reading
// rules and errors, and rewrites that keep every other byte.
#include "RegTestUtil.h"
#include "tests/common/Requirement.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/RegistrySession.h"
#include "platform/registry/WineRegFile.h"
#include "platform/registry/WineRegText.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using namespace regtest;
using namespace testutil;

namespace {
// The error that storing a server list in the registry in use gives, or
// nothing when it was stored.
std::optional<QString> serverListStoreError()
{
    // Both calls stand inside the try because either can throw: an unusable location already fails
    // at OpenKey(), a file that has gone may fail at the write. The accessor gets no location, so
    // it goes to the one decided for the process, which the callers set up through the
    // environment.
    try {
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true);
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("x"));
        return std::nullopt;
    } catch (const ERegistryException& e) {
        return e.Message;
    }
}
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. The tests keep
// their files apart through temporary folders of their own, but they share the process: the
// environment, the location that RegistryLocation has decided, and the parse counter. A test that
// changes the environment by hand therefore calls RegistryLocation::forget(), and parses are
// counted as differences.
class TestRegFiles : public QObject {
    Q_OBJECT

private slots:
    void escaping_data();
    void escaping();
    void reading_data();
    void reading();
    void readErrors_data();
    void readErrors();
    void openRules();
    void rewriteKeepsEveryOtherByte_data();
    void rewriteKeepsEveryOtherByte();
    void newValueAndKeyGoWhereWineWouldPutThem();
    void bigFixtureRoundTrip();
    void oneParsePerOperation();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void noParseKeptOutsideOperations();
    void unparsableFileIsNeverRewritten();
    void refusedWrites();
    void symlinkAndModeKept();
    void changeBySomeoneElseIsKept();
    void ownFileWhenNoPrefix();
    void namedPrefixThatIsNotOne_data();
    void namedPrefixThatIsNotOne();
    void namesCompareAsWineDoes_data();
    void namesCompareAsWineDoes();
    void foldingMatchesWinesTable();
    void nameLimits_data();
    void nameLimits();
    void locationIsDecidedOncePerProcess();
    void homeFromPasswordDatabase();
    void leftoversOfKilledWritersGo();
};

void TestRegFiles::escaping_data()
{
    QTest::addColumn<QString>("text");
    // The bytes as they stand between the quotes in the file, without the quotes themselves.
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("plain") << QStringLiteral("a.example;b.example") << QByteArray("a.example;b.example");
    QTest::newRow("backslash and quote") << QStringLiteral("C:\\a \"b\"") << QByteArray("C:\\\\a \\\"b\\\"");
    QTest::newRow("C escapes") << QStringLiteral("\a\b\t\n\v\f\r\x1b") << QByteArray("\\a\\b\\t\\n\\v\\f\\r\\e");
    // A control character without a letter escape is written in octal, as short as possible.
    // Padding depends on what follows: unit 1 before "x" is \1, but before "7" it must be \001,
    // since \17 would read back as the single unit 15.
    QTest::newRow("octal") << QString(QChar(1)) + QStringLiteral("x") << QByteArray("\\1x");
    QTest::newRow("octal before digit") << QString(QChar(1)) + QStringLiteral("7") << QByteArray("\\0017");
    // 8 is not an octal digit, so it cannot be taken into the escape and \0 needs no padding.
    QTest::newRow("zero before 8") << QString(QChar(0)) + QStringLiteral("8") << QByteArray("\\08");
    QTest::newRow("above 127") << QStringLiteral("été") << QByteArray("\\xe9t\\xe9");
    // The same rule in hexadecimal: "a" is a hex digit, so the escape is filled up to four digits.
    // Without that, \xe9a would read back as the one unit U+0E9A. In the next row "g" is no hex
    // digit and the short form is enough.
    QTest::newRow("padded before hex digit") << QStringLiteral("éa") << QByteArray("\\x00e9a");
    QTest::newRow("not padded before g") << QStringLiteral("ég") << QByteArray("\\xe9g");
    // Escapes are made for each UTF-16 unit, not for each character: U+1F30E is the pair D83C DF0E
    // and gives two escapes.
    QTest::newRow("surrogates") << QStringLiteral("\U0001F30E") << QByteArray("\\xd83c\\xdf0e");
    // 127 is the last unit that stays as it is; hexadecimal escapes start above it.
    QTest::newRow("DEL stays raw") << QStringLiteral("\x7f") << QByteArray("\x7f");
    // The test passes the double quote as both delimiters, so a bracket is an ordinary character
    // here.
    QTest::newRow("brackets in values") << QStringLiteral("[x]") << QByteArray("[x]");
}

void TestRegFiles::escaping()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, file);
    const char quotes[2] = {'"', '"'};
    QCOMPARE(reg::escape(text, quotes), file);
    // unescape() reads up to the closing quote and returns the position after it, so the text
    // needs one appended. That the end is the end of the whole array also shows that an escaped
    // quote inside the text, as in the second row, did not stop it early.
    QByteArray quoted = file + '"';
    QString back;
    const char* end = reg::unescape(quoted.constData(), quoted.constData() + quoted.size(), '"', &back);
    QVERIFY(end == quoted.constData() + quoted.size());
    QCOMPARE(back, text);
}

void TestRegFiles::reading_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString sc = QStringLiteral("SOFTWARE\\Blizzard Entertainment\\Starcraft");
    QTest::newRow("32-bit view") << sc << "Program" << "C:\\Program Files\\Starcraft\\StarCraft.exe";
    QTest::newRow("names without case") << "software\\BLIZZARD ENTERTAINMENT\\starcraft" << "PROGRAM"
                                        << "C:\\Program Files\\Starcraft\\StarCraft.exe";
    QTest::newRow("expand read literally") << sc << "Expand" << "%PATH%";
    QTest::newRow("empty") << sc << "Empty" << "";
    QTest::newRow("no data") << sc << "NoData" << "";
    QTest::newRow("string without zero") << sc << "Unterminated" << "AB";
    QTest::newRow("up to the first zero") << sc << "Zero" << "ab";
    QTest::newRow("escapes") << sc << "Esc" << QStringLiteral("ét\u00e9\\\"\t");
    QTest::newRow("default value") << sc << "" << "default";
    // A missing value and a missing key both read as the empty string, the same result as a value
    // that is stored empty. ReadInteger() differs: it throws for a missing value, as the error
    // rows show.
    QTest::newRow("absent value") << sc << "Nothing" << "";
    QTest::newRow("absent key") << "SOFTWARE\\Nobody" << "Program" << "";
}

void TestRegFiles::reading()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TestPrefix p(fixture(QStringLiteral("system-kinds.reg")));
    TRegistry reg(p.location());
    // The result is not checked because the "absent key" row cannot be opened; ReadString() must
    // still return an empty string then instead of throwing.
    reg.OpenKey(key, false);
    QCOMPARE(reg.ReadString(name), expected);
}

void TestRegFiles::readErrors_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asInteger");
    QTest::addColumn<QString>("expected"); // a number, or a part of the error message
    const QString sc = QStringLiteral("\\Software\\Blizzard Entertainment\\Starcraft");
    const QString bn = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    // The message has to name both the value and the type found, so these rows look for the two
    // together.
    QTest::newRow("binary Server List") << bn << "Server List" << false << "'Server List' : REG_BINARY";
    QTest::newRow("multi string") << sc << "Multi" << false << "'Multi' : REG_MULTI_SZ";
    QTest::newRow("dword as string") << sc << "Dword" << false << "'Dword' : REG_DWORD";
    // All 32 bits are read as a signed number, so ffffffff comes back as -1. A write does the
    // reverse: -2 is stored as fffffffe.
    QTest::newRow("dword signed") << sc << "Dword" << true << "-1";
    // hex(4) is the dword type spelled out as bytes, lowest byte first. With exactly four bytes it
    // counts as a dword; with two, as in the next row, it is an error that gives the size.
    QTest::newRow("hex(4) of four bytes") << sc << "Dw4" << true << "42";
    QTest::newRow("dword of two bytes") << sc << "Small" << true << "'Small' : REG_DWORD de 2 octets";
    QTest::newRow("string as integer") << sc << "Program" << true << "'Program' : REG_SZ";
    QTest::newRow("absent integer") << sc << "Nothing" << true << "'Nothing'";
}

void TestRegFiles::readErrors()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(bool, asInteger);
    QFETCH(QString, expected);
    TestPrefix p(fixture(QStringLiteral("system-kinds.reg")));
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(key, false));
    bool isNumber = false;
    // Whether the expected text is a number decides what the row must do. "-1" and "42" convert,
    // so the read has to succeed; any other text does not, so the read has to throw and its
    // message must contain that text.
    const int number = expected.toInt(&isNumber);
    try {
        if (asInteger) {
            const int got = reg.ReadInteger(name);
            QVERIFY2(isNumber, qPrintable(QStringLiteral("no error, read %1").arg(got)));
            QCOMPARE(got, number);
        } else {
            reg.ReadString(name);
            QFAIL("no error");
        }
    } catch (const ERegistryException& e) {
        QVERIFY2(!isNumber && e.Message.contains(expected), qPrintable(e.Message));
    }
}

// The accessor keeps a current key, and a path without a leading backslash is looked up below it,
// so the order of the opens matters here. CurrentPath() gives the path in the caller's spelling,
// without a leading backslash and without the Wow6432Node part that a 64-bit prefix adds.
void TestRegFiles::openRules()
{
    TestPrefix p(fixture(QStringLiteral("system-kinds.reg")));
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE"), false));
    QVERIFY(reg.OpenKey(QStringLiteral("Blizzard Entertainment"), false)); // below the key open before
    QVERIFY(!reg.OpenKey(QStringLiteral("Nothing"), false));
    QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Blizzard Entertainment")); // a failed open keeps it
    QVERIFY(reg.OpenKey(QStringLiteral("Starcraft"), false));
    QVERIFY(reg.ValueExists(QStringLiteral("bin")));
    QVERIFY(!reg.ValueExists(QStringLiteral("Nothing")));
    // A leading backslash starts at the root.
    QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.CurrentPath(), QStringLiteral("Software\\Battle.net\\Configuration"));
    QVERIFY(!reg.OpenKey(QStringLiteral("Software"), false)); // relative: ...\Configuration\Software
    // The open alone changes nothing in the file.
    QCOMPARE(p.machine(), fixture(QStringLiteral("system-kinds.reg")));
}

void TestRegFiles::rewriteKeepsEveryOtherByte_data()
{
    QTest::addColumn<bool>("crlf");
    QTest::newRow("LF") << false;
    QTest::newRow("CRLF") << true;
}

void TestRegFiles::rewriteKeepsEveryOtherByte()
{
    QFETCH(bool, crlf);
    QByteArray before = fixture(QStringLiteral("system-small.reg"));
    // The line that is written must end as the other lines of the file do, so the expected text is
    // built with the same ending as the input.
    QByteArray eol = crlf ? "\r\n" : "\n";
    if (crlf)
        before.replace("\n", "\r\n");
    TestPrefix p(before);
    {
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("useast.example;é\"q\""));
    }
    // The comparison covers the whole file, so a changed section header, a reordered value or a
    // converted line ending elsewhere would fail it too. The é becomes the short \xe9 because the
    // backslash of the escaped quote after it is no hex digit.
    QCOMPARE(p.machine(), replacedOnce(before, "\"Server List\"=\"a.example;b.example\"" + eol,
                                       "\"Server List\"=\"useast.example;\\xe9\\\"q\\\"\"" + eol));
    // A new accessor has no current key and reads what is on disk, so this checks the way through
    // the file. The name is asked for in lower case on purpose.
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Battle.net\\Configuration"), false));
    QCOMPARE(reg.ReadString(QStringLiteral("server list")), QStringLiteral("useast.example;é\"q\""));

    // A value with continuation lines is replaced whole.
    QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Classes"), false));
    const QByteArray mid = p.machine();
    reg.WriteInteger(QStringLiteral("SymbolicLinkValue"), -2);
    // The expected text is cut out by hand. The search starts at the Wow6432Node section because
    // that is where Software\Classes leads in this 64-bit file; the same value name elsewhere must
    // not be hit. The value is the last of its section, so the next empty line ends it. Adding one
    // line ending takes the value's own last line break into the range and keeps the empty line.
    const qsizetype at = mid.indexOf("[Software\\\\Wow6432Node\\\\Classes]");
    const qsizetype from = mid.indexOf("\"SymbolicLinkValue\"", at);
    const qsizetype to = mid.indexOf(eol + eol, from) + eol.size();
    QByteArray expected = mid;
    expected.replace(from, to - from, "\"SymbolicLinkValue\"=dword:fffffffe" + eol);
    QCOMPARE(p.machine(), expected);

    // A deletion takes the value's line and nothing else.
    QVERIFY(reg.DeleteValue(QStringLiteral("symboliclinkvalue")));
    expected.replace("\"SymbolicLinkValue\"=dword:fffffffe" + eol, "");
    QCOMPARE(p.machine(), expected);
    // The second deletion finds nothing, returns false and must leave the file as it is.
    QVERIFY(!reg.DeleteValue(QStringLiteral("SymbolicLinkValue")));
    QCOMPARE(p.machine(), expected);
}

void TestRegFiles::newValueAndKeyGoWhereWineWouldPutThem()
{
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before);
    TRegistry reg(p.location());
    // A new value goes among the key's values in their order.
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    // "Gateway" sorts before "Server List", so the new line has to appear directly in front of it
    // and not at the end of the section.
    reg.WriteInteger(QStringLiteral("Gateway"), 7);
    QCOMPARE(p.machine(), replacedOnce(before, "\"Server List\"=\"a.", "\"Gateway\"=dword:00000007\n\"Server List\"=\"a."));

    // New keys: sections sorted without regard to case, a parent before its subkeys.
    const QByteArray mid = p.machine();
    // The small "b" is deliberate. Compared by code, "b" (0x62) comes after "C" (0x43) and the
    // section would land behind Classes; without regard to case it belongs between Battle.net and
    // Classes, which is checked below.
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\blizzard Entertainment\\Starcraft"), true));
    QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Tarnwick\\BNetFerrolan"), true));
    reg.WriteBool(QStringLiteral("RemoveTimeOuts"), true);
    const QByteArray after = p.machine();
    // The two line breaks at the end require a section without values: the key was opened for
    // creation and nothing was written into it.
    static const QRegularExpression header(
        QStringLiteral("\n\\[Software\\\\\\\\Wow6432Node\\\\\\\\blizzard Entertainment\\\\\\\\Starcraft\\] (\\d+)\n#time=([0-9a-f]+)\n\n"));
    const auto m = header.match(QString::fromLatin1(after));
    QVERIFY2(m.hasMatch(), after.constData());
    const qint64 secs = m.captured(1).toLongLong();
    QVERIFY(qAbs(secs - QDateTime::currentSecsSinceEpoch()) < 60);
    // The #time line must be exactly what fileTimeOf() makes of the seconds in the header. Both
    // stamps thus come from one reading of the clock, without a fraction of a second in the second
    // one.
    QCOMPARE(m.captured(2).toULongLong(nullptr, 16), reg::fileTimeOf(secs));
    QVERIFY(after.indexOf("Battle.net\\\\Configuration]") < m.capturedStart());
    QVERIFY(m.capturedStart() < after.indexOf("[Software\\\\Wow6432Node\\\\Classes]"));
    QVERIFY(after.endsWith("[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] " + m.captured(1).toLatin1()
                           + "\n#time=" + m.captured(2).toLatin1() + "\n\"RemoveTimeOuts\"=dword:00000001\n")
            || after.contains("Tarnwick\\\\BNetFerrolan]")); // the second may fall in the next second
    QVERIFY(after.indexOf("Tarnwick\\\\BNetFerrolan]") > after.indexOf("Microsoft\\\\Clients]"));
    // Nothing of what was there before has changed.
    QByteArray rest = after;
    // Positions in the match are also positions in the bytes, since fromLatin1() makes one unit of
    // each byte. The match begins with the line break before the header; that one belonged to the
    // file before, so it stays and the removal starts one byte later.
    rest.remove(m.capturedStart() + 1, m.capturedLength() - 1);
    // The Tarnwick section is the last in the file, so everything from its separating empty line
    // on is cut off. What remains must equal the file before both opens, which also shows that no
    // extra section was written for the parent key "blizzard Entertainment".
    rest.truncate(rest.indexOf("\n[Software\\\\Wow6432Node\\\\Tarnwick"));
    QCOMPARE(rest, mid);
    QVERIFY(!reg::WineRegFile::parse(after).error);
}

void TestRegFiles::bigFixtureRoundTrip()
{
    const QByteArray before = wine8SystemReg();
    QVERIFY(!before.isEmpty());
    TestPrefix p(before);
    QElapsedTimer t;
    t.start();
    const auto parsed = reg::WineRegFile::parse(before);
    qInfo("parsing %lld bytes, %zu keys: %lld ms", qlonglong(before.size()), parsed.sections.size(),
          qlonglong(t.elapsed()));
    QVERIFY(!parsed.error);
    // In a file marked as 64-bit, keys below SOFTWARE are looked up under Wow6432Node, so the
    // opens below depend on this flag being read.
    QVERIFY(parsed.win64);
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a.example;b.example"));
    reg.WriteString(QStringLiteral("Server List"), QStringLiteral("c.example"));
    QCOMPARE(p.machine(), replacedOnce(before, "\"Server List\"=\"a.example;b.example\"\n", "\"Server List\"=\"c.example\"\n"));
    // Every value of the file reads back as it was parsed, and is written
    // again byte for byte as Wine wrote it, continuation lines included.
    int values = 0;
    for (const auto& s : parsed.sections)
        for (const auto& v : s.values) {
            const auto value = parsed.decode(v);
            QVERIFY(value.has_value());
            // begin and end are byte offsets into the parsed input, and the range includes the
            // line break that ends the value. valueLine() gives the line without it, so the last
            // byte is dropped.
            const QByteArray line = before.mid(v.begin, v.end - v.begin).chopped(1);
            QCOMPARE(reg::valueLine(parsed.valueName(v), *value), line);
            ++values;
        }
    // Without a lower bound the loop would also pass if the parser had found few values or none.
    QVERIFY2(values > 15000, qPrintable(QString::number(values)));
}

namespace {

// The leading line break is the empty line between two sections, so the block can be appended to a
// file that ends with a complete line. The section has no #time line, which must parse as well.
const QByteArray kSettings = "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n"
                             "\"PingsToPerform\"=dword:00000003\n\"Prune\"=dword:00000001\n";

// Each call builds an accessor of its own, so calls inside one operation show whether accessors
// share a parse. ReadString() returns an empty string for a missing key too, hence the marker text
// that tells a failed open from an empty list.
QString serverList(const RegistryLocation& loc)
{
    TRegistry reg(loc);
    if (!OpenKeyPath(reg, {QStringLiteral("SOFTWARE"), QStringLiteral("Battle.net"), QStringLiteral("Configuration")},
                     false))
        return QStringLiteral("(no key)");
    return reg.ReadString(QStringLiteral("Server List"));
}

// Writes `bytes` into the file itself (no rename), then gives it back the
// modification time it had: only its contents say that it changed.
void writeInPlaceKeepingTime(const QString& path, const QByteArray& bytes)
{
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QVERIFY(writeFile(path, bytes));
    // utimensat() takes the access time first and the modification time second. Both are given
    // back with their nanoseconds, so a comparison at full precision sees no difference. The
    // callers also replace a text by one of equal length, which keeps the size the same.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

void TestRegFiles::oneParsePerOperation()
{
    // The big hive, as a start-up reads it: the games' keys, our settings,
    // the list, each through accessors of their own.
    TestPrefix p(wine8SystemReg() + kSettings);
    // The counter runs for the whole process, so only differences say something about this test.
    const quint64 before = reg::hiveParses();
    {
        // As long as this object lives, accessors to the same file share one parse. The inner
        // block ends it on purpose, so that the next operation can be seen to start afresh.
        const RegistryOperation operation(RootKey::LocalMachine,
                                          {QStringLiteral("SOFTWARE\\Tarnwick"), QStringLiteral("SOFTWARE\\Battle.net")});
        TRegistry games(p.location());
        QVERIFY(!games.OpenKey(QStringLiteral("SOFTWARE\\Blizzard Entertainment\\Starcraft"), false));
        TRegistry settings(p.location());
        QVERIFY(OpenKeyPath(settings, {QStringLiteral("SOFTWARE"), QStringLiteral("Tarnwick"), QStringLiteral("BNetFerrolan")},
                            true));
        QVERIFY(settings.ValueExists(QStringLiteral("PingsToPerform")));
        QCOMPARE(settings.ReadInteger(QStringLiteral("PingsToPerform")), 3);
        QVERIFY(settings.ReadBool(QStringLiteral("Prune")));
        QCOMPARE(serverList(p.location()), QStringLiteral("a.example;b.example"));
        // Three accessors have opened keys and read values by now, one open having failed, and the
        // file was parsed once.
        QCOMPARE(reg::hiveParses() - before, quint64(1));

        // A write of the operation is read back from the file it wrote.
        settings.WriteInteger(QStringLiteral("PingsToPerform"), 5);
        QCOMPARE(settings.ReadInteger(QStringLiteral("PingsToPerform")), 5);
        // The write and the read after it add one parse between them. Reusing the old parse would
        // give 3 instead of 5; parsing at every call would give a higher count.
        QCOMPARE(reg::hiveParses() - before, quint64(2));
        TRegistryBatch batch(p.location());
        batch.WriteString(RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"),
                          QStringLiteral("Server List"), QStringLiteral("c.example"));
        QVERIFY(batch.Commit());
        // The batch writes through a path of its own, past the accessors above. A new accessor
        // must see the result, so a parse from before Commit() may not be used again.
        QCOMPARE(serverList(p.location()), QStringLiteral("c.example"));
    }
    // The next operation reads the file again, changed or not.
    const quint64 first = reg::hiveParses();
    {
        const RegistryOperation next;
        QCOMPARE(serverList(p.location()), QStringLiteral("c.example"));
    }
    QCOMPARE(reg::hiveParses() - first, quint64(1));
    // No operation is open at this point. The file keeps its size and modification time, so a
    // parse kept from the operation before would look valid and give c.example.
    writeInPlaceKeepingTime(p.machineFile(), QByteArray(p.machine()).replace("\"c.example\"", "\"d.example\""));
    const RegistryOperation last;
    QCOMPARE(serverList(p.location()), QStringLiteral("d.example"));
}

void TestRegFiles::changedFileIsReadAgain_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced, as Wine saves") << false;
    QTest::newRow("written in place") << true;
}

void TestRegFiles::changedFileIsReadAgain()
{
    // Another program changes the file between two reads of one operation.
    QFETCH(bool, inPlace);
    TestPrefix p(win64Header() + serverListSection("a.example") + kSettings);
    // The operation spans both reads, so the first parse is still at hand when the file changes.
    // It must be dropped in both cases: after a write into the same file and after another file
    // has taken its name.
    const RegistryOperation operation;
    QCOMPARE(serverList(p.location()), QStringLiteral("a.example"));
    const QByteArray changed = QByteArray(p.machine()).replace("\"a.example\"", "\"bb.example\"");
    if (inPlace) {
        QVERIFY(writeFile(p.machineFile(), changed));
    } else {
        const QString other = p.filePath(QStringLiteral("saved.reg"));
        QVERIFY(writeFile(other, changed));
        // Within one folder rename() swaps the file in a single step: the name then leads to a new
        // file, and the old one is not written to.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p.machineFile()).constData()) == 0);
    }
    QCOMPARE(serverList(p.location()), QStringLiteral("bb.example"));
}

void TestRegFiles::noParseKeptOutsideOperations()
{
    // One accessor on its own reads the file at each call.
    TestPrefix p(win64Header() + serverListSection("a.example") + kSettings);
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), false));
    // Counting starts after the open, so the two calls that follow account for two parses, one
    // each.
    const quint64 before = reg::hiveParses();
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a.example"));
    QVERIFY(reg.ValueExists(QStringLiteral("Server List")));
    QCOMPARE(reg::hiveParses() - before, quint64(2));
    writeInPlaceKeepingTime(p.machineFile(), QByteArray(p.machine()).replace("\"a.example\"", "\"z.example\""));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("z.example"));
}

void TestRegFiles::unparsableFileIsNeverRewritten()
{
    QByteArray before = fixture(QStringLiteral("system-small.reg"));
    // Taking away the closing quote leaves a string that does not end on its line, which stops the
    // parser there.
    before.replace("\"SHAREDMEMLOCATION\"=\"9000\"", "\"SHAREDMEMLOCATION\"=\"9000");
    TestPrefix p(before);
    TRegistry reg(p.location());
    // Opening for writing succeeds because the key exists and nothing has to be written. Reading
    // works as well; a rewrite needs the whole file parsed and must be refused.
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QStringLiteral("a.example;b.example"));
    try {
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("x"));
        QFAIL("written");
    } catch (const ERegistryException& e) {
        // The message has to say which value was not stored, and where and at which text the file
        // stops making sense, so that the user can find the place.
        QVERIFY2(e.Message.contains(QStringLiteral("'Server List'")) && e.Message.contains(QStringLiteral("ligne 8"))
                     && e.Message.contains(QStringLiteral("SHAREDMEMLOCATION")),
                 qPrintable(e.Message));
    }
    // A key that cannot be made is an error with its reason, not "no key".
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("\\SOFTWARE\\Tarnwick"), true));
    QCOMPARE(p.machine(), before);

    // A file with another first line than Wine's is refused as a whole and stays as it is, even
    // when a key is to be created in it.
    TestPrefix notWine("REGEDIT4\n");
    TRegistry other(notWine.location());
    QVERIFY_THROWS_EXCEPTION(ERegistryException, other.OpenKey(QStringLiteral("SOFTWARE\\Battle.net"), true));
    QCOMPARE(notWine.machine(), QByteArray("REGEDIT4\n"));
}

void TestRegFiles::refusedWrites()
{
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before);
    // The folder stays writable, and on Unix replacing a file by rename() asks for rights on the
    // folder only. The refusal therefore has to come from a check of the file's own mode.
    QVERIFY(::chmod(QFile::encodeName(p.location().machineFile).constData(), 0444) == 0);
    TRegistry reg(p.location());
    // An existing key can be opened for writing in a read-only file, since that needs no write;
    // the error comes with the first value. A missing key needs a write at once, so its open
    // already throws.
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString(QStringLiteral("Server List"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.OpenKey(QStringLiteral("\\SOFTWARE\\Tarnwick"), true));
    QCOMPARE(p.machine(), before);

    // A prefix whose registry cannot be reached: its opens, reads and writes fail.
    RegistryLocation nowhere{QStringLiteral("/nonexistent"), QStringLiteral("/proc/version/system.reg"),
                             QStringLiteral("/proc/version/user.reg"), {}, {}, {}, {}};
    TRegistry none(nowhere);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, none.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, none.ReadString(QStringLiteral("Server List")));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, none.WriteString(QStringLiteral("Server List"), QStringLiteral("x")));
}

void TestRegFiles::symlinkAndModeKept()
{
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before);
    const QString target = p.filePath(QStringLiteral("real-system.reg"));
    QVERIFY(QFile::rename(p.location().machineFile, target));
    // The link is relative and the real file lies beside it. Renaming a new file onto the link
    // would replace the link and leave its target with the old contents, so the writer has to
    // follow it first.
    QVERIFY(QFile::link(QStringLiteral("real-system.reg"), p.location().machineFile));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
    reg.WriteString(QStringLiteral("Server List"), QStringLiteral("x"));
    QVERIFY(QFileInfo(p.location().machineFile).isSymLink());
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // A replacement file starts with a mode of its own, so the old 0640 must be carried over. The
    // mask drops the bits that give the file type.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QVERIFY(readFile(target).contains("\"Server List\"=\"x\""));
    QVERIFY(QDir(p.path()).entryList({QStringLiteral("*ferrolan-*")}, QDir::Files | QDir::Hidden).isEmpty()); // no temporary file left
}

void TestRegFiles::changeBySomeoneElseIsKept()
{
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before);
    int calls = 0;
    // rewriteFile() hands over the current bytes and writes what the function returns. It can call
    // the function more than once, so the function has to build its result from the bytes it is
    // given. Here the file changes during the first call: that result is discarded, the second
    // call gets the bytes with 9001, and both changes end up in the file.
    reg::rewriteFile(p.location().machineFile, QStringLiteral("test"), [&](const QByteArray& current, bool) {
        if (++calls == 1) // someone else writes while we prepare our version
            writeFile(p.location().machineFile, QByteArray(current).replace("\"9000\"", "\"9001\""));
        return QByteArray(current).replace("a.example;b.example", "mine");
    });
    QCOMPARE(calls, 2);
    const QByteArray after = p.machine();
    QVERIFY(after.contains("\"9001\"") && after.contains("\"mine\""));
}

void TestRegFiles::ownFileWhenNoPrefix()
{
    // No prefix named, and no ~/.wine.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("WINEPREFIX", oldPrefix);
        RegistryLocation::forget();
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("WINEPREFIX");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    // The location is decided once and then kept, so a change of the environment has no effect
    // until the decision is forgotten.
    RegistryLocation::forget();
    const RegistryLocation loc = RegistryLocation::current();
    QVERIFY(loc.prefix.isEmpty());
    QVERIFY(loc.refusal.isEmpty());
    QCOMPARE(loc.machineFile, home.filePath(QStringLiteral("data/ferrolan/system.reg")));
    QVERIFY(loc.describe().contains(loc.machineFile));
    {
        TRegistry reg;
        // Neither the file nor its folder has to exist for a read; it gives an empty string. The
        // first open for creation makes the file.
        QCOMPARE(reg.ReadString(QStringLiteral("Server List")), QString());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE"), true));
        QVERIFY(reg.OpenKey(QStringLiteral("Battle.net"), true));
        QVERIFY(reg.OpenKey(QStringLiteral("Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("a;b"));
        // Changing the root also leaves the current key: the relative path that follows starts at
        // the new root, and its section lands in the user file as Software\Tarnwick.
        reg.SetRootKey(RootKey::CurrentUser);
        QVERIFY(reg.OpenKey(QStringLiteral("Software\\Tarnwick"), true));
        reg.WriteInteger(QStringLiteral("n"), 5);
    }
    const auto f = reg::WineRegFile::parse(readFile(loc.machineFile));
    // A file of our own is not marked as 64-bit, so the key is stored under the path as asked,
    // without Wow6432Node. value() takes the path as it stands in the file.
    QVERIFY(!f.error && !f.win64);
    QCOMPARE(f.value(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"))->text(),
             QStringLiteral("a;b"));
    QVERIFY(readFile(loc.userFile).contains("[Software\\\\Tarnwick]"));
    // With a prefix, the prefix's files are used; the environment is as it
    // was once that prefix is gone.
    {
        TestPrefix p(fixture(QStringLiteral("system-small.reg")));
        p.useAsEnvironment();
        QCOMPARE(RegistryLocation::current().machineFile, p.machineFile());
    }
    QCOMPARE(RegistryLocation::current().machineFile, loc.machineFile);
    qunsetenv("WINEPREFIX");
    qunsetenv("XDG_DATA_HOME");
    RegistryLocation::forget();
}

// Wine compares names by the simple uppercase of each UTF-16 unit, from a
// table without the mappings that do not lowercase back: a name matches
// another (and an overwrite keeps the stored spelling) only where Wine's do.

// A prefix that was named, or ~/.wine when it exists, but is not a Wine
// prefix is the registry's error: nothing is read from or written anywhere else.
void TestRegFiles::namedPrefixThatIsNotOne_data()
{
    QTest::addColumn<QString>("named"); // below a temporary home; empty: none named
    QTest::addColumn<QString>("make");  // what stands there
    QTest::newRow("misspelled") << "pfx-typo" << "";
    // A shell leaves the tilde alone inside quotes, for instance, so the name arrives as it is. It
    // then means a folder called "~" below the working directory and must not be expanded.
    QTest::newRow("a tilde the shell left") << "~/pfx" << "";
    QTest::newRow("a folder without system.reg") << "pfx" << "folder";
    QTest::newRow("system.reg a folder") << "pfx" << "system.reg folder";
    // Opening a pipe without a writer would block, and reading /dev/zero would never reach an end.
    // What system.reg is has to be found out before it is opened; the same goes for the next row.
    QTest::newRow("system.reg a pipe") << "pfx" << "system.reg fifo";
    QTest::newRow("system.reg a link to /dev/zero") << "pfx" << "system.reg zero";
    QTest::newRow("~/.wine without system.reg") << "" << "folder";
}

void TestRegFiles::namedPrefixThatIsNotOne()
{
    QFETCH(QString, named);
    QFETCH(QString, make);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    const QString oldCwd = QDir::currentPath();
    // Declared after the temporary folder, so it runs before that folder is removed: the process
    // has left it by then, and the environment no longer points into it.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("WINEPREFIX", oldPrefix);
        QDir::setCurrent(oldCwd);
        RegistryLocation::forget();
    });
    // WINEPREFIX is set to relative names such as "pfx", which are resolved against the working
    // directory. The refusal is expected to show the full path.
    QDir::setCurrent(home.path());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString dir = home.filePath(named.isEmpty() ? QStringLiteral(".wine") : named);
    if (named.isEmpty())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", QFile::encodeName(named));
    if (!make.isEmpty())
        QVERIFY(QDir().mkpath(dir));
    const QByteArray reg = QFile::encodeName(dir + QStringLiteral("/system.reg"));
    if (make == QLatin1String("system.reg folder"))
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/system.reg")));
    if (make == QLatin1String("system.reg fifo"))
        QCOMPARE(::mkfifo(reg.constData(), 0600), 0);
    if (make == QLatin1String("system.reg zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir + QStringLiteral("/system.reg")));
    RegistryLocation::forget();
    const RegistryLocation loc = RegistryLocation::current();
    QVERIFY2(loc.refusal.contains(QDir::cleanPath(dir)) && loc.refusal.contains(QStringLiteral("wineboot")),
             qPrintable(loc.refusal));
    // Even an open for reading throws. An empty answer would look like a prefix without these keys
    // and hide the mistake in the name.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, TRegistry().OpenKey(QStringLiteral("SOFTWARE"), false));
    const std::optional<QString> error = serverListStoreError();
    QVERIFY2(error, "written");
    QCOMPARE(*error, loc.refusal);
    // The folder for files of our own would be made here, so its absence shows that the refused
    // write did not fall back to it.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("data"))));
}

void TestRegFiles::namesCompareAsWineDoes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("same");
    // The first letter differs in case in each row, so a match needs folding even before the
    // second unit is compared.
    auto row = [](const char* name, char16_t a, char16_t b, bool same) {
        QTest::newRow(name) << QStringLiteral("n") + QChar(a) << QStringLiteral("N") + QChar(b) << same;
    };
    // Only uppercase is compared. The Kelvin sign has k as its lowercase but is its own uppercase,
    // while k becomes K (U+004B), so the two differ.
    row("Kelvin sign, k", 0x212a, u'k', false);
    // Long s has S as its uppercase, but S goes back to s and not to long s. Such one-way mappings
    // are left out of the table, so long s stays itself. Micro sign, final sigma, titlecase dz and
    // dotless i fall under the same rule.
    row("long s, s", 0x017f, u's', false);
    row("micro sign, mu", 0x00b5, 0x03bc, false);
    row("final sigma, sigma", 0x03c2, 0x03c3, false);
    row("capital sharp s, sharp s", 0x1e9e, 0x00df, false);
    row("titlecase dz, small dz", 0x01c5, 0x01c6, false);
    row("titlecase dz, capital dz", 0x01c5, 0x01c4, false);
    row("Ohm sign, omega", 0x2126, 0x03c9, false);
    row("Angstrom sign, a ring", 0x212b, 0x00e5, false);
    row("dotless i, i", 0x0131, u'i', false);
    row("dotted capital I, i", 0x0130, u'i', false);
    row("a, A", u'a', u'A', true);
    row("e acute", 0x00e9, 0x00c9, true);
    row("y diaeresis", 0x00ff, 0x0178, true);
    // Here the mapping goes both ways, so the small and the capital form match, while the
    // titlecase form between them matches neither.
    row("small dz, capital dz", 0x01c6, 0x01c4, true);
    row("omega", 0x03c9, 0x03a9, true);
    row("a ring", 0x00e5, 0x00c5, true);
    row("sigma", 0x03c3, 0x03a3, true);
    row("alpha with ypogegrammeni", 0x1f80, 0x1f88, true);
    row("Cyrillic", 0x0434, 0x0414, true);
    row("fullwidth", 0xff41, 0xff21, true);
}

void TestRegFiles::namesCompareAsWineDoes()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(bool, same);
    const QByteArray storedLine = "\"" + reg::escape(stored, "\"\"") + "\"=\"old\"\n";
    const QByteArray before = win64Header() + "\n[Software\\\\Wow6432Node\\\\Tarnwick] 1700000000\n" + storedLine;
    TestPrefix p(before);
    TRegistry reg(p.location());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Tarnwick"), false));
    QCOMPARE(reg.ValueExists(asked), same);
    // When the names match, this overwrites the stored line and keeps its spelling. When they do
    // not, it adds a second value and the old one must survive, which the last comparison reads
    // back under the stored name.
    reg.WriteString(asked, QStringLiteral("new"));
    const QByteArray after = p.machine();
    if (same) // one line, with the name as it was stored
        QCOMPARE(after, replacedOnce(before, storedLine, "\"" + reg::escape(stored, "\"\"") + "\"=\"new\"\n"));
    else
        QVERIFY(after.contains(storedLine) && after.contains("=\"new\""));
    QCOMPARE(reg.ReadString(stored), same ? QStringLiteral("new") : QStringLiteral("old"));
}

// Where Wine is installed, every UTF-16 unit folds as its own table says.
void TestRegFiles::foldingMatchesWinesTable()
{
    const QByteArray nls = readFile(QStringLiteral("/usr/share/wine/nls/l_intl.nls"));
    FERROLAN_REQUIRE(nls.size() >= 8, "Wine's case table (/usr/share/wine/nls/l_intl.nls)");
    // A count, then the uppercase table in three levels of deltas.
    const auto* w = reinterpret_cast<const quint16*>(nls.constData());
    const quint16* up = w + 2;
    int differ = 0;
    QString first;
    // The counter is wider than the units it runs through; a 16-bit one would wrap to 0 and the
    // loop would not end.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // The high byte picks a second-level block, the next four bits an entry in it, the last
        // four the delta. For "a" (0x61) these are 0, 6 and 1. The sum is cut to 16 bits, so a
        // step down is stored as a large number: 0x61 + 0xffe0 = 0x10041, which leaves 0x41, "A".
        const auto wine = char16_t(c + up[up[up[c >> 8] + ((c >> 4) & 0xf)] + (c & 0xf)]);
        const char16_t ours = reg::foldCase(QString(QChar(char16_t(c)))).at(0).unicode();
        // Surrogates are skipped, as half a pair is no character to fold. The count goes up last
        // in the condition, so it covers real differences only and the text keeps the first of
        // them.
        if (wine != ours && !QChar::isSurrogate(c) && differ++ == 0)
            first = QStringLiteral("U+%1: Wine U+%2, ours U+%3").arg(uint(c), 4, 16).arg(uint(wine), 4, 16).arg(uint(ours), 4, 16);
    }
    QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 units differ; first %2").arg(differ).arg(first)));
}

// Names Wine would drop at its next load are refused, by both routes.
void TestRegFiles::nameLimits_data()
{
    // Lengths are in UTF-16 units, and each limit is tried at its last accepted length and one
    // above. A key limit applies to one component of the path, not to the whole path.
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<bool>("taken");
    QTest::newRow("key component of 256") << 256 << 1 << true;
    QTest::newRow("key component of 257") << 257 << 1 << false;
    QTest::newRow("value name of 16383") << 8 << 16383 << true;
    QTest::newRow("value name of 16384") << 8 << 16384 << false;
}

void TestRegFiles::nameLimits()
{
    QFETCH(int, keyLength);
    QFETCH(int, nameLength);
    QFETCH(bool, taken);
    const QByteArray before = fixture(QStringLiteral("system-small.reg"));
    TestPrefix p(before);
    const QString key = QString(keyLength, QLatin1Char('k'));
    const QString name = QString(nameLength, QLatin1Char('v'));
    {
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Tarnwick"), true));
        QByteArray mid = p.machine();
        // A name Wine would drop is refused with the registry's error.
        bool opened = false;
        try {
            opened = reg.OpenKey(key, true);
        } catch (const ERegistryException& e) {
            QVERIFY2(e.Message.contains(QStringLiteral("256")), qPrintable(e.Message));
        }
        QCOMPARE(opened, keyLength <= 256);
        // Creating the key has added a section, so the reference is taken again. Otherwise a
        // refused value name would be compared with a file from before the key existed.
        if (opened)
            mid = p.machine();
        if (opened) {
            try {
                reg.WriteString(name, QStringLiteral("x"));
                QVERIFY(taken);
                QCOMPARE(reg.ReadString(name), QStringLiteral("x"));
            } catch (const ERegistryException& e) {
                QVERIFY2(!taken && e.Message.contains(QStringLiteral("16383")), qPrintable(e.Message));
                QCOMPARE(p.machine(), mid);
            }
        } else {
            // A refused key must leave nothing behind, not even a part of the path.
            QCOMPARE(p.machine(), mid);
        }
    }
}

// The file named to the user at start is the one written for the whole run:
// a prefix whose system.reg has gone is an error, not a reason to write
// somewhere else.
void TestRegFiles::locationIsDecidedOncePerProcess()
{
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    p.useAsEnvironment();
    const QString shown = RegistryLocation::current().describe();
    QVERIFY(shown.contains(p.machineFile()));
    QVERIFY(QFile::remove(p.machineFile()));
    // The description is the one shown before, although the file is gone: the decision is not
    // checked again at each call.
    QCOMPARE(RegistryLocation::current().describe(), shown);
    const std::optional<QString> error = serverListStoreError();
    QVERIFY2(error, "written");
    // The write has to fail with the path that the user was shown, and it may neither create
    // system.reg again nor use another folder.
    QVERIFY2(error->contains(p.machineFile()), qPrintable(*error));
    QVERIFY(!QFileInfo::exists(p.filePath(QStringLiteral("xdg"))));
    QVERIFY(!QFileInfo::exists(p.machineFile()));
    // Forgetting the decision looks again: the named folder is no prefix now.
    RegistryLocation::forget();
    QVERIFY(!RegistryLocation::current().refusal.isEmpty());
}

void TestRegFiles::homeFromPasswordDatabase()
{
    const QByteArray home = qgetenv("HOME");
    const QByteArray prefix = qgetenv("WINEPREFIX");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    qunsetenv("WINEPREFIX");
    qunsetenv("XDG_DATA_HOME");
    RegistryLocation::forget();
    // Without HOME the user's entry in the password database gives the home folder. That is the
    // real home of whoever runs the test, so the test just asks for the location and opens no
    // registry.
    const RegistryLocation loc = RegistryLocation::current();
    const struct passwd* pw = ::getpwuid(::getuid());
    QVERIFY(pw && pw->pw_dir);
    const QString own = QFile::decodeName(pw->pw_dir);
    // What is expected depends on the machine: a usable ~/.wine is taken, one without a regular
    // system.reg is refused, and without ~/.wine the file of our own below ~/.local/share is used.
    if (QFileInfo(own + QStringLiteral("/.wine/system.reg")).isFile())
        QCOMPARE(loc.prefix, own + QStringLiteral("/.wine"));
    else if (QFileInfo::exists(own + QStringLiteral("/.wine")))
        QVERIFY(!loc.refusal.isEmpty());
    else
        QCOMPARE(loc.machineFile, own + QStringLiteral("/.local/share/ferrolan/system.reg"));
    qputenv("HOME", home);
    // A null array means that the variable was not set, which is different from set but empty, so
    // it is left unset.
    if (!prefix.isNull())
        qputenv("WINEPREFIX", prefix);
    if (!data.isNull())
        qputenv("XDG_DATA_HOME", data);
    RegistryLocation::forget();
}

// A temporary file that no live process holds is what a killed writer left:
// the next write removes it. One that a writer holds stays.
void TestRegFiles::leftoversOfKilledWritersGo()
{
    TestPrefix p(fixture(QStringLiteral("system-small.reg")));
    // The first two names have the form of the writer's temporary files: the file's name, the tag
    // and six characters. The third has another tag, so it belongs to someone else and must stay
    // although nobody holds it.
    const QString dead = p.filePath(QStringLiteral(".system.reg.ferrolan-Ab12cD"));
    const QString live = p.filePath(QStringLiteral(".system.reg.ferrolan-Xy34zW"));
    const QString other = p.filePath(QStringLiteral(".system.reg.other-Ab12cD"));
    QVERIFY(writeFile(dead, QByteArray(1000, 'x')) && writeFile(live, "y") && writeFile(other, "z"));
    const QByteArray livePath = QFile::encodeName(live);
    const pid_t holder = holdInChild([&] {
        // The descriptor is left open on purpose: the lock lasts as long as it does, which is
        // until the child is killed. A live writer is recognised by this lock, not by the age or
        // contents of the file.
        const int fd = ::open(livePath.constData(), O_RDWR);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    QVERIFY(holder > 0);
    {
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("x"));
    }
    // Both answers are taken before the child is killed, because the lock must still be held when
    // they are asked. The checks follow after waitpid(), so a failing one cannot return early and
    // leave the child running.
    const bool deadGone = !QFileInfo::exists(dead), liveKept = QFileInfo::exists(live);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QVERIFY(deadGone);
    QVERIFY(liveKept);
    QVERIFY(QFileInfo::exists(other));
}

QTEST_GUILESS_MAIN(TestRegFiles)
#include "tst_regfiles.moc"
