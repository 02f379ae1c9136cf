// Re-layering of circuit pictures: a gate occupies every wire between its lowest
// and highest qubit, so a layer is split until no element has a qubit inside the
// range of one drawn before it in the same sub-layer.

#include "Visualization/DrawPicture.h"
#include "Visualization/NodeHandlers.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <type_traits>
#include <variant>

namespace Korvex3 {

namespace {

// A gate's or circuit's qubits, then its controls once more (they are among the
// qubits already, so the span does not change).
template <class Element>
void append_qubits_and_controls(std::vector<size_t>& out, const Element& element)
{
    const std::vector<size_t> qubits = element.qubits();
    const std::vector<size_t> controls = element.control_qubits();
    out.insert(out.end(), qubits.begin(), qubits.end());
    out.insert(out.end(), controls.begin(), controls.end());
}

std::vector<size_t> element_qubit_list(const QProgOperation& node)
{
    return std::visit(
        [](const auto& element) -> std::vector<size_t> {
            using T = std::decay_t<decltype(element)>;
            std::vector<size_t> list;
            if constexpr (std::is_same_v<T, QGate> || std::is_same_v<T, QCircuit>)
                append_qubits_and_controls(list, element);
            else
                list = element.qubits();
            return list;
        },
        node);
}

/// The union of the spans chosen so far in a sub-layer, as disjoint ranges by
/// their first qubit: whether a qubit lies in some span is one search, where a
/// walk over the spans made a layer of n gates cost n^2.
class SpanUnion {
public:
    /// Whether some qubit of `qubits` lies in a span, as `DrawPicture::has_overlap` tells.
    bool covers_any(const std::vector<size_t>& qubits) const
    {
        for (size_t q : qubits) {
            auto it = m_ranges.upper_bound(q);
            if (it != m_ranges.begin() && q <= std::prev(it)->second)
                return true;
        }
        return false;
    }

    void add(size_t lo, size_t hi)
    {
        auto it = m_ranges.upper_bound(lo);
        if (it != m_ranges.begin() && std::prev(it)->second >= lo) {
            --it;
            lo = it->first;
            hi = std::max(hi, it->second);
            it = m_ranges.erase(it);
        }
        while (it != m_ranges.end() && it->first <= hi) {
            hi = std::max(hi, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(lo, hi);
    }

private:
    std::map<size_t, size_t> m_ranges;
};

} // namespace

void DrawPicture::again_layer()
{
    PictureLayers old_layers = std::move(m_layer_info);
    m_layer_info.clear();
    for (auto& layer : old_layers) {
        std::vector<std::vector<size_t>> lists;
        lists.reserve(layer.size());
        for (const auto& node : layer)
            lists.push_back(element_qubit_list(node));

        for (;;) {
            SpanUnion spans;
            std::vector<size_t> chosen;
            for (size_t k = 0; k < layer.size(); ++k) {
                if (lists[k].empty() || spans.covers_any(lists[k]))
                    continue;
                chosen.push_back(k);
                const auto [lo, hi] = std::minmax_element(lists[k].begin(), lists[k].end());
                spans.add(*lo, *hi);
            }
            if (chosen.empty())
                break;
            std::vector<QProgOperation> sub_layer;
            sub_layer.reserve(chosen.size());
            for (size_t k : chosen) {
                lists[k].clear();
                sub_layer.push_back(std::move(layer[k]));
            }
            m_layer_info.push_back(std::move(sub_layer));
        }
    }
}

bool DrawPicture::has_overlap(std::vector<size_t>& qubits, std::vector<std::vector<size_t>>& spans)
{
    for (size_t q : qubits) {
        for (const auto& span : spans) {
            if (span[0] <= q && q <= span[1])
                return true;
        }
    }
    return false;
}

std::vector<size_t> DrawPicture::get_qvec_difference(std::vector<size_t>& a, std::vector<size_t>& b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<size_t> difference;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(difference));
    return difference;
}

bool DrawPicture::is_qubit_in_vec(int qubit, const std::vector<size_t>& list)
{
    const auto wide = static_cast<size_t>(static_cast<long long>(qubit));
    return std::find(list.begin(), list.end(), wide) != list.end();
}

void GetUsedQubits::handle_measure_node(QProgOperation& node)
{
    m_out.push_back(std::get<QMeasure>(node).get_qubit());
}

void GetUsedQubits::handle_gate_node(QProgOperation& node)
{
    append_qubits_and_controls(m_out, std::get<QGate>(node));
}

void GetUsedQubits::handle_circuit_node(QProgOperation& node)
{
    append_qubits_and_controls(m_out, std::get<QCircuit>(node));
}

void GetUsedQubits::handle_prog_node(QProgOperation& node)
{
    std::cout << "handle_prog_node" << std::endl;
    const std::vector<size_t> qubits = std::get<QProg>(node).qubits();
    m_out.insert(m_out.end(), qubits.begin(), qubits.end());
}

} // namespace Korvex3
