// The file-exists test over a Wine prefix: Windows paths through the prefix's
// drive links, each component matched without regard to case; Unix and
// relative paths as they are; folders and empty names are no files.
#include "platform/files/FileExists.h"
#include "tests/common/TestPrefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Checks platform::FileExists and platform::WindowsPathFor against one temporary prefix that all
// the tests share. initTestCase builds its folders, files and drive links once, before any row
// runs, and the tests only read them afterwards. Each _data method fills a table, and the method
// of the same name runs once per row, so a new case is usually just a new row.
class TestFileExists : public QObject {
    Q_OBJECT
    testutil::TestPrefix prefix{testutil::win64Header()};

private slots:
    void initTestCase()
    {
        // FileExists is given a path and no prefix, so the environment has to name this one before
        // the first call.
        prefix.useAsEnvironment();
        QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("dosdevices")));
        QVERIFY(root.mkpath(QStringLiteral("drive_c/Program Files/Starcraft")));
        // A folder with a program's name, so the "folder" row fails on what the entry is and not
        // on its ending.
        QVERIFY(root.mkpath(QStringLiteral("drive_c/Games.exe")));
        // A relative link target counts from the link's own folder, so from dosdevices this
        // reaches the prefix's drive_c.
        QVERIFY(QFile::link(QStringLiteral("../drive_c"), prefix.filePath(QStringLiteral("dosdevices/c:"))));
        QVERIFY(QFile::link(QStringLiteral("/"), prefix.filePath(QStringLiteral("dosdevices/z:"))));
        // A drive inside C:, its letter after C's.
        QVERIFY(QFile::link(QStringLiteral("../drive_c/Program Files"), prefix.filePath(QStringLiteral("dosdevices/d:"))));
        QVERIFY(testutil::writeFile(prefix.filePath(QStringLiteral("drive_c/Program Files/Starcraft/StarCraft.exe")), "MZ"));
        QVERIFY(testutil::writeFile(prefix.filePath(QStringLiteral("here.exe")), "MZ"));
    }

    void exists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        const QString unixFile = prefix.filePath(QStringLiteral("here.exe"));
        QTest::newRow("Windows path") << "C:\\Program Files\\Starcraft\\StarCraft.exe" << true;
        QTest::newRow("other case") << "c:\\PROGRAM FILES\\starcraft\\starcraft.EXE" << true;
        // In the string itself these are two backslashes after "C:" and after "Program Files", and
        // one before the file name.
        QTest::newRow("doubled separators") << "C:\\\\Program Files\\\\Starcraft\\StarCraft.exe" << true;
        QTest::newRow("missing file") << "C:\\Program Files\\Starcraft\\Diablo.exe" << false;
        QTest::newRow("folder") << "C:\\Games.exe" << false;
        QTest::newRow("drive without link") << "D:\\StarCraft.exe" << false;
        QTest::newRow("through Z:") << "Z:" + QDir::toNativeSeparators(unixFile).replace(u'/', u'\\') << true;
        QTest::newRow("Unix path") << unixFile << true;
        QTest::newRow("Unix folder") << prefix.path() << false;
        QTest::newRow("relative, against the current directory") << "here.exe" << true;
        QTest::newRow("empty") << "" << false;
    }
    void exists()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        const QString before = QDir::currentPath();
        // The current directory belongs to the whole process. It is put back before QCOMPARE,
        // which returns from the method on a mismatch and would skip the restore.
        QDir::setCurrent(prefix.path());
        const bool found = platform::FileExists(path);
        QDir::setCurrent(before);
        QCOMPARE(found, exists);
    }

    // The drive that holds the file most closely names it, whatever the
    // order of the letters.
    void windowsPathFor_data()
    {
        QTest::addColumn<QString>("file"); // below the prefix
        QTest::addColumn<QString>("windows");
        // C:\Program Files\Starcraft\StarCraft.exe names the same file, but D: starts one folder
        // deeper, so its shorter path is expected.
        QTest::newRow("inside the nested drive") << "drive_c/Program Files/Starcraft/StarCraft.exe"
                                                 << "D:\\Starcraft\\StarCraft.exe";
        QTest::newRow("inside C: only") << "drive_c/Games.exe" << "C:\\Games.exe";
        // The expected path has symbolic links resolved, which matters where the temporary folder
        // is itself reached through one.
        QTest::newRow("outside both: the root's") << "here.exe"
                                                  << "Z:" + QFileInfo(prefix.path()).canonicalFilePath().replace(u'/', u'\\')
                                                         + "\\here.exe";
    }
    void windowsPathFor()
    {
        QFETCH(QString, file);
        QFETCH(QString, windows);
        QCOMPARE(platform::WindowsPathFor(prefix.filePath(file)), windows);
    }
};

QTEST_GUILESS_MAIN(TestFileExists)
#include "tst_fileexists.moc"
