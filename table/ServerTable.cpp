#include "table/ServerTable.h"

#include "table/CellNumber.h"

namespace servertable {

QStringList SplitServerList(const QString& text)
{
    QStringList rows;
    QString rest = text;
    do {
        const qsizetype sep = rest.indexOf(u';');
        if (sep >= 0) {
            rows << rest.left(sep);
            rest = rest.mid(sep + 1);
        } else {
            rows << rest;
            rest.clear();
        }
    } while (!rest.isEmpty());
    return rows;
}

QString HeaderText(int col, int pings)
{
    if (col == 0)
        return QStringLiteral("Battle.Net Servers");
    if (col <= pings)
        return QStringLiteral("Ping %1").arg(col);
    return QStringLiteral("Average");
}

QString RemoveEntry(const QString& text, int index, const QString& name)
{
    QStringList entries = text.split(u';');
    // The entry at the row's own position, so that with equal entries the
    // text keeps matching the table; else the first equal one.
    qsizetype i = index >= 0 && index < entries.size() && entries[index] == name ? index : entries.indexOf(name);
    if (i < 0)
        return text;
    if (i + 1 < entries.size())
        entries.removeAt(i); // the entry and the ";" after it
    else
        entries[i].clear(); // the last entry: the ";" before it stays
    return entries.join(u';');
}

int WindowWidthFor(int nonTableWidth, int pings)
{
    // The 17 pixels leave room for the vertical scroll bar (16) and its border,
    // so a long list scrolls without covering the average column.
    return nonTableWidth + (kServerColumnWidth + kGridLine) + (kColumnWidth + kGridLine) * (pings + 1) + 17;
}

QColor CellTextColour(int col, int row, int pings, const TRowCell& cell)
{
    if (row == 0)
        return col == pings + 1 ? clMaroon : clWindowText;
    if (col == 0)
        return clBlue;
    const bool lit = cell.Is(rowmarks::TMark::Pending) || (cell.IsNumber() && cell.Number != 0);
    if (!lit)
        return clWindowText;
    return col <= pings ? clGreen : clRed;
}

QColor CellTextColour(int col, int row, int pings, const QString& text)
{
    return CellTextColour(col, row, pings, CellFromText(text));
}

} // namespace servertable
