#pragma once
// Orders the server rows by average, fastest first, and drops trailing rows
// that never answered when asked to.
#include "ping/RowAccess.h"

#include <QList>

class TServerGridModel;

// A row in the order of the sort, and whether pruning left it in the table.
struct TSortedRow {
    TRowCells Cells; // server, samples..., average
    bool Kept = true;
};

struct TSortOutcome {
    int Kept = 0; // server rows left; the table is cut to that
    // Every row: those left in the table, in its order (the list to store),
    // then the pruned ones in the order of the sort.
    QList<TSortedRow> Rows;
};

// Selection sort of rows 1..S by the average cell (column pings+1); a cell
// that holds no number counts as `timeout`. With `prune`, trailing rows whose
// average is no number are dropped, unless no row has a number; rows marked
// as not measurable for a local reason (ping/RowMarks.h) are kept instead,
// after the measured ones, in their order before the sort.
// Returns every row, each marked kept or pruned, and how many are left in the
// table.
TSortOutcome SortRows(TServerGridModel& table, int pings, int timeout, bool prune);
