// The server table's rules without a screen: rows from a list and back, the
// removal rule, the window width, the header and the colour of each cell.
#include "table/CellNumber.h"
#include "table/ServerGridModel.h"
#include "table/ServerTable.h"

#include <QTest>

using namespace servertable;

// Exercises the table's rules by calling the grid model and the free functions directly, with no
// window. Most tests come in pairs: the _data method lists named rows, and Qt Test runs the method
// of the same name once per row, where QFETCH reads each column by its name and type. Tests that
// need a grid build their own and call Rebuild first, so no cells carry over between runs. The
// metatype declaration lets a TRowCell be a test column, as resultCellShown needs.
Q_DECLARE_METATYPE(TRowCell)

class TestServerTable : public QObject {
    Q_OBJECT
private slots:
    // One separator at the very end closes the last entry and opens no new one. The joined column
    // is separate because that separator is not restored: "a;b;" gives two rows and comes back as
    // "a;b".
    void rowsFromListAndBack_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("joined");
        QTest::newRow("three") << "a;b;c" << QStringList{"a", "b", "c"} << "a;b;c";
        QTest::newRow("empty") << "" << QStringList{""} << "";
        QTest::newRow("one trailing ;") << "a;b;" << QStringList{"a", "b"} << "a;b";
        // The round trip is not stable here: three rows join to "a;b;", which by the row above
        // would read back as only two.
        QTest::newRow("two trailing ;") << "a;b;;" << QStringList{"a", "b", ""} << "a;b;";
        QTest::newRow("leading ;") << ";a" << QStringList{"", "a"} << ";a";
        QTest::newRow("empty between") << "a;;b" << QStringList{"a", "", "b"} << "a;;b";
        QTest::newRow("blanks kept") << " a ; b" << QStringList{" a ", " b"} << " a ; b";
        QTest::newRow("only ;") << ";" << QStringList{""} << "";
    }
    void rowsFromListAndBack()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, rows);
        QFETCH(QString, joined);
        TServerGridModel grid;
        // Rebuild returns the number of servers without the header, so RowCount is one more. Three
        // pings give five columns: server, three samples, average.
        const int count = grid.Rebuild(list, 3);
        QCOMPARE(count, rows.size());
        QCOMPARE(grid.RowCount(), count + 1);
        QCOMPARE(grid.ColCount(), 5);
        // Grid row 0 is the header, so grid row r holds list entry r - 1. Cell takes the column
        // first, then the row.
        for (int r = 1; r <= count; ++r) {
            QCOMPARE(grid.Cell(0, r), rows[r - 1]);
            for (int c = 1; c <= 4; ++c)
                QCOMPARE(grid.Cell(c, r), QStringLiteral("..."));
        }
        QCOMPARE(grid.ListFromGrid(count), joined);
    }

    void header_data()
    {
        QTest::addColumn<int>("pings");
        QTest::addColumn<QStringList>("header");
        QTest::newRow("3") << 3 << QStringList{"Battle.Net Servers", "Ping 1", "Ping 2", "Ping 3", "Average"};
        QTest::newRow("1") << 1 << QStringList{"Battle.Net Servers", "Ping 1", "Average"};
        QTest::newRow("10") << 10
                            << QStringList{"Battle.Net Servers", "Ping 1", "Ping 2", "Ping 3", "Ping 4",
                                           "Ping 5", "Ping 6", "Ping 7", "Ping 8", "Ping 9", "Ping 10",
                                           "Average"};
    }
    void header()
    {
        QFETCH(int, pings);
        QFETCH(QStringList, header);
        TServerGridModel grid;
        grid.Rebuild(QStringLiteral("a"), pings);
        QCOMPARE(grid.RowCells(0), header);
    }

    void fewerPingsShrinkTheTable()
    {
        TServerGridModel grid;
        grid.Rebuild(QStringLiteral("a;b"), 5);
        // With five pings the average sits in column 6. After the rebuild with two it is in column
        // 3, and the 42 must not show up there.
        grid.SetCell(6, 1, QStringLiteral("42"));
        grid.Rebuild(QStringLiteral("a;b"), 2);
        QCOMPARE(grid.ColCount(), 4);
        QCOMPARE(grid.Cell(3, 0), QStringLiteral("Average"));
        QCOMPARE(grid.Cell(3, 1), QStringLiteral("..."));
        // QString() compares equal to any empty string, so this does not tell a null string from
        // an empty one.
        QCOMPARE(grid.Cell(6, 1), QString()); // outside the table
    }

    // The index counts entries from 0. The entry there goes if its text equals the name; otherwise
    // the first equal entry goes, and with no match the list stays as it was.
    void removeEntry_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("after");
        QTest::newRow("middle") << "a;b;c" << 1 << "b" << "a;c";
        QTest::newRow("first") << "a;b;c" << 0 << "a" << "b;c";
        // The separator before the last entry stays, but "a;b;" still reads as two rows, so no
        // empty server appears.
        QTest::newRow("last keeps ;") << "a;b;c" << 2 << "c" << "a;b;";
        QTest::newRow("whole entry, not a part") << "abc;ab" << 1 << "ab" << "abc;";
        QTest::newRow("first of equal entries") << "a;b;a" << 0 << "a" << "b;a";
        QTest::newRow("last of equal entries: the one at the row") << "a;b;a" << 2 << "a" << "a;b;";
        QTest::newRow("not in list") << "a;b" << 2 << "Enter server address" << "a;b";
        // Entry 0 is "x", not "a", so the name decides and the entry at 1 is removed.
        QTest::newRow("out of step: first equal entry") << "x;a;b" << 0 << "a" << "x;b";
        QTest::newRow("only entry") << "a" << 0 << "a" << "";
        QTest::newRow("empty entry") << "a;;b" << 1 << "" << "a;b";
    }
    void removeEntry()
    {
        QFETCH(QString, list);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, after);
        QCOMPARE(RemoveEntry(list, index, name), after);
    }

    void removedRowTakesItsCellsAlong()
    {
        TServerGridModel grid;
        grid.Rebuild(QStringLiteral("a;b;c"), 3);
        grid.SetRowCells(3, {"c", "1", "2", "3", "2"});
        grid.DeleteRow(2);
        QCOMPARE(grid.RowCount(), 3);
        // The parentheses keep the preprocessor from splitting the braced list at its commas into
        // extra macro arguments.
        QCOMPARE(grid.RowCells(2), (QStringList{"c", "1", "2", "3", "2"}));
        QCOMPARE(grid.ListFromGrid(2), QStringLiteral("a;c"));
    }

    // What the player types into a server cell stays as typed, even text that
    // a result cell would read as a number or a mark: the list is made of it.
    void serverCellKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("signed number") << "+5";
        QTest::newRow("leading zero") << "007";
        QTest::newRow("timeout") << "timeout";
        QTest::newRow("placeholder") << "...";
        QTest::newRow("unknown host") << "Unknown Host";
        QTest::newRow("empty") << "";
    }
    void serverCellKeepsWhatWasTyped()
    {
        QFETCH(QString, typed);
        TServerGridModel grid;
        grid.Rebuild(QStringLiteral("a;b"), 3);
        // A model index takes the row first and does not count the header, so index(0, 0) is the
        // cell that CellData(0, 1) reads below.
        QVERIFY(grid.setData(grid.index(0, 0), typed, Qt::EditRole));
        QCOMPARE(grid.data(grid.index(0, 0), Qt::DisplayRole).toString(), typed);
        QCOMPARE(grid.ListFromGrid(), typed + QStringLiteral(";b"));
        // Of keeps the text as text. CellFromText would turn "timeout" into a mark, as
        // resultCellShown checks.
        QVERIFY(grid.CellData(0, 1) == TRowCell::Of(typed));
    }

    // A worker's write is data; the table shows it as the words the table
    // always showed, and those words read back as the same cell.
    void resultCellShown_data()
    {
        QTest::addColumn<TRowCell>("cell");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("colour");
        using rowmarks::TMark;
        QTest::newRow("time") << TRowCell::Ms(753) << "753" << clRed;
        QTest::newRow("zero") << TRowCell::Ms(0) << "0" << clWindowText;
        QTest::newRow("pending") << TRowCell::Marked(TMark::Pending) << "..." << clRed;
        QTest::newRow("timeout") << TRowCell::Marked(TMark::Timeout) << "timeout" << clWindowText;
        QTest::newRow("unknown host") << TRowCell::Marked(TMark::UnknownHost) << "Unknown Host" << clWindowText;
        QTest::newRow("bad address") << TRowCell::Marked(TMark::BadAddress) << "bad address" << clWindowText;
        QTest::newRow("no ICMP") << TRowCell::Marked(TMark::NoIcmp) << "no ICMP" << clWindowText;
        QTest::newRow("no lookup") << TRowCell::Marked(TMark::NoLookup) << "no lookup" << clWindowText;
        QTest::newRow("no DNS") << TRowCell::Marked(TMark::NoDns) << "no DNS" << clWindowText;
        QTest::newRow("no thread") << TRowCell::Marked(TMark::NoThread) << "no thread" << clWindowText;
    }
    void resultCellShown()
    {
        QFETCH(TRowCell, cell);
        QFETCH(QString, shown);
        QFETCH(QColor, colour);
        TServerGridModel grid;
        grid.Rebuild(QStringLiteral("a"), 3);
        // Column 4 is the average when there are three pings, hence red for a time or a pending
        // cell. Grid row 1 is model row 0 in the next line.
        grid.RowAccess(1)->Write(4, cell);
        QCOMPARE(grid.data(grid.index(0, 4), Qt::DisplayRole).toString(), shown);
        QCOMPARE(CellTextColour(4, 1, 3, grid.CellData(4, 1)), colour);
        QVERIFY(CellFromText(shown) == cell);
    }

    void windowWidth_data()
    {
        QTest::addColumn<int>("pings");
        QTest::addColumn<int>("tablePart");
        // The middle term is 51 times one more than the pings: 2 * 51 = 102 for one ping, 4 * 51 =
        // 204 for three.
        QTest::newRow("N=1") << 1 << 151 + 102 + 17;
        QTest::newRow("N=3") << 3 << 151 + 204 + 17;
        QTest::newRow("N=5") << 5 << 151 + 306 + 17;
        QTest::newRow("N=2") << 2 << 151 + 153 + 17;
    }
    void windowWidth()
    {
        QFETCH(int, pings);
        QFETCH(int, tablePart);
        // The 112 is carried through unchanged, so three pings give 112 + 372 = 484.
        QCOMPARE(WindowWidthFor(112, pings), 112 + tablePart);
    }

    // The colours assume three pings: column 0 is the server, 1 to 3 are samples, 4 is the
    // average.
    void colour_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("server") << 0 << 1 << "useast.battle.net" << clBlue;
        QTest::newRow("server empty") << 0 << 2 << "" << clBlue;
        QTest::newRow("sample placeholder") << 1 << 1 << "..." << clGreen;
        QTest::newRow("sample time") << 3 << 1 << "120" << clGreen;
        QTest::newRow("sample zero") << 2 << 1 << "0" << clWindowText;
        QTest::newRow("sample timeout") << 1 << 1 << "timeout" << clWindowText;
        QTest::newRow("sample empty") << 1 << 1 << "" << clWindowText;
        // A sign is accepted as part of a number, whereas the trailing blank in the next row makes
        // the text no number.
        QTest::newRow("sample signed") << 1 << 1 << "-5" << clGreen;
        QTest::newRow("sample with blank") << 1 << 1 << "12 " << clWindowText;
        QTest::newRow("average placeholder") << 4 << 1 << "..." << clRed;
        QTest::newRow("average time") << 4 << 1 << "753" << clRed;
        QTest::newRow("average zero") << 4 << 1 << "0" << clWindowText;
        QTest::newRow("average unknown host") << 4 << 1 << "Unknown Host" << clWindowText;
        QTest::newRow("header") << 0 << 0 << "Battle.Net Servers" << clWindowText;
        QTest::newRow("header ping") << 3 << 0 << "Ping 3" << clWindowText;
        // The average is the one header cell with a colour of its own; row 0 is otherwise plain,
        // even in the server column.
        QTest::newRow("header average") << 4 << 0 << "Average" << clMaroon;
    }
    void colour()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(CellTextColour(col, row, 3, text), colour);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display; QColor is a
// plain value and needs none.
QTEST_GUILESS_MAIN(TestServerTable)
#include "tst_servertable.moc"
