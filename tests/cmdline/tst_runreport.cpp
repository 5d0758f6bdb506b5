// The command line's report, made from hand-made runs: the table for people
// and the JSON document for scripts, each row's state, and whether the run
// measured anything at all.
#include "cmdline/RunReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Needed before a cell can be a column of test data: addColumn and QFETCH pass it through Qt's
// meta-type system. It has to stand outside any namespace.
Q_DECLARE_METATYPE(TRowCell)

namespace {

using rowmarks::TMark;

// Puts the server's name in front of the given cells. The results are one cell for each ping and
// then the average, so a report with 1 ping needs two of them here.
TSortedRow rowOf(const QString& server, const TRowCells& results, bool kept = true)
{
    TSortedRow row;
    row.Cells = TRowCells{TRowCell::Of(server)} + results;
    row.Kept = kept;
    return row;
}

QJsonObject jsonOf(const TRunReport& report)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(runreport::Json(report), &error);
    // QCOMPARE leaves with a plain "return;" when it fails, which wouldn't compile in a function
    // that returns an object, hence the lambda. A failure is recorded, but jsonOf() goes on and
    // returns an empty object.
    [&] { QCOMPARE(error.error, QJsonParseError::NoError); }();
    return doc.object();
}

} // namespace

class TestRunReport : public QObject {
    Q_OBJECT
private slots:
    // One row of one ping: its state in the JSON and the table, its average
    // as a script reads it, and whether the run counts as having measured.
    void rowState_data()
    {
        QTest::addColumn<TRowCell>("average");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");  // in the table's average column
        QTest::addColumn<bool>("measured");
        QTest::newRow("answered") << TRowCell::Ms(753) << "answered" << "753 ms" << true;
        // Zero is a real time: it must not be taken for a missing average.
        QTest::newRow("answered in 0 ms") << TRowCell::Ms(0) << "answered" << "0 ms" << true;
        QTest::newRow("timeout") << TRowCell::Marked(TMark::Timeout) << "timeout" << "timeout" << true;
        // For scripts a cell still pending, or empty, has the state "timeout", but the table shows
        // "-", since no timeout was recorded in it. Both count as measured.
        QTest::newRow("never measured") << TRowCell::Marked(TMark::Pending) << "timeout" << "-" << true;
        QTest::newRow("empty cell") << TRowCell() << "timeout" << "-" << true;
        // From here on no ping could be made: the table shows "-", the state carries the reason,
        // and a run with only such a row has measured nothing. Several marks share one state, such
        // as a bad address and an unknown host.
        QTest::newRow("unknown host") << TRowCell::Marked(TMark::UnknownHost) << "unknown-host" << "-" << false;
        QTest::newRow("bad address") << TRowCell::Marked(TMark::BadAddress) << "unknown-host" << "-" << false;
        QTest::newRow("no ICMP") << TRowCell::Marked(TMark::NoIcmp) << "no-icmp" << "-" << false;
        QTest::newRow("no lookup") << TRowCell::Marked(TMark::NoLookup) << "no-dns" << "-" << false;
        QTest::newRow("no DNS") << TRowCell::Marked(TMark::NoDns) << "no-dns" << "-" << false;
        QTest::newRow("no thread") << TRowCell::Marked(TMark::NoThread) << "no-thread" << "-" << false;
    }
    void rowState()
    {
        QFETCH(TRowCell, average);
        QFETCH(QString, state);
        QFETCH(QString, shown);
        QFETCH(bool, measured);
        TRunReport report;
        report.pings = 1;
        // The only sample is a timeout in every case, so the state can come from nothing but the
        // average: with 753 ms there the row is "answered" all the same.
        report.rows = {rowOf(QStringLiteral("gw.test"), {TRowCell::Marked(TMark::Timeout), average})};

        const QJsonObject server = jsonOf(report).value(QStringLiteral("servers")).toArray().at(0).toObject();
        QCOMPARE(server.value(QStringLiteral("state")).toString(), state);
        // A key that is absent reads as undefined, which differs from null, so this also checks
        // that "average_ms" is written when there is no number.
        QCOMPARE(server.value(QStringLiteral("average_ms")),
                 average.IsNumber() ? QJsonValue(qint64(average.Number)) : QJsonValue(QJsonValue::Null));
        QCOMPARE(server.value(QStringLiteral("samples_ms")).toArray(), QJsonArray{QJsonValue::Null});

        const QList<QByteArray> lines = runreport::Table(report).split('\n');
        QCOMPARE(lines.size(), 3); // the header, the row, and the end of the last line
        // The average is set to the right in 9 characters and the state to the left in 12: "753
        // ms" gets three spaces before it, "answered" four after it. "unknown-host" fills its
        // column exactly.
        QCOMPARE(lines[1], QStringLiteral("gw.test    timeout  %1  %2  kept")
                               .arg(shown, 9)
                               .arg(state, -12)
                               .toLocal8Bit());
        // The report has a single row, so the answer for the whole run is the answer for this
        // average.
        QCOMPARE(runreport::MeasuredAny(report), measured);
    }

    // A whole table: columns as wide as the longest server, times in ms, a
    // pruned row last.
    void table()
    {
        TRunReport report;
        report.pings = 2;
        report.prune = true;
        // The averages are given by hand and not worked out from the samples; the table only has
        // to show the last cell of each row as the average.
        report.rows = {rowOf(QStringLiteral("a.test"), {TRowCell::Ms(12), TRowCell::Marked(TMark::Timeout),
                                                        TRowCell::Ms(1006)}),
                       rowOf(QStringLiteral("far.example.net"),
                             {TRowCell::Marked(TMark::Timeout), TRowCell::Marked(TMark::Timeout),
                              TRowCell::Marked(TMark::Timeout)},
                             false)};
        // "far.example.net" makes the first column 15 wide, and each time follows after two spaces
        // in 9 characters. So "12 ms" ends at character 26, right under the end of "Ping 1".
        QCOMPARE(runreport::Table(report),
                 QByteArray("Server              Ping 1     Ping 2    Average  State         Result\n"
                            "a.test               12 ms    timeout    1006 ms  answered      kept\n"
                            "far.example.net    timeout    timeout    timeout  timeout       removed\n"));
    }

    void json_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("stored") << 0 << "" << true << "/home/p/.wine";
        // The one case with a status other than 0, and so the one where the document must have an
        // "error" object.
        QTest::newRow("list changed") << 5 << "the server list changed while it was measured: nothing stored"
                                      << false << "/home/p/.wine";
        QTest::newRow("no prefix") << 0 << "" << true << "";
    }
    // The run's own fields, a pruned row, and the error only when the status
    // says there was one.
    void json()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, stored);
        QFETCH(QString, prefix);
        TRunReport report;
        report.pings = 1;
        report.timeout = 2000;
        report.prune = true;
        report.stored = stored;
        report.list = QStringLiteral("a.test");
        report.notices = {QStringLiteral("no thread for every server")};
        report.status = status;
        report.error = error;
        report.prefix = prefix;
        report.registry = QStringLiteral("/home/p/.wine/system.reg");
        // With 1 ping the first cell is the sample and the second the average. The same number in
        // both is fine here, as the two end up under different keys.
        report.rows = {rowOf(QStringLiteral("a.test"), {TRowCell::Ms(40), TRowCell::Ms(40)}),
                       rowOf(QStringLiteral("gone.test"), {TRowCell::Marked(TMark::UnknownHost),
                                                           TRowCell::Marked(TMark::UnknownHost)},
                             false)};
        const QJsonObject doc = jsonOf(report);
        QCOMPARE(doc.value(QStringLiteral("version")).toInt(), 1);
        // An empty prefix must come out as null, not as an empty string, so a script can tell that
        // there is none.
        QCOMPARE(doc.value(QStringLiteral("prefix")), prefix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(prefix));
        QCOMPARE(doc.value(QStringLiteral("registry")).toString(), report.registry);
        QCOMPARE(doc.value(QStringLiteral("pings")).toInt(), 1);
        QCOMPARE(doc.value(QStringLiteral("timeout_ms")).toInt(), 2000);
        QCOMPARE(doc.value(QStringLiteral("prune")).toBool(), true);
        QCOMPARE(doc.value(QStringLiteral("dry_run")).toBool(), false);
        QCOMPARE(doc.value(QStringLiteral("stored")).toBool(), stored);
        QCOMPARE(doc.value(QStringLiteral("list")).toString(), QStringLiteral("a.test"));
        QCOMPARE(doc.value(QStringLiteral("notices")).toArray(), QJsonArray{QStringLiteral("no thread for every server")});
        const QJsonArray servers = doc.value(QStringLiteral("servers")).toArray();
        QCOMPARE(servers.size(), 2);
        // The whole object is compared, so a key added, lost or renamed fails the test. The single
        // entry in "samples_ms" shows that the average isn't listed among the samples. The extra
        // parentheses keep the commas in the braces away from the macro.
        QCOMPARE(servers[0].toObject(), (QJsonObject{{"server", "a.test"},
                                                     {"state", "answered"},
                                                     {"samples_ms", QJsonArray{40}},
                                                     {"average_ms", 40},
                                                     {"kept", true}}));
        // A host that wasn't found still has one entry for each ping, as null, so the samples keep
        // their places.
        QCOMPARE(servers[1].toObject(), (QJsonObject{{"server", "gone.test"},
                                                     {"state", "unknown-host"},
                                                     {"samples_ms", QJsonArray{QJsonValue::Null}},
                                                     {"average_ms", QJsonValue::Null},
                                                     {"kept", false}}));
        // The key itself must be absent after a run with status 0; an empty or null "error" would
        // fail here.
        QCOMPARE(doc.contains(QStringLiteral("error")), status != 0);
        if (status != 0)
            QCOMPARE(doc.value(QStringLiteral("error")).toObject(),
                     (QJsonObject{{"status", status}, {"message", error}}));
    }
};

QTEST_GUILESS_MAIN(TestRunReport)
#include "tst_runreport.moc"
