#pragma once
// A ping worker's view of its own row of the results table: cells indexed by
// column (0 the server, 1..N the samples, N+1 the average). Read and Write run
// only on the thread of Owner(), which owns the table. A worker on another
// thread hands its writes to its run (ping/RunMailbox.h), which carries them
// out in the worker's order, and not at all once Owner() is destroyed.
#include <QObject>
#include <QString>

class TRowAccess {
public:
    virtual ~TRowAccess() = default;
    virtual QString Read(int column) const = 0;
    virtual void Write(int column, const QString& text) = 0;
    virtual QObject* Owner() const = 0;
};
