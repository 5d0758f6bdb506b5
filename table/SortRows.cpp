#include "table/SortRows.h"

#include "table/ServerGridModel.h"

#include <algorithm>
#include <vector>

TSortOutcome SortRows(TServerGridModel& table, int pings, int timeout, bool prune)
{
    const int avgCol = pings + 1;
    int s = table.RowCount() - 1;
    // The selection sort runs on the keys and on each row's place before the
    // sort (origin), exchanged together as the rows would be: the keys are
    // then always those of the cells as they would stand, and the order is
    // the one that exchanging the rows themselves gives. The rows are moved
    // once at the end: exchanging thousands of rows in a shown table, each
    // exchange a change the view hears of, held the window for a while.
    std::vector<int64_t> key(size_t(s) + 1);
    std::vector<int> origin(size_t(s) + 1);
    for (int row = 1; row <= s; ++row) {
        const TRowCell average = table.CellData(avgCol, row);
        key[size_t(row)] = average.IsNumber() ? average.Number : timeout;
        origin[size_t(row)] = row;
    }
    for (int i = 1; i <= s - 1; ++i) {
        int m = i;
        for (int b = i; b <= s; ++b)
            if (key[size_t(b)] < key[size_t(m)])
                m = b;
        if (m != i) {
            std::swap(key[size_t(i)], key[size_t(m)]);
            std::swap(origin[size_t(i)], origin[size_t(m)]);
        }
    }
    std::vector<TRowCells> before(size_t(s) + 1);
    for (int row = 1; row <= s; ++row)
        before[size_t(row)] = table.RowData(row);
    for (int row = 1; row <= s; ++row)
        if (origin[size_t(row)] != row)
            table.SetRowData(row, before[size_t(origin[size_t(row)])]);
    // A server responded when its average is a number, 0 ms (a LAN gateway)
    // included; a timeout, an unknown host and a row never measured did not.
    // When none did, the network is down or blocks pings, and nothing is
    // dropped.
    const auto responded = [&](int row) { return table.CellData(avgCol, row).IsNumber(); };
    int answered = s;
    while (answered > 0 && !responded(answered))
        --answered;
    std::vector<TRowCells> removed;
    if (prune && answered > 0) {
        // Of the rows without an answer, those that could not be asked for a
        // reason on this machine stay, after the measured ones, in the order
        // the list gave them.
        std::vector<std::pair<int, TRowCells>> kept;
        for (int row = answered + 1; row <= s; ++row) {
            if (table.CellData(avgCol, row).IsLocalFailure())
                kept.emplace_back(origin[size_t(row)], table.RowData(row));
            else
                removed.push_back(table.RowData(row));
        }
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        s = answered;
        for (const auto& row : kept)
            table.SetRowData(++s, row.second);
    }
    table.SetRowCount(s + 1);
    TSortOutcome outcome;
    outcome.Kept = s;
    outcome.Rows.reserve(s + qsizetype(removed.size()));
    for (int row = 1; row <= s; ++row)
        outcome.Rows.append({table.RowData(row), true});
    for (const TRowCells& row : removed)
        outcome.Rows.append({row, false});
    return outcome;
}
