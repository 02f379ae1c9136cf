#include "Transpiler/PassRegistry.h"

#include "Core/QuantumMachine/ForkSafety.h"

#include <array>
#include <mutex>
#include <stdexcept>

namespace Korvex3 {

namespace {

// There is one slot per PassRole value, so the array size must match the bound checked in slot.
// Every slot and the translator start as nullptr.
struct Registry {
    std::mutex mutex;
    std::array<PassMaker, 4> passes{};
    TranslatorMaker translator = nullptr;
};

Registry& registry()
{
    // A function-local static is built on first call, so registration from another unit's static
    // initializer still finds a constructed table.
    static Registry instance;
    return instance;
}

// A child forked while another thread registers a pass gets the table whole and the lock free.
[[maybe_unused]] const bool g_registry_held_over_fork = (hold_over_fork(registry().mutex), true);

const char* class_name(PassRole role)
{
    switch (role) {
    case PassRole::INIT:
        return "InitPass";
    case PassRole::OPTIMIZATION:
        return "OptimizationPass";
    case PassRole::LAYOUT:
        return "LayoutPass";
    case PassRole::ROUTING:
        return "RoutingPass";
    }
    // Reached only for a role value outside the four named cases.
    return "TranspilationPass";
}

size_t slot(PassRole role)
{
    // The cast comes first so that a value outside the enumerators is rejected instead of indexing
    // past the four-slot array.
    const auto index = static_cast<size_t>(role);
    if (index >= 4)
        throw std::invalid_argument("PassRole: unknown pass role");
    return index;
}

[[noreturn]] void missing(const std::string& class_name)
{
    throw std::logic_error("Transpiler: " + class_name + " is not available in this library");
}

/// Stands in for a pass class that no unit registered.
class MissingPass : public TranspilationPass {
public:
    // Keeps the class name so the error from either operate overload names the role that had no
    // maker.
    MissingPass(const std::string& name, int level, const char* class_name)
        : TranspilationPass(name, level), m_class(class_name)
    {
    }
    void operate(DAGQCircuit&, const TranspilationParameter&) const override { missing(m_class); }
    DAGQCircuit operate(const QCircuit&, const TranspilationParameter&) const override { missing(m_class); }

private:
    std::string m_class;
};

// Takes the translator constructors as they are. Each override throws, so no translation work runs
// without a registered maker.
class MissingTranslator : public BasisTranslator {
public:
    using BasisTranslator::BasisTranslator;
    void operate(DAGQCircuit&, const TranspilationParameter&) const override { missing(name_of_class); }
    DAGQCircuit operate(const QCircuit&, const TranspilationParameter&) const override { missing(name_of_class); }
    void handle_control(QGate&) const override { missing(name_of_class); }
    void merage_and_translation(std::vector<QGate>&, QProg&, std::unordered_set<GateType>&, size_t, size_t,
                                const int&, const std::vector<GateType>&, const ParallelExecutionPolicy*,
                                const BackendFidelityProfile&, const std::optional<double>&) const override
    {
        missing(name_of_class);
    }
    void merage_and_translation(std::vector<QGate>&, QProg&, std::unordered_set<GateType>&, size_t, size_t, int,
                                const std::vector<GateType>&, const PhaseCompensation&, const bool&,
                                const ParallelExecutionPolicy*, const BackendFidelityProfile&,
                                const std::optional<double>&) const override
    {
        missing(name_of_class);
    }
    void merage_and_translation(std::vector<QGate>&, QProg&, std::unordered_set<GateType>&, size_t, size_t,
                                const int&, const std::vector<GateType>&,
                                const ParallelExecutionPolicy*) const override
    {
        missing(name_of_class);
    }

private:
    static constexpr const char* name_of_class = "BasicTranslationPass";
};

} // namespace

PassMaker register_pass_maker(PassRole role, PassMaker maker)
{
    // The role is checked before the lock is taken. The previous maker is returned so a caller can
    // put it back. Storing nullptr empties the slot, and later make_pass calls for that role fall
    // back to MissingPass.
    const size_t index = slot(role);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    PassMaker previous = r.passes[index];
    r.passes[index] = maker;
    return previous;
}

TranslatorMaker register_translator_maker(TranslatorMaker maker)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    TranslatorMaker previous = r.translator;
    r.translator = maker;
    return previous;
}

std::unique_ptr<TranspilationPass> make_pass(PassRole role, const std::string& name, int level)
{
    const size_t index = slot(role);
    PassMaker maker = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        maker = r.passes[index];
    }
    // The maker runs after the lock is released, so a maker that itself registers or builds passes
    // does not deadlock on the non-recursive mutex.
    if (maker != nullptr)
        return maker(name, level);
    return std::make_unique<MissingPass>(name, level, class_name(role));
}

std::unique_ptr<BasisTranslator> make_translator(const std::string& name, int level)
{
    TranslatorMaker maker = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Copies the maker under the lock and calls it outside, as make_pass does.
        maker = r.translator;
    }
    if (maker != nullptr)
        return maker(name, level);
    return std::make_unique<MissingTranslator>(name, level);
}

} // namespace Korvex3
