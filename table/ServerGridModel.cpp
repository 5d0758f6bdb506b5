/*
 * Keeps the server table's cells in rows of equal length and tells Qt's views of each change.
 * Single-cell writes, from text, the editor or a worker's row accessor, all end in the TRowCell
 * form of SetCell; changes of shape run inside Qt's begin/end pairs, which must enclose the change
 * to rows_. Methods that take a QModelIndex add one to its row to get past the header. The list
 * text and server count are stored beside the rows, and SetRowCount and DeleteRow leave both
 * alone.
 */
#include "table/ServerGridModel.h"

#include "table/CellNumber.h"
#include "table/ServerTable.h"

namespace {

// Reaches its row by position: after DeleteRow(2), an accessor made for row 3 addresses what was
// row 4.
class TGridRow final : public TRowAccess {
public:
    TGridRow(TServerGridModel* model, int row) : model_(model), row_(row) {}
    TRowCell Read(int column) const override { return model_ ? model_->CellData(column, row_) : TRowCell(); }
    void Write(int column, const TRowCell& cell) override
    {
        if (model_)
            model_->SetCell(column, row_, cell);
    }
    QObject* Owner() const override { return model_; }

private:
    // Becomes null when the model is destroyed; reads then give an empty cell, writes do nothing
    // and Owner returns null.
    QPointer<TServerGridModel> model_;
    int row_;
};

} // namespace

TServerGridModel::TServerGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The design shape: two rows of empty cells.
    cols_ = 5;
    rows_ = {TRowCells(cols_), TRowCells(cols_)};
}

void TServerGridModel::resizeRow(TRowCells& row) const
{
    while (row.size() < cols_)
        row << TRowCell();
    while (row.size() > cols_)
        row.removeLast();
}

void TServerGridModel::SetRowCount(int count)
{
    // Row 0, the header, always stays; Qt's rows are the table's rows minus one.
    count = std::max(count, 1);
    const int current = RowCount();
    if (count > current) {
        // From 3 table rows to 5, Qt's rows 0 and 1 exist and 2 to 3 are announced; shrinking from
        // 5 to 3 announces the same range as removed.
        beginInsertRows({}, current - 1, count - 2);
        while (rows_.size() < count) {
            TRowCells row;
            resizeRow(row);
            rows_ << row;
        }
        endInsertRows();
    } else if (count < current) {
        beginRemoveRows({}, count - 1, current - 2);
        rows_.resize(count);
        endRemoveRows();
    }
}

void TServerGridModel::SetColCount(int count)
{
    count = std::max(count, 1);
    if (count == cols_)
        return;
    // A reset, because the width of every row changes at once.
    beginResetModel();
    cols_ = count;
    for (TRowCells& row : rows_)
        resizeRow(row);
    endResetModel();
}

namespace {
// The header and the server cells hold their text as it is; a result cell
// holds what its text reads as.
TRowCell cellOfText(int col, int row, const QString& text)
{
    return col == 0 || row == 0 ? TRowCell::Of(text) : servertable::CellFromText(text);
}
} // namespace

TRowCell TServerGridModel::CellData(int col, int row) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= cols_)
        return {};
    return rows_[row][col];
}

void TServerGridModel::SetCell(int col, int row, const QString& text) { SetCell(col, row, cellOfText(col, row, text)); }

QStringList TServerGridModel::RowCells(int row) const
{
    QStringList texts;
    for (const TRowCell& cell : rows_.value(row))
        texts << cell.Shown();
    return texts;
}

void TServerGridModel::SetRowCells(int row, const QStringList& cells)
{
    TRowCells data;
    for (int col = 0; col < cells.size(); ++col)
        data << cellOfText(col, row, cells[col]);
    SetRowData(row, data);
}

void TServerGridModel::SetCell(int col, int row, const TRowCell& cell)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= cols_)
        return;
    // An equal cell emits nothing, so the view is not asked to repaint it.
    if (rows_[row][col] == cell)
        return;
    rows_[row][col] = cell;
    // The header has no index in Qt's rows, so its change needs a signal of its own.
    if (row == 0)
        emit headerDataChanged(Qt::Horizontal, col, col);
    else
        emit dataChanged(index(row - 1, col), index(row - 1, col));
}

void TServerGridModel::SetRowData(int row, const TRowCells& cells)
{
    if (row < 0 || row >= RowCount())
        return;
    rows_[row] = cells;
    // Pads or cuts the row to cols_: CellData and SetCell check a column against cols_ alone
    // before indexing the row.
    resizeRow(rows_[row]);
    if (row > 0)
        emit dataChanged(index(row - 1, 0), index(row - 1, cols_ - 1));
}

int TServerGridModel::Rebuild(const QString& listText, int pings)
{
    // An empty text still gives one row, with an empty server cell, and counts as one server.
    const QStringList servers = servertable::SplitServerList(listText);
    beginResetModel();
    // The server column, the samples and the average: 3 pings make 5 columns, with the average in
    // column 4.
    cols_ = pings + 2;
    rows_.clear();
    TRowCells header;
    for (int c = 0; c < cols_; ++c)
        header << TRowCell::Of(servertable::HeaderText(c, pings));
    rows_ << header;
    for (const QString& server : servers) {
        TRowCells row{TRowCell::Of(server)};
        for (int c = 1; c < cols_; ++c)
            row << TRowCell::Marked(rowmarks::TMark::Pending);
        rows_ << row;
    }
    endResetModel();
    listText_ = listText;
    serverCount_ = int(servers.size());
    return serverCount_;
}

QString TServerGridModel::ListFromGrid(int serverCount) const
{
    QString text;
    // Each entry brings its ";" in front, so servers a and b give ";a;b", and the first character
    // is then cut.
    for (int i = 1; i <= serverCount; ++i)
        text += u';' + Cell(0, i);
    if (!text.isEmpty())
        text.remove(0, 1);
    return text;
}

void TServerGridModel::TakeRows(int count)
{
    serverCount_ = count;
    listText_ = ListFromGrid(count);
}

// The list text is not touched here, so it lacks the new entry until it is set anew, as by
// TakeRows.
int TServerGridModel::AddServer(const QString& text)
{
    SetRowCount(RowCount() + 1);
    const int row = RowCount() - 1;
    SetCell(0, row, text);
    ++serverCount_;
    return row;
}

void TServerGridModel::RemoveServer(int row)
{
    // Read before the deletion, after which this row number belongs to the next server.
    const QString name = Cell(0, row);
    DeleteRow(row);
    // Entries count from 0 and server rows from 1. In "a;b;a", removing row 3 passes index 2, so
    // the second "a" goes and not the first.
    listText_ = servertable::RemoveEntry(listText_, row - 1, name);
    --serverCount_;
}

void TServerGridModel::DeleteRow(int row)
{
    // Row 0 is refused, which keeps the header in place.
    if (row < 1 || row >= RowCount())
        return;
    beginRemoveRows({}, row - 1, row - 1);
    rows_.removeAt(row);
    endRemoveRows();
}

std::shared_ptr<TRowAccess> TServerGridModel::RowAccess(int row) { return std::make_shared<TGridRow>(this, row); }

// A valid parent is a cell, and cells of a table have no children.
int TServerGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount() - 1; }

int TServerGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant TServerGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return Cell(index.column(), index.row() + 1);
    return {};
}

bool TServerGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const int col = index.column();
    const int row = index.row() + 1;
    SetCell(col, row, value.toString());
    // Sent after the cell is stored, so a listener reads the new text, and sent even when the text
    // did not change and SetCell stayed silent.
    emit CellEdited(col, row);
    return true;
}

QVariant TServerGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Cell(section, 0);
    return {};
}

Qt::ItemFlags TServerGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() != 0)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editing_)
        f |= Qt::ItemIsEditable;
    return f;
}
