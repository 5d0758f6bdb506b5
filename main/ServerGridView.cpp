#include "main/ServerGridView.h"

#include "table/ServerGridModel.h"
#include "table/ServerTable.h"
#include "platform/app/Application.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace servertable;

namespace {

// Text at 3,2 from the cell's corner on the cell's own background, clipped.
void drawCellText(QPainter* p, const QRect& cell, const QString& text, const QColor& colour)
{
    // The painter is shared by all cells: save and restore keep this clip and pen from reaching
    // the next one.
    p->save();
    p->setClipRect(cell);
    p->setPen(colour);
    // Only the left and top edges move in; text too long for the cell is cut by the clip at its
    // right edge.
    const QRect textRect = cell.adjusted(kTextLeft, kTextTop, 0, 0);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p->restore();
}

class TCellPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Read without a null check while painting, so SetGrid fills it before installing the
    // delegate.
    TServerGridModel* grid = nullptr;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row() + 1;
        const int col = index.column();
        // The server and average columns are not samples: 6 columns mean 4 pings.
        const int pings = grid->ColCount() - 2;
        // The cell area without the grid line the view draws at its right and bottom.
        const QRect cell = option.rect;
        p->fillRect(cell, clWindow); // no selection highlight, current cell included
        const TRowCell data = grid->CellData(col, row);
        drawCellText(p, cell, data.Shown(), CellTextColour(col, row, pings, data));
    }

    // Each change the user types is sent to the model's setData. textEdited does not fire when the
    // program sets the text, so the view refreshing the editor after a store starts no loop. The
    // cast is needed because this method is const and the signal is not.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setFrame(false);
            // The grid reports the editor's text on every change, not only at the end.
            connect(line, &QLineEdit::textEdited, this,
                    [this, line] { emit const_cast<TCellPainter*>(this)->commitData(line); });
        }
        return editor;
    }

    // Enter in the editor goes on to the grid, which commits and closes it
    // (TServerGridView::keyPressEvent); the delegate's own handling would
    // close it a second time, later, from the event loop.
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return false;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }
};

class THeaderPainter : public QHeaderView {
public:
    THeaderPainter(TServerGridModel* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid)
    {
        // Clicking a header must not select a column; presses on it are picked up by the view's
        // event filter instead.
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override
    {
        if (!rect.isValid())
            return;
        const int pings = grid_->ColCount() - 2;
        // The fixed row's raised button-face look, with the grid's line at right and bottom.
        const QRect cell = rect.adjusted(0, 0, -kGridLine, -kGridLine);
        // The whole section is filled with the line colour first, then the smaller cell over it,
        // which leaves the grid line showing at the right and bottom.
        p->fillRect(rect, QColor(160, 160, 160));
        p->fillRect(cell, clBtnFace);
        // White at the top and left, grey at the bottom and right give the raised look. The grey
        // lines come second and so win at the corners they share.
        p->setPen(Qt::white);
        p->drawLine(cell.topLeft(), cell.topRight());
        p->drawLine(cell.topLeft(), cell.bottomLeft());
        p->setPen(QColor(160, 160, 160));
        p->drawLine(cell.bottomLeft(), cell.bottomRight());
        p->drawLine(cell.topRight(), cell.bottomRight());
        const TRowCell data = grid_->CellData(section, 0);
        drawCellText(p, cell, data.Shown(), CellTextColour(section, 0, pings, data));
    }

private:
    TServerGridModel* grid_;
};

} // namespace

TServerGridView::TServerGridView(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    // Without this the style's own minimum could make the rows taller than asked for.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt draws the grid line inside the section, so its width is added to keep the cell itself at
    // kRowHeight.
    verticalHeader()->setDefaultSectionSize(kRowHeight + kGridLine);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // These stay set during a run; whether editing may start is decided in edit() and by the
    // model's flags.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setFocusPolicy(Qt::ClickFocus); // not a tab stop
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, clBtnFace); // the area outside the cells
    setPalette(pal);
}

void TServerGridView::SetGrid(TServerGridModel* model)
{
    grid_ = model;
    setModel(model);
    auto* header = new THeaderPainter(model, this);
    setHorizontalHeader(header);
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultSectionSize(kColumnWidth + kGridLine);
    header->setFixedHeight(kRowHeight + kGridLine);
    // The header row is a widget of its own: its presses reach the grid's
    // mouse handler and its context menu opens the grid's, as for any row.
    header->viewport()->installEventFilter(this);
    // The header lies above the viewport, so a position forwarded from it arrives with a negative
    // y; a handler of the menu signal must expect that.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        emit customContextMenuRequested(viewport()->mapFromGlobal(header->viewport()->mapToGlobal(pos)));
    });
    auto* painter = new TCellPainter(this);
    painter->grid = model;
    setItemDelegate(painter);
    // A model reset, as after Rebuild, puts the columns back to the default width, so the wider
    // server column is set again each time. The call below does it for the model as it is now.
    auto sizeColumns = [this] { setColumnWidth(0, kServerColumnWidth + kGridLine); };
    connect(model, &QAbstractItemModel::modelReset, this, sizeColumns);
    sizeColumns();
}

int TServerGridView::CurrentRow() const
{
    const QModelIndex i = currentIndex();
    // Falls back to 1 when no cell is current, even if the table has no server row; callers must
    // not take the result as proof that the row exists.
    return i.isValid() ? i.row() + 1 : 1;
}

// Moves to the server cell, the only selectable one. OnSelectCell is not asked here; it is
// consulted for mouse presses and cursor keys only.
void TServerGridView::SetCurrentRow(int row)
{
    if (!grid_ || row < 1 || row >= grid_->RowCount())
        return;
    setCurrentIndex(grid_->index(row - 1, 0));
}

int TServerGridView::TopRow() const
{
    // rowAt gives -1 when no row lies at the viewport's top, as in an empty table; that too reads
    // as row 1.
    const int r = rowAt(0);
    return r < 0 ? 1 : r + 1;
}

void TServerGridView::ShowEditor()
{
    const QModelIndex i = currentIndex();
    if (!i.isValid())
        return;
    scrollTo(i);
    // The qualified call passes over this class's edit(), and AllEditTriggers opens the editor
    // whatever triggers are set. The model's flags must still allow it, so nothing opens while
    // editing is off.
    QTableView::edit(i, QAbstractItemView::AllEditTriggers, nullptr);
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(i) ? indexWidget(i) : focusWidget()))
        line->selectAll();
}

void TServerGridView::CommitEditor()
{
    if (!EditorOpen())
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // Stores the text while the editor still exists, then closes it; NoHint keeps the view
        // from opening an editor in another cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool TServerGridView::canSelect(const QModelIndex& index) const
{
    // Without a callback, or for an invalid index, the answer stays yes.
    bool can = true;
    if (OnSelectCell && index.isValid())
        OnSelectCell(index.column(), index.row() + 1, can);
    return can;
}

bool TServerGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == horizontalHeader()->viewport()) {
        auto* press = static_cast<QMouseEvent*>(event);
        reportMouseDown(press->button(), horizontalHeader()->viewport()->mapTo(this, press->position().toPoint()));
        // A right press ends here, once reported; other buttons go on to the header as usual.
        if (press->button() == Qt::RightButton)
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TServerGridView::reportMouseDown(Qt::MouseButton button, QPoint inView)
{
    if (!OnMouseDown)
        return;
    // Positions from the grid's top edge, header included, as the grid sees them.
    const QPoint p = inView - QPoint(frameWidth(), frameWidth());
    platform::Guard([&] { OnMouseDown(button, p.x(), p.y()); });
}

void TServerGridView::mousePressEvent(QMouseEvent* event)
{
    // Reported before the selection moves, so the callback still finds the old current row. A
    // right press leaves the selection alone.
    reportMouseDown(event->button(), viewport()->mapTo(this, event->position().toPoint()));
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid() && !canSelect(target)) {
        // The base class is skipped for a refused cell, so the focus it would have taken is set by
        // hand.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TServerGridView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter opens the cell editor or closes it, committing its text; it
        // never reaches the window's default button.
        if (EditorOpen())
            CommitEditor();
        else if (grid_ && grid_->Editing())
            ShowEditor();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->ignore(); // the window's cancel button takes it
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The menu of the current row, as a right-click on it opens.
        emit customContextMenuRequested(visualRect(currentIndex()).center());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex TServerGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    // A refused target leaves the cursor where it is; no further cell is tried.
    if (next.isValid() && !canSelect(next))
        return currentIndex();
    return next;
}

bool TServerGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Qt comes through here for clicks and typed keys. An invalid index has column -1 and is
    // turned down by the same test as a result cell.
    if (!grid_ || !grid_->Editing() || index.column() != 0)
        return false;
    return QTableView::edit(index, trigger, event);
}
