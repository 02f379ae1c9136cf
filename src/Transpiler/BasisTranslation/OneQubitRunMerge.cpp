// Merging the one-qubit runs of an existing program into translated U4 gates.

#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "TranslationWorker.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"

#include <Eigen/Core>

#include <cmath>
#include <map>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace {

/// Open runs by qubit, ascending, each the product of its gates so far.
using OpenRuns = std::map<size_t, Eigen::Matrix2cd>;

/// Refuses what the merge cannot carry into the rebuilt program.
void refuse_nested_elements(const std::vector<QProgOperation>& ops)
{
    for (const QProgOperation& op : ops) {
        if (!std::holds_alternative<QGate>(op) && !std::holds_alternative<QMeasure>(op))
            throw std::runtime_error(
                "BasicTranslationPass: unsupported operation node. supported nodes=[QGate,QMeasure].");
    }
}

/// The rebuilt element list, built apart from the program.
class RunMergeBuilder {
public:
    explicit RunMergeBuilder(const TranslationPlan& plan) : m_plan(plan) {}

    void gate(const QGate& g)
    {
        const std::vector<size_t> qubits = g.qubits();
        if (qubits.size() == 1) {
            const Eigen::Matrix2cd m = g.matrix(true);
            auto [it, opened] = m_runs.try_emplace(qubits[0], Eigen::Matrix2cd::Identity());
            it->second = (m * it->second).eval();
            return;
        }
        for (size_t q : qubits)
            close(q);
        m_ops.emplace_back(g);
    }

    void measure(const QMeasure& m)
    {
        close(m.get_qubit());
        m_ops.emplace_back(m);
    }

    /// Open runs at the end, ascending by qubit.
    std::vector<QProgOperation> finish()
    {
        while (!m_runs.empty())
            close(m_runs.begin()->first);
        return std::move(m_ops);
    }

private:
    void close(size_t q)
    {
        const auto it = m_runs.find(q);
        if (it == m_runs.end())
            return;
        const Eigen::Matrix2cd run = it->second;
        m_runs.erase(it);
        const double trace = std::abs(run(0, 0) + run(1, 1));
        if (std::fabs(1.0 - trace * 0.5) < 1e-12)
            return;
        for (QGate& g : translation::apply_plan(m_plan, U4, {U4_from_matrix(q, run)}))
            m_ops.emplace_back(std::move(g));
    }

    const TranslationPlan& m_plan;
    OpenRuns m_runs;
    std::vector<QProgOperation> m_ops;
};

} // namespace

void BasicTranslationPass::optimization_q1_gate(QProg& prog, const std::vector<GateType>& basis) const
{
    const std::vector<QProgOperation> ops = prog.ops;
    refuse_nested_elements(ops);
    const TranslationPlan plan = library->basic_search({U4}, basis);
    RunMergeBuilder builder(plan);
    for (const QProgOperation& op : ops) {
        if (const auto* g = std::get_if<QGate>(&op))
            builder.gate(*g);
        else
            builder.measure(std::get<QMeasure>(op));
    }
    const std::vector<QProgOperation> rebuilt = builder.finish();
    // Only now is the program emptied: name, kind and branch data stay.
    prog.clear();
    prog.reserve(rebuilt.size());
    for (const QProgOperation& op : rebuilt) {
        if (const auto* g = std::get_if<QGate>(&op))
            prog << *g;
        else
            prog << std::get<QMeasure>(op);
    }
}

} // namespace Korvex3
