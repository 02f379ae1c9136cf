// Row merging: the bottom row of a wire and the top row of the wire below
// become one printed row, glyph pairs joined by a fixed table.

#include "Visualization/DrawPicture.h"

#include <array>
#include <string_view>

namespace Korvex3 {

namespace {

// Three bytes from a position, bytes past the end read as zero.
using Triple = std::array<char, 3>;

// Zero padding lets a triple near the end of a row compare unequal to every three-byte glyph, and
// it lets append_triple stop before writing bytes that are not in the row.
Triple triple_at(const std::string& row, size_t at)
{
    Triple t{0, 0, 0};
    for (size_t k = 0; k < 3 && at + k < row.size(); ++k)
        t[k] = row[at + k];
    return t;
}

// Only a three-byte glyph can match, so a one-byte string never equals any triple.
bool equals(const Triple& t, std::string_view glyph)
{
    return glyph.size() == 3 && t[0] == glyph[0] && t[1] == glyph[1] && t[2] == glyph[2];
}

// U+2500 .. U+25C6: the box-drawing and block glyphs the pictures are made of.
bool is_box_glyph(const Triple& t)
{
    // The lead byte is tested on its own and the two continuation bytes are packed into one 16-bit
    // number, so the range test is a single comparison; U+2500 is E2 94 80 in UTF-8, which gives
    // the lower bound 0x9480.
    const auto b0 = static_cast<unsigned char>(t[0]);
    const unsigned tail = (static_cast<unsigned char>(t[1]) << 8) | static_cast<unsigned char>(t[2]);
    return b0 == 0xE2 && tail >= 0x9480 && tail <= 0x9786;
}

// The loop stops at the first zero byte, so the padding from triple_at is never written out; for
// an ASCII character it writes that byte and the two after it.
void append_triple(std::string& out, const Triple& t)
{
    for (char c : t) {
        if (c == 0)
            return;
        out += c;
    }
}

// The glyph pairs that neither copy one side nor follow a blank; `lower_step` may shrink.
std::string_view join_glyphs(const Triple& upper, const Triple& lower, size_t& lower_step)
{
    // A pair with no rule comes back as "@". When the lower row holds '!', lower_step drops to 1,
    // so the '!' is consumed as one byte.
    if (equals(upper, "─")) {
        if (equals(lower, "┐") || equals(lower, "┌"))
            return "┬";
        if (lower[0] == '!') {
            lower_step = 1;
            return "─";
        }
    } else if (equals(upper, "│")) {
        if (equals(lower, "┴"))
            return "┴";
    } else if (equals(upper, "└")) {
        if (equals(lower, "┐"))
            return "┼";
        if (equals(lower, "┌"))
            return "├";
        if (equals(lower, "─"))
            return "┴";
    } else if (equals(upper, "┘")) {
        if (equals(lower, "┌"))
            return "┼";
        if (equals(lower, "┐"))
            return "┤";
        if (equals(lower, "─"))
            return "┴";
    } else if (equals(upper, "┬")) {
        if (equals(lower, "│"))
            return "┬";
    } else if (equals(upper, "╥")) {
        if (equals(lower, "║"))
            return "╥";
    }
    return "@";
}

} // namespace

// Two byte cursors move separately, because a blank or ASCII mark is one byte and a box glyph is
// three. Each step moves i and j by 1 or 3 and writes one joined column. `upper` is only read, and
// the joined row replaces `lower`.
void DrawPicture::merge(const std::string& upper, std::string& lower)
{
    std::string out;
    out.reserve(upper.size() + lower.size());
    size_t i = 0;
    size_t j = 0;
    while (i < upper.size()) {
        // Once the lower row runs out, the rest of the upper row is copied as it is.
        if (j >= lower.size()) {
            out.append(upper, i, std::string::npos);
            break;
        }
        const char u = upper[i];
        const char l = lower[j];
        const Triple up = triple_at(upper, i);
        const Triple low = triple_at(lower, j);
        size_t upper_step = 3;
        size_t lower_step = 3;

        if (u == ' ' && (l == ' ' || l == '!')) {
            out += ' ';
            upper_step = lower_step = 1;
        } else if (u == ' ' && is_box_glyph(low)) {
            append_triple(out, low);
            upper_step = 1;
        } else if (u == ' ') {
            append_triple(out, low);
        } else if (u == '!' && (l == ' ' || l == '!')) {
            out += l;
            upper_step = lower_step = 1;
        } else if (u == '!' && equals(low, "─")) {
            out += "─";
            upper_step = 1;
        } else if (u == ':' && (l == ' ' || l == ':')) {
            out += ':';
            upper_step = lower_step = 1;
        } else if (u == '>' && l == '>') {
            out += '>';
            upper_step = lower_step = 1;
        } else if (u != '!' && u != ':' && l == ' ') {
            append_triple(out, up);
            lower_step = is_box_glyph(up) ? 1 : 3;
        } else if (up == low) {
            append_triple(out, low);
        } else {
            out += join_glyphs(up, low, lower_step);
        }
        i += upper_step;
        j += lower_step;
    }
    // When the upper row is shorter, the unread tail of the lower row is kept.
    if (j < lower.size())
        out.append(lower, j, std::string::npos);
    lower = std::move(out);
}

} // namespace Korvex3
