#include "main/SortRows.h"

#include "main/ServerGridModel.h"
#include "platform/core/CellNumber.h"

int SortRows(TServerGridModel& table, int pings, int timeout, bool prune)
{
    const int avgCol = pings + 1;
    auto key = [&](int row) { return platform::CellValue(table.Cell(avgCol, row), timeout); };
    int s = table.RowCount() - 1;
    for (int i = 1; i <= s - 1; ++i) {
        int m = i;
        for (int b = i; b <= s; ++b)
            if (key(b) < key(m))
                m = b;
        if (m != i) {
            const QStringList scratch = table.RowCells(i);
            table.SetRowCells(i, table.RowCells(m));
            table.SetRowCells(m, scratch);
        }
    }
    if (prune) {
        // A server responded when its average is a number, 0 ms (a LAN
        // gateway) included; "timeout", "Unknown Host" and "..." did not.
        while (s > 1 && !platform::CellNumber(table.Cell(avgCol, s)))
            --s;
    }
    table.SetRowCount(s + 1);
    return s;
}
