#pragma once
// Display columns of picture text. Every character of a picture takes one
// column whatever its byte length (box-drawing glyphs are three bytes), so
// widths and padding count UTF-8 characters, never bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvex3::text_columns {

/// Number of UTF-8 characters (lead bytes) in `text`.
inline size_t width(std::string_view text)
{
    size_t columns = 0;
    for (unsigned char byte : text)
        columns += (byte & 0xC0) != 0x80 ? 1 : 0;
    return columns;
}

/// `glyph` repeated `count` times.
inline std::string repeat(std::string_view glyph, size_t count)
{
    std::string out;
    out.reserve(glyph.size() * count);
    for (size_t k = 0; k < count; ++k)
        out += glyph;
    return out;
}

/// `text` followed by blanks up to `columns` columns; a wider text stays as it is.
inline std::string pad_right(std::string_view text, size_t columns)
{
    std::string out(text);
    const size_t used = width(text);
    if (used < columns)
        out.append(columns - used, ' ');
    return out;
}

/// Blanks, then `text`, up to `columns` columns; a wider text stays as it is.
inline std::string pad_left(std::string_view text, size_t columns)
{
    const size_t used = width(text);
    std::string out(used < columns ? columns - used : 0, ' ');
    out += text;
    return out;
}

/// The first `columns` characters of `text` (all of it when shorter), never cutting a glyph.
inline std::string prefix(std::string_view text, size_t columns)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == columns)
                return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

} // namespace Korvex3::text_columns
