#pragma once
// Drawing helpers shared by the picture tests.

#include "Core/QuantumCircuit/QProg.h"
#include "Visualization/DrawPicture.h"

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

} // namespace Korvex3::testing
