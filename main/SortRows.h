#pragma once
// Orders the server rows by average, fastest first, and drops trailing rows
// that never answered when asked to.
class TServerGridModel;

// Selection sort of rows 1..S by the average cell (column pings+1); a cell
// that is no number counts as `timeout`. With `prune`, trailing rows whose
// average is no number are dropped, unless no row has a number; rows marked
// as not measurable for a local reason (ping/RowMarks.h) are kept instead,
// after the measured ones, in their order before the sort.
// Returns the number of server rows left; the table is cut to that.
int SortRows(TServerGridModel& table, int pings, int timeout, bool prune);
