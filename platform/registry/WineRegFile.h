#pragma once
// A Wine registry file (`WINE REGISTRY Version 2`) read from its bytes, and
// edits that splice changed lines into those bytes so that everything else
// stays byte for byte as it was.
#include "platform/registry/WineRegText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::reg {

struct ValueLine {
    qsizetype begin = 0;                  // start of the line
    qsizetype end = 0;                    // after the line end of its last continuation line
    qsizetype nameBegin = 0, nameEnd = 0; // escaped name between the quotes; empty for `@`
    bool isDefault = false;
    int line = 0; // 1-based line number
};

struct Section {
    // The key path below the hive root, components joined by '\', case-folded
    // for comparisons; as spelt, from the bytes (WineRegFile::path): a
    // second copy of every path would be a fifth of a parse's memory.
    QString folded;
    qsizetype nameBegin = 0, nameEnd = 0; // escaped path between the brackets
    qsizetype begin = 0;                  // start of the `[...]` line
    qsizetype contentEnd = 0;             // after the last line that is not blank
    qsizetype end = 0;                    // start of the next section, or the end of the file
    bool crlf = false;                    // the header line ends in CRLF
    int line = 0;
    std::vector<ValueLine> values;
};

struct ParseError {
    int line = 0;
    QString text; // the line as found
    QString reason;
};

class WineRegFile {
public:
    // Never throws. Lines that cannot be read are skipped and the first one is
    // kept in `error`; such a file may be read but must not be rewritten.
    static WineRegFile parse(const QByteArray& bytes);

    QByteArray bytes;
    bool headerOk = false;
    bool win64 = false;
    bool crlf = false;
    std::optional<ParseError> error;
    std::vector<Section> sections;

    // Paths here are file paths (Wow6432Node already applied), '\' separated.
    bool keyExists(const QString& path) const;
    std::optional<Value> value(const QString& path, const QString& name) const;
    QString valueName(const ValueLine& v) const;
    QString path(const Section& s) const;
    std::optional<Value> decode(const ValueLine& v) const;

    // Edits, each giving the new bytes of the whole file. `now` is the unix
    // time for a new key's header line.
    QByteArray withValue(const QString& path, const QString& name, const Value& value, qint64 now) const;
    QByteArray withKey(const QString& path, qint64 now) const; // unchanged when the key exists
    QByteArray withoutValue(const QString& path, const QString& name) const;
    QByteArray withoutKey(const QString& path) const; // the key and everything below it

    static QByteArray newFileHeader(bool machine, bool win64); // for a file we create ourselves
    // The path spelt as the keys that exist already spell their names.
    QString existingSpelling(const QString& path) const;
    static QByteArray headerLine(const QString& path, qint64 now, const char* eol);
};

// Splits a key path on '\', dropping empty components.
QStringList splitKeyPath(const QString& path);
// Orders key paths as Wine writes its sections: component by component,
// without regard to case, a key before its subkeys.
int compareKeyPaths(const QString& foldedA, const QString& foldedB);

} // namespace platform::reg
