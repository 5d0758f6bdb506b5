#pragma once
// The value data that Wine's registry files and .reg scripts write alike after
// `name=`: `dword:` and the byte lists `hex:` / `hex(N):`, continued over lines
// by a trailing backslash. One reader and one writer serve both texts: a file
// is read as its bytes, a script as the text it decodes to.
#include "platform/registry/WineRegText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace platform::reg {

// The value of a hexadecimal digit; -1 for any other character.
constexpr int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return int(c - 'A') + 10;
    return -1;
}

// Blanks inside a line. A file's bytes have only the ASCII ones (a byte above
// 127 belongs to a UTF-8 sequence); a script's text has every Unicode space.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
inline bool isBlank(QChar c) { return c.isSpace(); }

// The two texts differ in little, where regedit is wider than wineserver: it
// lets a comment (`; ...`) end a line, takes blanks after `dword:`, skips blank
// and comment lines inside a continued byte list and ends one at the end of
// the script.
enum class Dialect { WineFile, RegScript };

// The lines a byte list may go on over, after the one it starts on.
template <typename View>
class LineSource {
public:
    virtual ~LineSource() = default;
    // Moves to the next line and gives its content without its line end;
    // false when there is none.
    virtual bool next(View& line) = 0;
};

struct DataRead {
    QString error; // why the data cannot be read; empty when it was
    int lines = 1; // the lines it took, its first one included
    explicit operator bool() const { return error.isEmpty(); }
};

// Reads the data of a value that is not text: `dword:` with one to eight
// digits, or `hex:` / `hex(N):` with bytes separated by commas, where a `\` with
// nothing after it on its line goes on with the next line's first non-blank
// character. `data` is the rest of the line after `=`; anything else there is
// an unknown type. With `out`, the type and the bytes go there.
DataRead readData(QByteArrayView data, LineSource<QByteArrayView>& more, Dialect dialect, Value* out);
DataRead readData(QStringView data, LineSource<QStringView>& more, Dialect dialect, Value* out);

// Whether `rest` may end a value's line: blanks, and in a script a comment.
bool endsLine(QByteArrayView rest, Dialect dialect);
bool endsLine(QStringView rest, Dialect dialect);

// The data of a value written otherwise than as text: `dword:0000002a` for a
// DWORD of four bytes, else `hex:` (REG_BINARY) or `hex(N):` and the bytes.
// With `wrapAt`, lines are wrapped as wineserver wraps them: `\`, a line end
// and two blanks once a line passes that column, the data starting at `column`.
QByteArray dataText(const Value& value, qsizetype column = 0, qsizetype wrapAt = 0);

} // namespace platform::reg
