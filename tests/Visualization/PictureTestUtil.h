#pragma once
// Drawing helpers shared by the picture tests.

#include "Core/QuantumCircuit/QProg.h"
#include "Visualization/DrawPicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvex3::testing {

/// The picture of ready-made layers over `qubits`, wrapped at `line_width`.
inline std::string draw_layers(const PictureLayers& layers, std::vector<size_t> qubits, unsigned line_width = 0,
                               bool param_show = false)
{
    DrawPicture picture(QProg(), layers, {}, line_width);
    picture.set_param_show(param_show);
    std::vector<size_t> cbits;
    picture.init(qubits, cbits);
    picture.draw_by_layer();
    return picture.present("");
}

/// One layer per element, in order.
inline PictureLayers one_per_layer(const std::vector<QProgOperation>& elements)
{
    PictureLayers layers;
    for (const auto& element : elements)
        layers.push_back({element});
    return layers;
}

/// A golden picture: `layers` drawn over `qubits`, byte for byte.
struct GoldenPicture {
    const char* what;
    PictureLayers layers;
    std::vector<size_t> qubits;
    std::string picture;
    unsigned line_width = 0;
    bool param_show = false;
};

template <size_t N>
void expect_golden_pictures(const GoldenPicture (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(draw_layers(c.layers, c.qubits, c.line_width, c.param_show), c.picture);
    }
}

/// What follows the first "┤" of the middle row of `wire`'s first segment, up to the
/// next blank: the tag a box writes on that wire ("" for a wire it only crosses).
inline std::string box_tag(const std::string& picture, size_t wire)
{
    const size_t line = picture.find("\nq_" + std::to_string(wire) + ":");
    if (line == std::string::npos)
        return "<no wire>";
    const size_t bar = picture.find("┤", line + 1);
    const size_t start = bar + std::string("┤").size();
    return picture.substr(start, picture.find(' ', start) - start);
}

} // namespace Korvex3::testing
