#pragma once
// The table's number rule for text: a cell reads as a number when its whole
// text is a decimal integer with an optional sign (and fits in 32 bits). Text
// put into a result cell becomes the cell it reads as (CellFromText); what
// the workers write is data already.
#include "ping/RowAccess.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace servertable {

inline std::optional<int32_t> CellNumber(const QString& text)
{
    int i = 0;
    const int n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == n)
        return std::nullopt;
    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return int32_t(value);
}

inline int32_t CellValue(const QString& text, int32_t fallback) { return CellNumber(text).value_or(fallback); }

// A result cell given as text: a number, a mark by its words, else the text.
inline TRowCell CellFromText(const QString& text)
{
    if (const auto n = CellNumber(text))
        return TRowCell::Ms(*n);
    rowmarks::TMark mark{};
    if (rowmarks::MarkOf(text, mark))
        return TRowCell::Marked(mark);
    return TRowCell::Of(text);
}

} // namespace servertable
