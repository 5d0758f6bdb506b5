#pragma once
// What a command-line run did, and the two forms it is printed in: a table
// for people and one JSON document for scripts. Both are made from the
// report alone, so they can be checked without running anything.
#include "table/SortRows.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct TRunReport {
    QList<TSortedRow> rows;
    int pings = 0;
    int timeout = 0;
    bool prune = false;
    bool dryRun = false;
    bool stored = false;
    QString list;
    QStringList notices;
    int status = 0; // an exit status; with its message when it is not 0
    QString error;
    QString prefix;   // the Wine prefix in use; empty for none
    QString registry; // the registry file the list was read from
};

namespace runreport {

// The JSON documents' format; a script checks it before reading the rest.
constexpr int kJsonVersion = 1;

// The table, one line a row, in the local encoding.
QByteArray Table(const TRunReport& report);
// The JSON document, with its "error" when the status is not 0.
QByteArray Json(const TRunReport& report);

// {"status": ..., "message": ...}
QJsonObject ErrorJson(int status, const QString& message);
// The document of a run that ended before anything was measured.
QByteArray ErrorDocument(int status, const QString& message);
// The document of an interrupted run.
QByteArray InterruptedDocument(int status, const QString& message, bool stored);

// Whether any server was measured: asked, whether it answered or stayed
// silent. A name that does not exist was never asked, nor was a server this
// machine could not reach for a cause of its own (no name server, no echo
// socket, no thread): when that is every row, this machine is offline or
// cannot measure, and the list's order says nothing.
bool MeasuredAny(const TRunReport& report);

} // namespace runreport
