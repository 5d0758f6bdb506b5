#pragma once
// A ping worker's view of its own row of the results table: cells indexed by
// column (0 the server, 1..N the samples, N+1 the average). Read and Write run
// only on the thread of Owner(), which owns the table. A worker on another
// thread hands its writes to its run (ping/RunMailbox.h), which carries them
// out in the worker's order, and not at all once Owner() is destroyed.
#include "ping/RowMarks.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

// One cell of a row as data: a time in milliseconds, a mark, or text (the
// server's name, a header, a cell left empty). Its text is made where it is
// shown.
struct TRowCell {
    enum class TKind : uint8_t { Text, Number, Mark };
    TKind Kind = TKind::Text;
    rowmarks::TMark Mark = rowmarks::TMark::End;
    int64_t Number = 0;
    QString Text;

    static TRowCell Ms(int64_t ms) { return {TKind::Number, rowmarks::TMark::End, ms, {}}; }
    static TRowCell Marked(rowmarks::TMark mark) { return {TKind::Mark, mark, 0, {}}; }
    static TRowCell Of(const QString& text) { return {TKind::Text, rowmarks::TMark::End, 0, text}; }

    bool IsNumber() const { return Kind == TKind::Number; }
    bool Is(rowmarks::TMark mark) const { return Kind == TKind::Mark && Mark == mark; }
    bool IsLocalFailure() const { return Kind == TKind::Mark && rowmarks::IsLocalFailure(Mark); }
    // As the table shows it: the decimal digits, the mark's words, the text.
    QString Shown() const
    {
        switch (Kind) {
        case TKind::Number:
            return QString::number(Number);
        case TKind::Mark:
            return rowmarks::WordsOf(Mark).Shown;
        case TKind::Text:
            break;
        }
        return Text;
    }
    bool operator==(const TRowCell&) const = default;
};
using TRowCells = QList<TRowCell>;

class TRowAccess {
public:
    virtual ~TRowAccess() = default;
    virtual TRowCell Read(int column) const = 0;
    virtual void Write(int column, const TRowCell& cell) = 0;
    virtual QObject* Owner() const = 0;
};
