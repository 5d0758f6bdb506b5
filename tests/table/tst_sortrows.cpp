// Sorting the measured rows fastest first, and dropping the ones that never answered.
#include "table/ServerGridModel.h"
#include "table/SortRows.h"

#include <QTest>

namespace {
// Rows "name=average"; the samples are irrelevant to the order.
TServerGridModel* tableOf(const QStringList& rows)
{
    auto* t = new TServerGridModel;
    QStringList names;
    for (const QString& r : rows)
        names << r.section(u'=', 0, 0);
    t->Rebuild(names.join(u';'), 1);
    for (int i = 0; i < rows.size(); ++i) {
        const QString avg = rows[i].section(u'=', 1);
        t->SetCell(1, i + 1, avg);
        t->SetCell(2, i + 1, avg);
    }
    return t;
}
} // namespace

class TestSortRows : public QObject {
    Q_OBJECT
private slots:
    void order_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("prune");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("removed"); // pruned, in sorted order
        QTest::newRow("unstable among equals") << QStringList{"a=40", "b=25", "c=40", "d=25"} << false
                                               << "b;d;c;a" << "";
        QTest::newRow("no numbers sort last") << QStringList{"a=timeout", "b=30", "c=...", "d=10"} << false
                                              << "d;b;c;a" << "";
        QTest::newRow("pruned") << QStringList{"a=timeout", "b=30", "c=...", "d=10"} << true << "d;b" << "c;a";
        // When nothing answered, the fault is more likely ours than every
        // server's: nothing is dropped, and equal keys leave the order alone.
        QTest::newRow("nothing answered, nothing pruned")
            << QStringList{"a=timeout", "b=Unknown Host", "c=timeout"} << true << "a;b;c" << "";
        QTest::newRow("nothing measurable here, nothing pruned")
            << QStringList{"a=no ICMP", "b=no ICMP", "c=no ICMP"} << true << "a;b;c" << "";
        // Rows that could not be measured for a reason on this machine are no
        // verdict on their server: kept after the measured ones, in list order.
        QTest::newRow("local failures kept in list order")
            << QStringList{"a=no DNS", "b=timeout", "c=30", "d=no thread", "e=Unknown Host", "f=10",
                           "g=no ICMP", "h=no lookup", "i=bad address"}
            << true << "f;c;a;d;g;h" << "b;e;i";
        QTest::newRow("local failures unpruned sort as the dead do")
            << QStringList{"a=no DNS", "b=timeout", "c=30", "d=no thread", "e=Unknown Host", "f=10"}
            << false << "f;c;b;d;e;a" << "";
        QTest::newRow("single server") << QStringList{"a=timeout"} << true << "a" << "";
        QTest::newRow("0 ms answered and is kept") << QStringList{"a=timeout", "lan=0", "b=12"} << true
                                                   << "lan;b" << "a";
        QTest::newRow("unknown host pruned") << QStringList{"x=Unknown Host", "b=12"} << true << "b" << "x";
        QTest::newRow("unknown host kept unpruned") << QStringList{"x=Unknown Host", "b=12"} << false
                                                    << "b;x" << "";
        // The sort leaves b before a (equal keys); kept, they take the list's order.
        QTest::newRow("local failures after an unstable sort") << QStringList{"a=no DNS", "b=no thread", "c=10"}
                                                               << true << "c;a;b" << "";
        // A number at the timeout ties with "timeout": the swap moves a behind b.
        QTest::newRow("ties with timeout") << QStringList{"a=2000", "b=timeout", "c=1999"} << false
                                           << "c;b;a" << "";
    }
    void order()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, prune);
        QFETCH(QString, list);
        QFETCH(QString, removed);
        std::unique_ptr<TServerGridModel> t(tableOf(rows));
        const TSortOutcome outcome = SortRows(*t, 1, 2000, prune);
        QCOMPARE(t->RowCount(), outcome.Kept + 1);
        QCOMPARE(t->ListFromGrid(outcome.Kept), list);
        // Every row once, with its cells: those kept in the order stored,
        // then the pruned ones.
        QCOMPARE(outcome.Rows.size(), rows.size());
        QStringList keptNames, removedNames;
        for (const TSortedRow& row : outcome.Rows) {
            QVERIFY(rows.contains(row.Cells.value(0).Shown() + u'=' + row.Cells.value(2).Shown()));
            QVERIFY2(row.Kept || removedNames.size() + keptNames.size() >= outcome.Kept, "a removed row among the kept");
            (row.Kept ? keptNames : removedNames) << row.Cells.value(0).Shown();
        }
        QCOMPARE(removedNames.join(u';'), removed);
        QCOMPARE(keptNames.join(u';'), list);
    }

    void rowsMoveWithAllTheirCells()
    {
        TServerGridModel t;
        t.Rebuild(QStringLiteral("slow;fast"), 2);
        t.SetRowCells(1, {"slow", "90", "110", "100"});
        t.SetRowCells(2, {"fast", "timeout", "20", "1010"});
        SortRows(t, 2, 2000, false);
        QCOMPARE(t.RowCells(1), (QStringList{"slow", "90", "110", "100"}));
        t.SetCell(3, 2, QStringLiteral("10"));
        SortRows(t, 2, 2000, false);
        QCOMPARE(t.RowCells(1), (QStringList{"fast", "timeout", "20", "10"}));
        QCOMPARE(t.RowCells(2), (QStringList{"slow", "90", "110", "100"}));
    }
};

QTEST_GUILESS_MAIN(TestSortRows)
#include "tst_sortrows.moc"
