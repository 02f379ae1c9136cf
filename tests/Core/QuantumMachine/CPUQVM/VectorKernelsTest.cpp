// Dense kernels of every vector level this CPU has, against the baseline
// kernel and against the Kronecker-product reference, on random states: targets
// above and inside the lanes of a register, every width up to the widest, and
// registers too narrow for a register of groups. Each level gives the same bits
// on 1 and 3 threads.

#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "DenseReference.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace vector_kernels_test {

using vector_kernels::Level;

// Returns each Level value from 0 up to and including detected_level(), in numeric order. The
// loops below therefore test every level this CPU can run. On a CPU that has only the baseline
// level, the list has the single entry 0.
std::vector<Level> levels_here()
{
    std::vector<Level> out;
    for (int l = 0; l <= static_cast<int>(vector_kernels::detected_level()); ++l)
        out.push_back(static_cast<Level>(l));
    return out;
}

// Runs apply_dense at the given level on a copy of psi and returns the result. The targets go in
// as a pointer and an unsigned count, and the matrix as the flattened entries of m.
std::vector<cd> applied(Level level, const std::vector<cd>& psi, unsigned n, const std::vector<unsigned>& targets,
                        const Flat& m)
{
    // apply_dense writes into state.data() in place. Copying here keeps psi intact, so every level
    // in a loop starts from the same amplitudes.
    std::vector<cd> state = psi;
    vector_kernels::apply_dense(level, state.data(), n, targets.data(), static_cast<unsigned>(targets.size()),
                                m.data());
    return state;
}

} // namespace vector_kernels_test

namespace vkt = vector_kernels_test;

TEST(VectorKernels, EveryLevelMatchesTheBaselineAndTheDenseReference)
{
    struct Case {
        const char* name;
        unsigned n;
        std::vector<unsigned> targets;
    };
    // Registers of 7 to 9 qubits, with targets that include or avoid qubits 0 and 1. The 3- and
    // 4-qubit registers reach the narrow-register cases named in the file's opening comment.
    const Case cases[] = {
        {"one target above the lanes", 7, {4}},
        {"one target on qubit 0", 7, {0}},
        {"one target on qubit 1", 7, {1}},
        {"two targets above the lanes", 7, {2, 6}},
        {"two targets on both lane qubits", 7, {0, 1}},
        {"qubit 0 and a high one", 7, {0, 5}},
        {"qubit 1 and a high one", 7, {1, 3}},
        {"three targets above the lanes", 8, {2, 4, 7}},
        {"four targets with qubit 0", 8, {0, 3, 5, 6}},
        {"four targets above the lanes", 8, {2, 3, 5, 7}},
        {"five targets above the lanes", 9, {2, 3, 5, 7, 8}},
        {"five targets with qubit 1", 9, {1, 3, 5, 7, 8}},
        {"five targets with both lane qubits", 9, {0, 1, 4, 6, 8}},
        {"six targets (baseline only)", 8, {0, 2, 3, 4, 6, 7}},
        {"every qubit of a tiny register", 3, {0, 1, 2}},
        {"fewer groups than lanes", 4, {1, 2, 3}},
        {"two high targets of three qubits", 3, {1, 2}},
    };
    // The seed rises twice per case, once for the unitary and once for the state. No two draws
    // share a seed.
    unsigned seed = 1;
    for (const Case& c : cases) {
        // The block matrix has side 2^k for k targets. For example, three targets give an 8 by 8
        // unitary.
        const Eigen::MatrixXcd u = random_unitary(Eigen::Index{1} << c.targets.size(), seed++);
        const Eigen::VectorXcd psi = random_state(c.n, seed++);
        // expand takes its qubit positions as size_t, so the unsigned targets are widened into a
        // vector of that type.
        const std::vector<size_t> local(c.targets.begin(), c.targets.end());
        // The expected state comes from expand embedding u on the targets with no controls,
        // applied densely to psi.
        const Eigen::VectorXcd expected = expand(u, local, {}, c.n) * psi;
        const Flat m = to_flat(u);
        const std::vector<cd> baseline = vkt::applied(vkt::Level::Baseline, to_std(psi), c.n, c.targets, m);
        // The baseline is checked against the dense reference first. The tighter comparison of
        // every level with the baseline then rests on a result that is already known to be right.
        EXPECT_LT(max_distance(baseline, expected), 1e-13) << c.name;
        for (vkt::Level level : vkt::levels_here()) {
            const std::vector<cd> got = vkt::applied(level, to_std(psi), c.n, c.targets, m);
            EXPECT_LT(max_distance(got, expected), 1e-13) << c.name << " at " << vector_kernels::level_name(level);
            // The baseline is copied into an Eigen vector, so max_distance receives the same
            // argument types as in the comparison with expected.
            Eigen::VectorXcd base(static_cast<Eigen::Index>(baseline.size()));
            for (size_t i = 0; i < baseline.size(); ++i)
                base(static_cast<Eigen::Index>(i)) = baseline[i];
            // The levels must match the baseline more tightly (1e-14) than either matches the
            // dense reference (1e-13).
            EXPECT_LT(max_distance(got, base), 1e-14) << c.name << " at " << vector_kernels::level_name(level);
        }
    }
}

TEST(VectorKernels, EveryLevelGivesTheSameBitsOnOneAndThreeThreads)
{
    // 16 qubits, with targets both low (0, 1, 2) and high (up to 15). The one state psi is shared
    // by every case.
    const unsigned n = 16;
    const std::vector<cd> psi = to_std(random_state(n, 77));
    const struct {
        std::vector<unsigned> targets;
    } cases[] = {{{3, 9, 12, 15}}, {{0, 7}}, {{1, 2, 14}}};
    // The current OpenMP thread count is saved and restored at the end, so the thread settings
    // made here do not leak into later tests.
    const int before = omp_get_max_threads();
    unsigned seed = 80;
    for (const auto& c : cases) {
        const Flat m = to_flat(random_unitary(Eigen::Index{1} << c.targets.size(), seed++));
        for (vkt::Level level : vkt::levels_here()) {
            omp_set_num_threads(1);
            const std::vector<cd> serial = vkt::applied(level, psi, n, c.targets, m);
            omp_set_num_threads(3);
            const std::vector<cd> parallel = vkt::applied(level, psi, n, c.targets, m);
            // operator== on vectors of complex compares every amplitude exactly. The result at 3
            // threads must equal the 1-thread result bit for bit, with no tolerance.
            EXPECT_TRUE(serial == parallel) << vector_kernels::level_name(level);
        }
    }
    omp_set_num_threads(before);
}

TEST(VectorKernels, LevelsCanBeLoweredButNotRaisedAboveTheCpu)
{
    const vkt::Level detected = vector_kernels::detected_level();
    // Lowering to Baseline is honoured.
    vector_kernels::set_level(vkt::Level::Baseline);
    EXPECT_EQ(vector_kernels::active_level(), vkt::Level::Baseline);
    // Asking for Avx512 leaves the active level at the detected one, whatever this CPU supports.
    // The active level ends this test at the detected level.
    vector_kernels::set_level(vkt::Level::Avx512);
    EXPECT_EQ(vector_kernels::active_level(), detected);
    // level_name returns a C string, so it is wrapped in std::string to compare by content.
    EXPECT_EQ(std::string(vector_kernels::level_name(vkt::Level::Avx2)), "avx2");
}

namespace vector_kernels_test {

// The results of one adjoint_steps call: bra and ket after all steps, and one real value per step.
struct AdjointRun {
    std::vector<cd> bra, ket;
    std::vector<double> values;
};

// Builds bra from seed and ket from seed + 1, so a dense run seeded the same way starts from
// identical states. It then concatenates each step's 2x2 generator and gate, four entries per
// step, into the flat buffers gs and us. Step j's matrices start at entry 4j. u must hold at least
// g.size() matrices.
AdjointRun adjoint_run(Level level, unsigned n, unsigned target, const std::vector<Flat>& g, const std::vector<Flat>& u,
                       unsigned seed)
{
    // values is sized to the number of generators; adjoint_steps writes one value per step into
    // it.
    AdjointRun run{to_std(random_state(n, seed)), to_std(random_state(n, seed + 1)), std::vector<double>(g.size())};
    Flat gs, us;
    for (size_t j = 0; j < g.size(); ++j) {
        gs.insert(gs.end(), g[j].begin(), g[j].end());
        us.insert(us.end(), u[j].begin(), u[j].end());
    }
    vector_kernels::adjoint_steps(level, run.bra.data(), run.ket.data(), n, target, gs.data(), us.data(),
                                  static_cast<unsigned>(g.size()), run.values.data());
    return run;
}

} // namespace vector_kernels_test

TEST(VectorKernels, AdjointStepsMatchDenseOverlapsAndProducts)
{
    // Generators of a Y then a Z rotation with their inverse gates, and a
    // non-Hermitian pair, on qubits inside and above the lanes.
    const std::vector<Flat> g = {{0.0, cd(0, -0.5), cd(0, 0.5), 0.0}, {cd(-0.5, 0), 0.0, 0.0, cd(0.5, 0)},
                                 to_flat(random_unitary(2, 3))};
    const std::vector<Flat> u = {ry(-0.7), rz(-1.3), to_flat(random_unitary(2, 4))};
    // For n = 3, target n - 1 is 2 again, so that configuration simply runs twice.
    for (unsigned n : {3u, 6u, 9u})
        for (unsigned target : {0u, 1u, 2u, n - 1}) {
            // The seeds 10 + n and 11 + n are exactly the seed and seed + 1 that adjoint_run
            // receives at 10 + n. The dense and kernel runs therefore share their starting bra and
            // ket.
            Eigen::VectorXcd bra = random_state(n, 10 + n), ket = random_state(n, 11 + n);
            std::vector<double> expected;
            for (size_t j = 0; j < g.size(); ++j) {
                // Value j is the real part of bra^dagger G_j ket, taken before step j's gate is
                // applied. It sees the states left by steps 0 to j - 1.
                expected.push_back((bra.adjoint() * expand(to_matrix(g[j]), {target}, {}, n) * ket)(0).real());
                const Eigen::MatrixXcd step = expand(to_matrix(u[j]), {target}, {}, n);
                // The same gate advances both bra and ket. The kernel's final bra and ket are
                // compared with these.
                bra = step * bra;
                ket = step * ket;
            }
            const vkt::AdjointRun baseline = vkt::adjoint_run(vkt::Level::Baseline, n, target, g, u, 10 + n);
            for (vkt::Level level : vkt::levels_here()) {
                const vkt::AdjointRun got = vkt::adjoint_run(level, n, target, g, u, 10 + n);
                const std::string where = "n " + std::to_string(n) + " target " + std::to_string(target) + " at " +
                                          vector_kernels::level_name(level);
                EXPECT_LT(max_distance(got.bra, bra), 1e-13) << where;
                EXPECT_LT(max_distance(got.ket, ket), 1e-13) << where;
                for (size_t j = 0; j < g.size(); ++j) {
                    EXPECT_NEAR(got.values[j], expected[j], 1e-13) << where << " step " << j;
                    // The values at each level must match the baseline more tightly than they
                    // match the dense reference.
                    EXPECT_NEAR(got.values[j], baseline.values[j], 1e-14) << where << " step " << j;
                }
            }
        }
}

TEST(VectorKernels, AdjointStepSumsDoNotDependOnTheNumberOfThreads)
{
    const std::vector<Flat> g = {{0.0, cd(0, -0.5), cd(0, 0.5), 0.0}};
    const std::vector<Flat> u = {ry(0.4)};
    const int before = omp_get_max_threads();
    const vkt::AdjointRun baseline = vkt::adjoint_run(vkt::Level::Baseline, 17, 9, g, u, 5);
    for (vkt::Level level : vkt::levels_here())
        for (unsigned target : {0u, 9u}) {
            omp_set_num_threads(1);
            const vkt::AdjointRun serial = vkt::adjoint_run(level, 17, target, g, u, 5);
            omp_set_num_threads(3);
            const vkt::AdjointRun parallel = vkt::adjoint_run(level, 17, target, g, u, 5);
            // EXPECT_EQ on vectors of double: the summed values must match exactly, not within a
            // tolerance.
            EXPECT_EQ(serial.values, parallel.values) << vector_kernels::level_name(level);
            EXPECT_TRUE(serial.bra == parallel.bra && serial.ket == parallel.ket);
            if (target == 9) {
                EXPECT_NEAR(serial.values[0], baseline.values[0], 1e-13) << "chunked sums agree with the baseline";
            }
        }
    omp_set_num_threads(before);
}

namespace vector_kernels_test {

/// One step of a window run: its qubit's place in the window, generator and undoing gate.
struct WindowStep {
    // Index into the window vector, not a qubit number. window[local] gives the qubit the step
    // acts on.
    unsigned local;
    Flat generator;
    Flat inverse;
};

// Like adjoint_run, but each step also carries its position in the window. The window's qubits go
// in as an array with a count. bra and ket are seeded from seed and seed + 1.
AdjointRun window_run(Level level, unsigned n, const std::vector<unsigned>& window, const std::vector<WindowStep>& steps,
                      unsigned seed)
{
    AdjointRun run{to_std(random_state(n, seed)), to_std(random_state(n, seed + 1)), std::vector<double>(steps.size())};
    Flat gs, us;
    std::vector<unsigned> local;
    for (const WindowStep& s : steps) {
        gs.insert(gs.end(), s.generator.begin(), s.generator.end());
        us.insert(us.end(), s.inverse.begin(), s.inverse.end());
        local.push_back(s.local);
    }
    vector_kernels::adjoint_window_steps(level, run.bra.data(), run.ket.data(), n, window.data(),
                                         static_cast<unsigned>(window.size()), local.data(), gs.data(), us.data(),
                                         static_cast<unsigned>(steps.size()), run.values.data());
    return run;
}

} // namespace vector_kernels_test

// Runs of steps on a few qubits in one pass: each value and both final states
// as the steps give them one after the other through dense matrices, at every
// level, for windows above the lanes, with a lane qubit (run step by step) and
// too wide for the register.
TEST(VectorKernels, AdjointWindowStepsMatchTheStepsOneAfterTheOther)
{
    const Flat y_generator = {0.0, cd(0, -0.5), cd(0, 0.5), 0.0};
    const Flat z_generator = {cd(0, -0.5), 0.0, 0.0, cd(0, 0.5)};
    struct Case {
        const char* what;
        unsigned n;
        std::vector<unsigned> window;
    };
    const Case cases[] = {
        {"two qubits above the lanes", 7, {3, 5}},
        {"three qubits above the lanes", 8, {2, 4, 7}},
        {"four qubits above the lanes", 9, {2, 3, 6, 8}},
        {"a lane qubit in the window", 7, {0, 4}},
        {"every qubit of a small register", 3, {0, 1, 2}},
        {"one qubit", 6, {4}},
    };
    unsigned seed = 200;
    for (const Case& c : cases) {
        // Steps on the window's qubits in an interleaved order: rotations (which
        // take the shaped forms) and general pairs, at most kMaxSteps.
        std::vector<vkt::WindowStep> steps;
        // Exactly kMaxSteps steps per case.
        for (unsigned j = 0; j < vector_kernels::kMaxSteps; ++j) {
            // The position is (3j + j/2) mod the window size. For a window of 2, steps 0 to 3 land
            // on 0, 1, 1, 0, so the qubits alternate irregularly.
            const auto local = static_cast<unsigned>((j * 3 + j / 2) % c.window.size());
            // Angles 0.3, 1.0, 1.7 and so on, so no two rotation steps share an angle.
            const double angle = 0.3 + 0.7 * j;
            // Every third step pairs the Y generator with ry(-angle), the next the Z generator
            // with rz(-angle). The rest take two independent random unitaries as generator and
            // inverse.
            switch (j % 3) {
            case 0: steps.push_back({local, y_generator, ry(-angle)}); break;
            case 1: steps.push_back({local, z_generator, rz(-angle)}); break;
            default:
                steps.push_back({local, to_flat(random_unitary(2, seed++)), to_flat(random_unitary(2, seed++))});
            }
        }
        Eigen::VectorXcd bra = random_state(c.n, seed), ket = random_state(c.n, seed + 1);
        std::vector<double> expected;
        for (const vkt::WindowStep& s : steps) {
            const size_t q = c.window[s.local];
            expected.push_back((bra.adjoint() * expand(to_matrix(s.generator), {q}, {}, c.n) * ket)(0).real());
            const Eigen::MatrixXcd undo = expand(to_matrix(s.inverse), {q}, {}, c.n);
            bra = undo * bra;
            ket = undo * ket;
        }
        for (vkt::Level level : vkt::levels_here()) {
            const vkt::AdjointRun got = vkt::window_run(level, c.n, c.window, steps, seed);
            const std::string where = std::string(c.what) + " at " + vector_kernels::level_name(level);
            EXPECT_LT(max_distance(got.bra, bra), 1e-13) << where;
            EXPECT_LT(max_distance(got.ket, ket), 1e-13) << where;
            for (size_t j = 0; j < steps.size(); ++j)
                EXPECT_NEAR(got.values[j], expected[j], 1e-13) << where << " step " << j;
        }
        // Moves past the two seeds used for bra and ket, so the next case's draws differ.
        seed += 2;
    }
}

TEST(VectorKernels, AdjointWindowSumsDoNotDependOnTheNumberOfThreads)
{
    // On 17 qubits, local positions 1, 0, 1 below act on qubits 9, 3 and 9.
    const std::vector<unsigned> window = {3, 9};
    const std::vector<vkt::WindowStep> steps = {{1, {0.0, cd(0, -0.5), cd(0, 0.5), 0.0}, ry(0.4)},
                                                {0, {cd(0, -0.5), 0.0, 0.0, cd(0, 0.5)}, rz(1.1)},
                                                {1, {cd(0, -0.5), 0.0, 0.0, cd(0, 0.5)}, rz(-0.2)}};
    const int before = omp_get_max_threads();
    for (vkt::Level level : vkt::levels_here()) {
        omp_set_num_threads(1);
        const vkt::AdjointRun serial = vkt::window_run(level, 17, window, steps, 5);
        omp_set_num_threads(3);
        const vkt::AdjointRun parallel = vkt::window_run(level, 17, window, steps, 5);
        EXPECT_EQ(serial.values, parallel.values) << vector_kernels::level_name(level);
        EXPECT_TRUE(serial.bra == parallel.bra && serial.ket == parallel.ket);
    }
    omp_set_num_threads(before);
}

// Blocks that only move amplitudes: a random permutation of the block's basis
// states, with or without phases, applied by the moving kernel as by the dense
// reference, for targets above and inside the lanes, on 1 and 3 threads.
TEST(VectorKernels, MonomialBlocksMatchTheirDenseMatrix)
{
    struct Case {
        const char* what;
        unsigned n;
        std::vector<unsigned> targets;
    };
    const Case cases[] = {
        {"one target above the lanes", 6, {3}},
        {"two targets above the lanes", 7, {2, 6}},
        {"five targets above the lanes", 9, {2, 3, 5, 7, 8}},
        {"qubit 0 among five", 8, {0, 2, 3, 4, 7}},
        {"both lane qubits", 6, {0, 1}},
        {"every qubit of a small register", 3, {0, 1, 2}},
    };
    // A fixed seed makes the permutations and shuffles repeatable from run to run.
    std::mt19937 rng(3);
    const int before = omp_get_max_threads();
    for (const Case& c : cases)
        for (bool phases : {false, true}) {
            // The block has d = 2^k basis states. For example, five targets give 32.
            const unsigned d = 1U << c.targets.size();
            std::vector<uint32_t> sources(d);
            for (uint32_t r = 0; r < d; ++r)
                sources[r] = r;
            // After the shuffle, sources is a random permutation of 0 to d - 1.
            std::shuffle(sources.begin(), sources.end(), rng);
            std::vector<cd> turns(d, 1.0);
            Eigen::MatrixXcd m = Eigen::MatrixXcd::Zero(d, d);
            // Row r holds turns[r] at column sources[r]. The block's new amplitude r is therefore
            // turns[r] times its old amplitude sources[r]. For example, sources[0] = 2 makes new
            // amplitude 0 equal turns[0] times old amplitude 2.
            for (unsigned r = 0; r < d; ++r) {
                // polar gives unit-modulus phases at angles 0.4 + r, distinct for every row.
                // Without phases every turn stays 1.0.
                if (phases)
                    turns[r] = std::polar(1.0, 0.4 + r);
                m(r, sources[r]) = turns[r];
            }
            const Eigen::VectorXcd psi = random_state(c.n, d + c.n);
            const std::vector<size_t> local(c.targets.begin(), c.targets.end());
            const Eigen::VectorXcd expected = expand(m, local, {}, c.n) * psi;
            for (vkt::Level level : vkt::levels_here())
                for (int threads : {1, 3}) {
                    omp_set_num_threads(threads);
                    std::vector<cd> state = to_std(psi);
                    // With phases false, nullptr goes in for the turns. The expected matrix then
                    // has all ones, so it is a pure permutation.
                    vector_kernels::apply_monomial(level, state.data(), c.n, c.targets.data(),
                                                   static_cast<unsigned>(c.targets.size()), sources.data(),
                                                   phases ? turns.data() : nullptr);
                    // The tolerance is 1e-15, tighter than for the dense kernels, since each
                    // amplitude is only moved and multiplied once.
                    EXPECT_LT(max_distance(state, expected), 1e-15)
                        << c.what << (phases ? " with phases" : "") << " at " << vector_kernels::level_name(level);
                }
        }
    // Restores the thread count that was in effect before this test.
    omp_set_num_threads(before);
}
