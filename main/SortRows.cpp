#include "main/SortRows.h"

#include "main/ServerGridModel.h"
#include "platform/core/CellNumber.h"

#include <vector>

int SortRows(TServerGridModel& table, int pings, int timeout, bool prune)
{
    const int avgCol = pings + 1;
    int s = table.RowCount() - 1;
    // The keys move with their rows, so they always are the keys of the
    // cells as they stand; reading them once keeps a long list quick.
    std::vector<int32_t> key(size_t(s) + 1);
    for (int row = 1; row <= s; ++row)
        key[size_t(row)] = platform::CellValue(table.Cell(avgCol, row), timeout);
    for (int i = 1; i <= s - 1; ++i) {
        int m = i;
        for (int b = i; b <= s; ++b)
            if (key[size_t(b)] < key[size_t(m)])
                m = b;
        if (m != i) {
            const QStringList scratch = table.RowCells(i);
            table.SetRowCells(i, table.RowCells(m));
            table.SetRowCells(m, scratch);
            std::swap(key[size_t(i)], key[size_t(m)]);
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
