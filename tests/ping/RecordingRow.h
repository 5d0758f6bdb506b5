#pragma once
// A row of the results table for worker tests: it keeps its cells and logs
// every write and report with the thread it ran on.
#include "ping/RowAccess.h"

#include <QPointer>
#include <QStringList>
#include <QThread>
#include <memory>
#include <vector>

struct RowEvent {
    int Row;
    int Column;   // -1: the report
    QString Text;
    QThread* Thread;
};

class RecordingRow : public TRowAccess {
public:
    RecordingRow(QObject* owner, int index, const QString& server, int columns,
                 std::vector<RowEvent>* log)
        : owner_(owner), index_(index), log_(log)
    {
        for (int c = 0; c < columns; ++c)
            cells_ << (c == 0 ? server : QStringLiteral("..."));
    }

    QString Read(int column) const override { return cells_.value(column); }
    void Write(int column, const QString& text) override
    {
        cells_[column] = text;
        log_->push_back({index_, column, text, QThread::currentThread()});
    }
    QObject* Owner() const override { return owner_.data(); }

    void Report() { log_->push_back({index_, -1, {}, QThread::currentThread()}); }
    QStringList Cells() const { return cells_; }

private:
    QPointer<QObject> owner_;
    int index_;
    std::vector<RowEvent>* log_;
    QStringList cells_;
};
