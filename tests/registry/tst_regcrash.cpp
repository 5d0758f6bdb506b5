// A writer killed at any moment leaves a file that parses and holds either
// the value before or the value after one of its writes, and a temporary
// file that the next write removes.
#include "RegTestUtil.h"
#include "platform/registry/WineRegFile.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace platform;
using namespace regtest;
using namespace testutil;

namespace {

QStringList leftovers(const TestPrefix& p)
{
    return QDir(p.path()).entryList({QStringLiteral(".system.reg.ferrolan-??????")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestRegCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesOldOrNewValue();
};

void TestRegCrash::killedWriterLeavesOldOrNewValue()
{
    // The large file makes each write long enough for kills to land inside it.
    const QByteArray original = wine8SystemReg();
    const QByteArray oldLine = "\"Server List\"=\"a.example;b.example\"\n";
    QVERIFY(original.count(oldLine) == 1);
    TestPrefix p(original);
    static const QRegularExpression written(QStringLiteral("^v(\\d+)$"));
    QString value = QStringLiteral("a.example;b.example");
    QSet<QString> midWrite; // temporary files seen, each left by one killed writer
    int changed = 0;
    for (int round = 0; round < 200; ++round) {
        QProcess child;
        child.setProgram(QStringLiteral(WRITE_LOOP));
        child.setArguments({p.path()});
        child.start();
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000)); // past its start-up, into its writes
        QTest::qSleep(int(QRandomGenerator::global()->bounded(200)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());

        const QByteArray now = p.machine();
        const auto parsed = reg::WineRegFile::parse(now);
        QVERIFY2(!parsed.error, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(parsed.error ? parsed.error->reason : QString())));
        const auto v = parsed.value(QStringLiteral("Software\\Wow6432Node\\Battle.net\\Configuration"), QStringLiteral("Server List"));
        QVERIFY(v.has_value());
        const QString text = v->text();
        QVERIFY2(text == value || written.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(now, replacedOnce(original, oldLine, "\"Server List\"=\"" + text.toLatin1() + "\"\n"));
        changed += text != value;
        value = text;
        // Temporary files of killed writers are the only leftovers, and the
        // next writer removes them.
        for (const QString& t : leftovers(p))
            midWrite.insert(t);
    }
    {
        TRegistry reg(p.location());
        QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true));
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("last"));
    }
    QVERIFY2(leftovers(p).isEmpty(), qPrintable(leftovers(p).join(QLatin1Char(' '))));
    QCOMPARE(p.machine(), replacedOnce(original, oldLine, "\"Server List\"=\"last\"\n"));
    qInfo("kills inside a write (temporary file left): %d of 200; rounds that changed the value: %d",
          int(midWrite.size()), changed);
}

QTEST_GUILESS_MAIN(TestRegCrash)
#include "tst_regcrash.moc"
