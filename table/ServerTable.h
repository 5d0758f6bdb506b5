#pragma once
// Rules of the server table that need no screen: splitting the list into rows,
// the header texts, the list text after a removal, the window width for a
// number of ping columns, and the colour of a cell's text.
#include "ping/RowAccess.h"
#include "platform/colours/Colours.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace servertable {

// The rows that a list text gives: split at ";", at least one row; a single
// trailing ";" adds no row, two add one empty row.
QStringList SplitServerList(const QString& text);

// Header of column `col` for `pings` sample columns.
QString HeaderText(int col, int pings);

// The list text after removing the entry `name` together with the ";" that
// follows it (only the entry when it is the last one): the entry at position
// `index` when it is `name`, else the first entry equal to `name`; the text
// unchanged when none is.
QString RemoveEntry(const QString& text, int index, const QString& name);

// The main window's width for `pings` sample columns: the part of the window
// that is not table, column 0 with its line, 51 per further column, and room
// for the vertical scroll bar.
int WindowWidthFor(int nonTableWidth, int pings);

// Colour of the text of cell [col, row] (row 0 is the header).
QColor CellTextColour(int col, int row, int pings, const TRowCell& cell);
// The same for a cell given as text, read as the table reads it.
QColor CellTextColour(int col, int row, int pings, const QString& text);

// The colours used, by their usual names.
using platform::clBlue;
using platform::clBtnFace;
using platform::clGreen;
using platform::clMaroon;
using platform::clRed;
using platform::clWindow;
using platform::clWindowText;

// Geometry of cells, grid lines included.
constexpr int kServerColumnWidth = 150;
constexpr int kColumnWidth = 50;
constexpr int kRowHeight = 16;
constexpr int kGridLine = 1;
constexpr int kTextLeft = 3;
constexpr int kTextTop = 2;

} // namespace servertable
