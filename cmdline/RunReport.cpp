/*
 * Turns a finished TRunReport into text for people or JSON for scripts, without touching the
 * registry or the network. Table and Json walk the same rows and share rowState, so both name a
 * row's outcome with the same word. The two shorter documents and Json build their "error" through
 * ErrorJson, which keeps its shape the same in each. MeasuredAny reads the same average cell to
 * tell whether the run says anything about the servers.
 */
#include "cmdline/RunReport.h"

#include "ping/RowMarks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace runreport {

namespace {

// What became of a row, in one word: the server answered, stayed silent, has
// no such name, or could not be measured from this machine (and why).
QString rowState(const TSortedRow& row, int pings)
{
    // Cell 0 holds the server, cells 1 to `pings` the samples, and the next one the average: with
    // 3 pings, that is cell 4. `pings` must be the count the rows were built with, or a sample is
    // taken for the average.
    const TRowCell average = row.Cells.value(pings + 1);
    if (average.IsNumber())
        return QStringLiteral("answered");
    if (average.Kind == TRowCell::TKind::Mark)
        return QString::fromLatin1(rowmarks::WordsOf(average.Mark).State);
    // Reached when the average is neither a number nor a mark.
    return QStringLiteral("timeout");
}

// A sample or average for people: "12 ms", "timeout", or "-" where nothing was measured.
QString cellText(const TRowCell& cell)
{
    if (cell.IsNumber())
        return QStringLiteral("%1 ms").arg(cell.Number);
    // Marks other than Timeout become "-" here; the State column carries their reason.
    return cell.Is(rowmarks::TMark::Timeout) ? cell.Shown() : QStringLiteral("-");
}

// Null stands for a timeout as well as for a sample never taken; a script tells them apart by the
// row's "state".
QJsonValue cellJson(const TRowCell& cell)
{
    if (cell.IsNumber())
        return qint64(cell.Number);
    return QJsonValue::Null;
}

} // namespace

QByteArray Table(const TRunReport& report)
{
    const QList<TSortedRow>& rows = report.rows;
    const int pings = report.pings;
    // Starting from the heading keeps the column wide enough for "Server" when the names are
    // shorter or there are no rows.
    int width = QStringLiteral("Server").size();
    for (const TSortedRow& row : rows)
        width = std::max<int>(width, row.Cells.value(0).Shown().size());
    QString header = QStringLiteral("Server").leftJustified(width);
    for (int i = 1; i <= pings; ++i)
        header += QStringLiteral("  %1").arg(QStringLiteral("Ping %1").arg(i), 9);
    // A positive field width aligns right and a negative one left. The row lines below use the
    // same 9 and -12, so a change to one must be made to both.
    header += QStringLiteral("  %1  %2  %3")
                  .arg(QStringLiteral("Average"), 9)
                  .arg(QStringLiteral("State"), -12)
                  .arg(QStringLiteral("Result"));
    QByteArray table = header.toLocal8Bit() + '\n';
    for (const TSortedRow& row : rows) {
        QString line = row.Cells.value(0).Shown().leftJustified(width);
        // Runs one past the pings to take in the average: with 3 pings, cells 1 to 4.
        for (int c = 1; c <= pings + 1; ++c)
            line += QStringLiteral("  %1").arg(cellText(row.Cells.value(c)), 9);
        line += QStringLiteral("  %1  %2")
                    .arg(rowState(row, pings), -12)
                    .arg(row.Kept ? QStringLiteral("kept") : QStringLiteral("removed"));
        table += line.toLocal8Bit() + '\n';
    }
    return table;
}

QByteArray Json(const TRunReport& r)
{
    QJsonArray servers;
    for (const TSortedRow& row : r.rows) {
        QJsonArray samples;
        // The array has `pings` entries for each row, so a sample's position is its ping number
        // less one.
        for (int c = 1; c <= r.pings; ++c)
            samples.append(cellJson(row.Cells.value(c)));
        servers.append(QJsonObject{{QStringLiteral("server"), row.Cells.value(0).Shown()},
                                   {QStringLiteral("state"), rowState(row, r.pings)},
                                   {QStringLiteral("samples_ms"), samples},
                                   {QStringLiteral("average_ms"), cellJson(row.Cells.value(r.pings + 1))},
                                   {QStringLiteral("kept"), row.Kept}});
    }
    // QJsonObject keeps its keys sorted, so the printed order is not the one written here.
    QJsonObject doc{
        {QStringLiteral("version"), kJsonVersion},
        {QStringLiteral("prefix"), r.prefix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.prefix)},
        {QStringLiteral("registry"), r.registry},
        {QStringLiteral("pings"), r.pings},
        {QStringLiteral("timeout_ms"), r.timeout},
        {QStringLiteral("prune"), r.prune},
        {QStringLiteral("dry_run"), r.dryRun},
        {QStringLiteral("stored"), r.stored},
        {QStringLiteral("list"), r.list},
        {QStringLiteral("notices"), QJsonArray::fromStringList(r.notices)},
        {QStringLiteral("servers"), servers}};
    // A script can test for the key itself: it is absent after a run with status 0.
    if (r.status != 0)
        doc.insert(QStringLiteral("error"), ErrorJson(r.status, r.error));
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QJsonObject ErrorJson(int status, const QString& message)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("message"), message}};
}

QByteArray ErrorDocument(int status, const QString& message)
{
    const QJsonObject doc{{QStringLiteral("version"), kJsonVersion},
                          {QStringLiteral("error"), ErrorJson(status, message)}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QByteArray InterruptedDocument(int status, const QString& message, bool stored)
{
    const QJsonObject doc{{QStringLiteral("version"), kJsonVersion},
                          {QStringLiteral("stored"), stored},
                          {QStringLiteral("error"), ErrorJson(status, message)}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

bool MeasuredAny(const TRunReport& report)
{
    // any_of over no rows would give false, so the empty list is settled first.
    if (report.rows.isEmpty())
        return true; // an empty list: nothing to measure, nothing failed
    // One row is enough. A numeric average counts at once; a mark counts only if its words say the
    // server was asked.
    return std::any_of(report.rows.cbegin(), report.rows.cend(), [&report](const TSortedRow& row) {
        const TRowCell average = row.Cells.value(report.pings + 1);
        return average.Kind != TRowCell::TKind::Mark || rowmarks::WordsOf(average.Mark).Asked;
    });
}

} // namespace runreport
