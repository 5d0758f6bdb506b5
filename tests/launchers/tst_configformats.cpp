// The small readers of launchers' files: what they take, and what they refuse.
#include "platform/launchers/ConfigFormats.h"

#include <QTest>

using namespace platform::launchers;

namespace {
// The value at a '/'-separated path of keys, or a mark naming the first key
// missing: a comparison then fails and names it.
template <typename Entries>
QString valueAt(const Entries& top, const QString& path)
{
    // Wrapping the top entries in a root of their own lets the loop look up the first key as it
    // does the deeper ones. Both VDF tests end here, whether their entries came from the text or
    // the binary reader.
    VdfEntry root;
    root.children = top;
    const VdfEntry* at = &root;
    // child() gives null for a missing key, and the loop returns before that null is followed. The
    // split means a key that itself holds a slash cannot be reached.
    for (const QString& key : path.split(u'/'))
        if (!(at = at->child(key)))
            return QStringLiteral("(no key %1)").arg(key);
    return at->value;
}
} // namespace

// Qt Test pairs each test slot with the slot of the same name plus _data and runs it once per row.
// A row that must fail carries "!error" in its value column.
class TestConfigFormats : public QObject {
    Q_OBJECT
private slots:
    // Keys are asked for with their parents joined by dots, so "version" under "wine" is
    // "wine.version".
    void yaml_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // "!error" where the text must be refused
        QTest::newRow("nested plain") << QByteArray("game:\n  prefix: /home/p/Games/sc\nwine:\n  version: lutris-7.2\n")
                                      << "wine.version" << "lutris-7.2";
        // A # after a space starts a comment and the space before it is dropped; the next row has
        // a # with no space before it, which belongs to the value.
        QTest::newRow("comment after a plain scalar") << QByteArray("game:\n  prefix: /g/sc # moved\n") << "game.prefix" << "/g/sc";
        QTest::newRow("hash inside a word stays") << QByteArray("Name: C#Games\n") << "Name" << "C#Games";
        QTest::newRow("single quotes") << QByteArray("game:\n  prefix: '/g/it''s here'\n") << "game.prefix" << "/g/it's here";
        // The C++ source doubles the backslash, so the reader sees the four characters \xe9. YAML
        // takes them as code point U+00E9, not as a raw byte.
        QTest::newRow("double quotes, escapes") << QByteArray("Name: \"Caf\\xe9 \\\"B\\\"\"\n") << "Name" << QString::fromUtf8("Café \"B\"");
        QTest::newRow("CRLF line ends") << QByteArray("game:\r\n  prefix: /g/sc\r\n") << "game.prefix" << "/g/sc";
        // PyYAML folds a long scalar over more indented lines.
        QTest::newRow("folded plain") << QByteArray("game:\n  prefix: /g/a long\n    folder name\n  exe: x\n")
                                      << "game.prefix" << "/g/a long folder name";
        // A backslash at a line's end removes the break and the next line's indentation. The space
        // before "long" survives because it is escaped itself: "/g/a very" and " long" join.
        QTest::newRow("folded double, escaped break")
            << QByteArray("game:\n  prefix: \"/g/a very\\\n    \\ long\"\nwine: {}\n") << "game.prefix" << "/g/a very long";
        // A sequence at its key's own indentation, with mappings in it, ends at the next key.
        QTest::newRow("sequence at the key's indentation")
            << QByteArray("Installed_Dependencies:\n- name: x\n  Runner: wrong\nRunner: caffe-7.20\n") << "Runner" << "caffe-7.20";
        // The text is accepted, but the key inside the list item is not stored, so the lookup
        // gives an empty string.
        QTest::newRow("nothing kept below a list item")
            << QByteArray("list:\n  - Runner: wrong\n") << "list.Runner" << "";
        // The indented lines look like keys but are text. Taking them for keys would bring in the
        // wrong Runner.
        QTest::newRow("block scalar skipped")
            << QByteArray("notes: |\n  Runner: wrong\n  text\nRunner: right\n") << "Runner" << "right";
        QTest::newRow("multi-line flow skipped")
            << QByteArray("env: {A: 1,\n  Runner: wrong}\nRunner: right\n") << "Runner" << "right";
        QTest::newRow("document marker") << QByteArray("---\nName: x\n...\n") << "Name" << "x";
        // The key asked for stands before the bad line and is well formed; the text is refused as
        // a whole all the same.
        QTest::newRow("a line that is no key") << QByteArray("game:\n  prefix: /g\nwine version 7\n") << "game.prefix" << "!error";
        QTest::newRow("a tab in the indentation") << QByteArray("game:\n\tprefix: /g\n") << "game.prefix" << "!error";
        QTest::newRow("quote left open") << QByteArray("game:\n  prefix: \"/g/sc\n") << "game.prefix" << "!error";
        // The literal is split after \x7f because a hex escape takes in each hex digit that
        // follows, and E is one.
        QTest::newRow("binary garbage") << QByteArray("\x7f""ELF\x02\x01\x01") << "game.prefix" << "!error";
    }

    void yaml()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QString error;
        const auto scalars = readYamlScalars(text, &error);
        if (value == QLatin1String("!error")) {
            QVERIFY(!scalars);
            QVERIFY(error.startsWith(QLatin1String("line ")));
            // A refused text leaves nothing to look up, so the row ends before scalars is
            // dereferenced.
            return;
        }
        // On failure this shows the reader's own message and leaves the test, so the line below
        // never touches an empty result.
        QVERIFY2(scalars, qPrintable(error));
        QCOMPARE(scalars->value(key), value);
    }

    void vdf_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("path"); // keys from the top, '/' separated
        QTest::addColumn<QString>("value"); // "!error" where the text must be refused
        // Backslashes are doubled twice, once for C++ and once for VDF: four here are two in the
        // text and one in the value.
        const QByteArray folders = "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/g\\\\x\"\n\t}\n}\n";
        QTest::newRow("block, escaped backslash") << folders << "libraryfolders/1/path" << "/mnt/g\\x";
        QTest::newRow("keys without regard to case") << folders << "LibraryFolders/1/PATH" << "/mnt/g\\x";
        // In this form the number's value is the library path itself, with no block and no "path"
        // key around it.
        QTest::newRow("older form, comments, bare words")
            << QByteArray("// made by Steam\nLibraryFolders\n{\n\t\"TimeNextStatsReport\" \"1\"\n\t\"1\" \"/mnt/old\"\n}\n")
            << "libraryfolders/1" << "/mnt/old";
        QTest::newRow("string left open") << QByteArray("\"AppState\"\n{\n\t\"name\"\t\"Half\n") << "AppState/name" << "!error";
        QTest::newRow("block left open") << QByteArray("\"AppState\"\n{\n\t\"name\"\t\"x\"\n") << "AppState/name" << "!error";
        // The pair before the brace is complete, yet the stray brace makes the reader refuse
        // everything.
        QTest::newRow("closing brace alone") << QByteArray("\"a\" \"b\"\n}\n") << "a" << "!error";
        QTest::newRow("key without value") << QByteArray("\"a\"\n{\n\t\"b\"\n}\n") << "a/b" << "!error";
    }

    void vdf()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, path);
        QFETCH(QString, value);
        QString error;
        const auto top = readVdf(text, &error);
        if (value == QLatin1String("!error")) {
            QVERIFY(!top);
            QVERIFY(error.startsWith(QLatin1String("line ")));
            return;
        }
        QVERIFY2(top, qPrintable(error));
        QCOMPARE(valueAt(*top, path), value);
    }

    // Steam's binary form (shortcuts.vdf), bytes as Steam writes them.
    void binaryVdf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value"); // "!error" where the bytes must be refused
        // The length must be given, as the bytes hold zeros and a plain C string would end at the
        // first. The last four 0x08 bytes close tags, the shortcut, the list and the top level, in
        // that order.
        const QByteArray shortcut = QByteArray("\x00shortcuts\x00\x00" "0\x00"
                                               "\x02" "appid\x00\x0e\xe6\x40\xbb"
                                               "\x01" "AppName\x00StarCraft \xc3\xa9\x00"
                                               "\x07" "LastPlayTime64\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                                               "\x00tags\x00\x08"
                                               "\x08\x08\x08",
                                               81);
        // The bytes 0e e6 40 bb, lowest first, are 0xbb40e60e. Signed that is -1153374706,
        // unsigned 3141592590.
        QTest::newRow("a signed appid, unsigned") << shortcut << "shortcuts/0/appid" << "3141592590";
        QTest::newRow("a UTF-8 name") << shortcut << "shortcuts/0/AppName" << QString::fromUtf8("StarCraft é");
        QTest::newRow("a 64-bit number") << shortcut << "shortcuts/0/LastPlayTime64" << "1";
        QTest::newRow("bytes after the end ignored") << shortcut + "junk" << "shortcuts/0/appid" << "3141592590";
        // The name starts at byte 34, so 40 bytes end after "StarCr", before its closing zero.
        QTest::newRow("a string past the end") << shortcut.left(40) << "shortcuts/0/AppName" << "!error";
        // The number takes bytes 21 to 24, and 24 bytes hold just three of its four.
        QTest::newRow("a number past the end") << shortcut.left(24) << "shortcuts/0/appid" << "!error";
        // Two of the 81 bytes are cut off, the ends of the list and of the top level.
        QTest::newRow("a block left open") << shortcut.left(79) << "shortcuts/0/appid" << "!error";
        QTest::newRow("an unknown type") << QByteArray("\x09x\x00", 3) << "x" << "!error";
        QByteArray deep;
        // Each round opens one more block inside the last, 40 in all.
        for (int i = 0; i < 40; ++i)
            deep += QByteArray("\x00k\x00", 3);
        QTest::newRow("nested too deep") << deep << "k" << "!error";
    }

    void binaryVdf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QString, value);
        QString error;
        const auto top = readBinaryVdf(bytes, &error);
        if (value == QLatin1String("!error")) {
            QVERIFY(!top);
            // Binary data has no lines to name, so some message is enough here.
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(top, qPrintable(error));
        QCOMPARE(valueAt(*top, path), value);
    }

    // As protontricks' get_appid_from_shortcut computes it (values from Python's zlib.crc32).
    void shortcutId()
    {
        // The quotes belong to the program's path as the shortcut stores it and count in the
        // checksum; without them the id would differ.
        QCOMPARE(shortcutAppId(QStringLiteral("\"/opt/games/StarCraft/StarCraft.exe\""), QStringLiteral("StarCraft")),
                 3835469957u);
        QCOMPARE(shortcutAppId(QStringLiteral("\"/opt/games/Diablo/Diablo.exe\""), QStringLiteral("Diablo")),
                 3298823077u);
    }

    // lutris.conf as configparser writes it.
    void ini()
    {
        // One text mixes what the reader must take: both line ends, = and : as separators, a
        // comment line and a key with a capital. Names come out as section.key.
        const auto values = readIniValues("[lutris]\r\nrunner_dir = /mnt/runners\r\n; note\nWidth: 800\n[services]\nlutris = True\n");
        QCOMPARE(values.value(QStringLiteral("lutris.runner_dir")), QStringLiteral("/mnt/runners"));
        // The file says Width, but keys are stored in lower case. Values keep their case, as True
        // below shows.
        QCOMPARE(values.value(QStringLiteral("lutris.width")), QStringLiteral("800"));
        QCOMPARE(values.value(QStringLiteral("services.lutris")), QStringLiteral("True"));
    }
};

// The guiless main needs no display. The moc file is included because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestConfigFormats)
#include "tst_configformats.moc"
