#pragma once
// What a worker leaves in a result cell of its row when the cell holds no time:
// not measured yet, no reply, or why the server could not be measured. Each
// mark's words (as the table shows it, as the command line names the row's
// state) and whether its cause lies on this machine are given here, once: a
// new mark is a new value and its case below.
#include <QString>
#include <cstdint>

namespace rowmarks {

enum class TMark : uint8_t {
    Pending, // not measured yet
    Timeout, // no reply within the timeout, or an average that reached it
    // The server's own answer: its name does not exist, or has no usable address.
    UnknownHost,
    BadAddress,
    // Causes on this machine: they say nothing about the server.
    NoIcmp,   // no ICMP socket
    NoLookup, // the lookup could not start
    NoDns,    // resolver unreachable, timing out or failing
    NoThread, // the worker or its event queue could not be made
    End       // no mark: the count of those above
};

struct TMarkWords {
    QString Shown;     // in the table's cell
    const char* State; // the command line's word for a row whose average holds it
    bool Local;        // the cause lies on this machine: pruning keeps the row
    bool Asked;        // the row counts as measured, as one that stayed silent does
};

inline TMarkWords WordsOf(TMark mark)
{
    switch (mark) {
    case TMark::Pending:
        return {QStringLiteral("..."), "timeout", false, true};
    case TMark::Timeout:
        return {QStringLiteral("timeout"), "timeout", false, true};
    case TMark::UnknownHost:
        return {QStringLiteral("Unknown Host"), "unknown-host", false, false};
    case TMark::BadAddress:
        return {QStringLiteral("bad address"), "unknown-host", false, false};
    case TMark::NoIcmp:
        return {QStringLiteral("no ICMP"), "no-icmp", true, false};
    case TMark::NoLookup:
        return {QStringLiteral("no lookup"), "no-dns", true, false};
    case TMark::NoDns:
        return {QStringLiteral("no DNS"), "no-dns", true, false};
    case TMark::NoThread:
        return {QStringLiteral("no thread"), "no-thread", true, false};
    case TMark::End:
        break;
    }
    return {};
}

// The mark whose words are `text`, if one is.
inline bool MarkOf(const QString& text, TMark& mark)
{
    for (uint8_t m = 0; m < uint8_t(TMark::End); ++m)
        if (WordsOf(TMark(m)).Shown == text) {
            mark = TMark(m);
            return true;
        }
    return false;
}

inline bool IsLocalFailure(TMark mark) { return WordsOf(mark).Local; }

// Words of the marks that a reader of the table's texts looks for.
inline const QString kUnknownHost = WordsOf(TMark::UnknownHost).Shown;
inline const QString kNoIcmp = WordsOf(TMark::NoIcmp).Shown;
inline const QString kNoThread = WordsOf(TMark::NoThread).Shown;

} // namespace rowmarks
