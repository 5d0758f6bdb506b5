#pragma once
// The server table as a matrix of text cells addressed [column, row]; row 0 is
// the header. Qt's view sees rows 1.. as its rows and row 0 as its header.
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
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    QStringList RowCells(int row) const { return rows_.value(row); }
    void SetRowCells(int row, const QStringList& cells);

    // goEditing: server cells can be edited.
    bool Editing() const { return editing_; }
    void SetEditing(bool on) { editing_ = on; }

    // Rebuilds the table from a list text with `pings` sample columns; every
    // result cell reads "...". Returns the number of server rows.
    int Rebuild(const QString& listText, int pings);
    // The server cells of rows 1..serverCount joined by ";".
    QString ListFromGrid(int serverCount) const;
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
    void resizeRow(QStringList& row) const;

    QVector<QStringList> rows_;
    int cols_ = 0;
    bool editing_ = true;
};
