#pragma once
// The server table as a matrix of cells addressed [column, row]; row 0 is the
// header. Each cell is data (ping/RowAccess.h): its text is made where it is
// shown, by data() for the view. Qt's view sees rows 1.. as its rows and row 0
// as its header.
// It owns the list: the rows, their count and the list's text are changed
// only here, so they cannot drift apart.
#include "ping/RowAccess.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <memory>

class TServerGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TServerGridModel(QObject* parent = nullptr);

    int RowCount() const { return int(rows_.size()); }
    int ColCount() const { return cols_; }
    void SetRowCount(int count);
    void SetColCount(int count);
    // A cell as it reads; text set into a result cell becomes the cell it
    // reads as (servertable::CellFromText), a server cell keeps it verbatim.
    QString Cell(int col, int row) const { return CellData(col, row).Shown(); }
    void SetCell(int col, int row, const QString& text);
    QStringList RowCells(int row) const;
    void SetRowCells(int row, const QStringList& cells);
    // The same as data.
    TRowCell CellData(int col, int row) const;
    void SetCell(int col, int row, const TRowCell& cell);
    TRowCells RowData(int row) const { return rows_.value(row); }
    void SetRowData(int row, const TRowCells& cells);

    // goEditing: server cells can be edited.
    bool Editing() const { return editing_; }
    void SetEditing(bool on) { editing_ = on; }

    // The list as the games' value holds it. It follows the rows after an
    // edit, a sort and a removal, but may differ from them: a removed last
    // entry leaves its ";", a new row counts once its editor has reported,
    // and a list read while the table could not be built waits for Rebuild.
    const QString& ListText() const { return listText_; }
    // The server rows: the row count minus one once built (0 in the design
    // state, whose row 1 counts once typed into).
    const int& ServerCount() const { return serverCount_; }
    // Takes `text` as the list; the rows follow at the next Rebuild.
    void SetListText(const QString& text) { listText_ = text; }

    // Rebuilds the table from the list text (or `listText`, which becomes the
    // list) with `pings` sample columns; every result cell is marked pending.
    // Returns the number of server rows.
    int Rebuild(int pings) { return Rebuild(QString(listText_), pings); }
    int Rebuild(const QString& listText, int pings);
    // The server cells of rows 1..serverCount (all server rows) joined by ";".
    QString ListFromGrid(int serverCount) const;
    QString ListFromGrid() const { return ListFromGrid(serverCount_); }
    // Rows 1..count are the list: its text becomes their server cells joined.
    void TakeRows(int count);
    // Appends a row with `text` in its server cell and counts it; returns it.
    int AddServer(const QString& text);
    // Deletes server row `row` and its entry of the list text
    // (servertable::RemoveEntry).
    void RemoveServer(int row);
    // Deletes row r; the rows below move up with all their cells.
    void DeleteRow(int row);

    // The worker's view of row r.
    std::shared_ptr<TRowAccess> RowAccess(int row);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The cell editor reported text for [col, row].
    void CellEdited(int col, int row);

private:
    void resizeRow(TRowCells& row) const;

    QVector<TRowCells> rows_;
    int cols_ = 0;
    QString listText_;
    int serverCount_ = 0;
    bool editing_ = true;
};
