#pragma once
// The string grid that shows the server table: row 0 is a fixed header, only
// column 0 can be current, no selection highlight, its own cell colours.
#include <QTableView>
#include <functional>

class TServerGridModel;

class TServerGridView : public QTableView {
    Q_OBJECT
public:
    explicit TServerGridView(QWidget* parent = nullptr);
    void SetGrid(TServerGridModel* model);
    TServerGridModel* Grid() const { return grid_; }

    // The current row in table rows (1..row count - 1).
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // The first data row in view.
    int TopRow() const;
    // Opens the cell editor on the current cell with its text selected.
    void ShowEditor();
    bool EditorOpen() const { return state() == EditingState; }
    // Closes an open cell editor, committing its text.
    void CommitEditor();

    // Handlers that the window binds (OnMouseDown, OnSelectCell).
    std::function<void(Qt::MouseButton button, int x, int y)> OnMouseDown;
    std::function<void(int col, int row, bool& canSelect)> OnSelectCell;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool canSelect(const QModelIndex& index) const;
    void reportMouseDown(Qt::MouseButton button, QPoint inView);
    TServerGridModel* grid_ = nullptr;
};
