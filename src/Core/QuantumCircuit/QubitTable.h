#pragma once
// A value per qubit number for the sweeps over a circuit's gates (layering, depth, the
// circuit graph's last node per qubit): qubit numbers are the caller's, so one huge
// number must cost one entry, not a table reaching up to it.

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Korvex3::detail {

/// Values for qubits below 2^16 in a table grown on demand, larger ones in a hash map;
/// every qubit starts at `fill`.
template <class V>
class QubitTable {
public:
    static constexpr size_t kTableQubits = size_t{1} << 16;

    explicit QubitTable(V fill = V{}, size_t reserved = 0)
        : m_fill(fill), m_near(std::min(reserved, kTableQubits), fill)
    {
    }

    V& operator[](size_t qubit)
    {
        if (qubit >= kTableQubits)
            return m_far.try_emplace(qubit, m_fill).first->second;
        if (qubit >= m_near.size())
            m_near.resize(std::max(qubit + 1, 2 * m_near.size()), m_fill);
        return m_near[qubit];
    }

    /// Every qubit back to `fill`.
    void reset()
    {
        std::fill(m_near.begin(), m_near.end(), m_fill);
        m_far.clear();
    }

private:
    V m_fill;
    std::vector<V> m_near;
    std::unordered_map<size_t, V> m_far;
};

} // namespace Korvex3::detail
