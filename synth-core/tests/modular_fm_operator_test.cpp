// The FM operator nodes of both arithmetics and both phase-source laws:
// the frequency clamp and the 440 Hz of a frequency that is not finite,
// restarts, checkpoint copies, storage costs and the pairing faults.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/sources/fm64.hpp>
#include <synth_core/synth/modular/nodes/sources/source.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/phase_reconstruction/tables.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace modular_fm_operator_test {

namespace m = synth_core::modular;
namespace pr = synth_core::phase_reconstruction;
using Law = m::PhaseSourceLaw;

// Every node here runs at this rate, so the 0.45 clamp lies at 21600 Hz and a frequency of 480 Hz
// moves the phase by 0.01 of a cycle per sample.
constexpr float rate = 48000.0f;
// "Frequency ratio" 1, "Transpose" 0, "Fine tune" 0, "Level" 1, "Phase
// modulation index" 1, "Note start phase" 0, "Restart phase on note" 0.
constexpr std::array<float, 7> defaults{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
// The same control values in binary64. The native node's process takes either array, and the first
// test calls it with both.
constexpr std::array<double, 7> wide_defaults{1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0};

// The tables are built once, on the first call, and each returned handle shares them. Nodes are
// given the address of a handle, so a test keeps it in a local declared before the nodes that use
// it.
[[nodiscard]] pr::PhaseTablesHandle tables() {
    static const auto shared = std::make_shared<const pr::PhaseReconstructionTables>(
        pr::PhaseReconstructionTables::build());
    return pr::PhaseTablesHandle(shared);
}

TEST(FmOperator, FrequencyIsClampedAndNaNPlays440HzInEveryForm) {
    struct Case {
        std::string name;
        float base;
        double expected; // Hz
    };
    // The two kinds of bad input part ways here: a finite frequency beyond the limit is held at
    // 21600 Hz with its sign kept, while NaN and infinity fall to 440 Hz. Infinity is therefore
    // not treated as a very large frequency.
    const Case cases[] = {
        {"half the rate is clamped to 0.45 of it", 24000.0f, 21600.0},
        {"below minus the limit too", -30000.0f, -21600.0},
        {"NaN plays 440 Hz", std::numeric_limits<float>::quiet_NaN(), 440.0},
        {"an infinite frequency plays 440 Hz", std::numeric_limits<float>::infinity(), 440.0},
    };
    const pr::PhaseTablesHandle handle = tables();
    for (const Case& c : cases) {
        for (const Law law : {Law::LegacyPoint, Law::Reconstructed20}) {
            SCOPED_TRACE(c.name + (law == Law::LegacyPoint ? " point" : " reconstructed"));
            // One step from phase 0 moves by frequency over rate, so 21600 Hz gives 0.45 of a
            // cycle and 440 Hz about 0.00917. The negative case gives -0.45, which has to be
            // wrapped before it can be compared with a node's phase.
            const double expected = pr::wrap_phase(c.expected / 48000.0);
            const std::array<float, 4> inputs{c.base, 0.0f, 0.0f, 0.0f};
            m::SourceNode narrow(law, &handle, 0.0, rate);
            const float sample = narrow.process(inputs, defaults, rate);
            EXPECT_TRUE(std::isfinite(sample));
            // The phase read after a single process call is the one the next sample will use, so
            // it shows the frequency that was really played without having to judge the sample
            // itself.
            EXPECT_DOUBLE_EQ(narrow.phase(), expected);
            const std::array<double, 4> wide_inputs{static_cast<double>(c.base), 0.0, 0.0, 0.0};
            m::NativeFmNode wide(law, &handle, 0.0, rate);
            // The reconstructor keeps its own binary32 limit, 0.45f × the
            // rate, below the operator's binary64 one.
            const double within = law == Law::Reconstructed20 ? 2e-8 : 0.0;
            (void)wide.process(wide_inputs, wide_defaults);
            // 0.45f is about 1.2e-8 below 0.45, so a clamped reconstructed step may miss by that
            // much and still pass under 2e-8. For the point law the tolerance is zero and the
            // phases must be equal.
            EXPECT_NEAR(wide.phase(), expected, within);
            // Binary64 inputs with binary32 controls must end at the same phase, since the type of
            // the controls has no say in the clamp.
            m::NativeFmNode narrow_controls(law, &handle, 0.0, rate);
            (void)narrow_controls.process(wide_inputs, defaults);
            EXPECT_NEAR(narrow_controls.phase(), expected, within);
        }
    }
}

TEST(FmOperator, PointSamplesTheSineAtTheStartOfTheSampleWithItsModulation) {
    // The point law accepts a null table handle; the death test below shows that Reconstructed20
    // does not.
    m::SourceNode narrow(Law::LegacyPoint, nullptr, 0.25, rate);
    m::NativeFmNode wide(Law::LegacyPoint, nullptr, 0.25, rate);
    std::array<float, 7> controls = defaults;
    controls[3] = 0.5f; // level
    controls[4] = 2.0f; // index
    std::array<double, 7> wide_controls = wide_defaults;
    wide_controls[3] = 0.5;
    wide_controls[4] = 2.0;
    const std::array<float, 4> inputs{480.0f, 0.0f, 0.0f, 0.1f};
    const std::array<double, 4> wide_inputs{480.0, 0.0, 0.0, 0.1};
    for (int n = 0; n < 3; ++n) {
        // The sample is taken before the phase advances, so n = 0 reads 0.25 itself: 0.5 × sin(π/2
        // + 0.2), about 0.490. Advancing first would read 0.26 instead.
        const double phase = 0.25 + 0.01 * n;
        // Modulation is input times index and is added in radians, not in cycles. The input is
        // widened from 0.1f because that is the value the binary32 node receives.
        const double modulation = 2.0 * static_cast<double>(0.1f);
        EXPECT_NEAR(narrow.process(inputs, controls, rate),
                    0.5 * std::sin(modulation + 2.0 * std::numbers::pi * phase), 1e-6);
        EXPECT_NEAR(wide.process(wide_inputs, wide_controls),
                    0.5 * std::sin(2.0 * std::numbers::pi * phase + 0.2), 1e-12);
    }
}

TEST(FmOperator, AReconstructedRestartPlaysAsANewOperatorAtThatPhase) {
    const pr::PhaseTablesHandle handle = tables();
    const std::array<float, 4> inputs{523.25f, 0.0f, 0.0f, 0.0f};
    const std::array<double, 4> wide_inputs{523.25, 0.0, 0.0, 0.0};
    m::SourceNode narrow(Law::Reconstructed20, &handle, 0.0, rate);
    m::NativeFmNode wide(Law::Reconstructed20, &handle, 0.0, rate);
    // Moving modulation fills the reconstruction history with samples unlike those that follow, so
    // anything left over after the restart would show in the output.
    for (int n = 0; n < 500; ++n) {
        std::array<float, 4> moving = inputs;
        moving[3] = std::sin(0.01f * static_cast<float>(n));
        (void)narrow.process(moving, defaults, rate);
        (void)wide.process(std::array<double, 4>{523.25, 0.0, 0.0, moving[3]}, wide_defaults);
    }
    // -0.75 wraps to 0.25, the phase at which the fresh operators are built.
    narrow.set_phase(-0.75);
    wide.set_phase(-0.75);
    m::SourceNode fresh(Law::Reconstructed20, &handle, 0.25, rate);
    m::NativeFmNode wide_fresh(Law::Reconstructed20, &handle, 0.25, rate);
    for (int n = 0; n < 200; ++n) {
        // Equality is exact because a restart must leave no trace of the earlier 500 samples. Both
        // nodes are called once per pass, which keeps them in step.
        EXPECT_EQ(narrow.process(inputs, defaults, rate), fresh.process(inputs, defaults, rate))
            << n;
        EXPECT_EQ(wide.process(wide_inputs, wide_defaults),
                  wide_fresh.process(wide_inputs, wide_defaults))
            << n;
    }
}

TEST(FmOperator, ACopiedTwinRendersTheSameFromThere) {
    const pr::PhaseTablesHandle handle = tables();
    const std::array<float, 4> inputs{311.0f, 0.0f, 0.0f, 0.3f};
    const std::array<double, 4> wide_inputs{311.0, 0.0, 0.0, 0.3};
    for (const Law law : {Law::LegacyPoint, Law::Reconstructed20}) {
        m::SourceNode narrow(law, &handle, 0.0, rate);
        m::NativeFmNode wide(law, &handle, 0.0, rate);
        for (int n = 0; n < 97; ++n) {
            (void)narrow.process(inputs, defaults, rate);
            (void)wide.process(wide_inputs, wide_defaults);
        }
        // The twins start at 0.5 rather than 0, so they can only match if copy_from replaces their
        // phase along with the rest of the state.
        m::SourceNode narrow_twin(law, &handle, 0.5, rate);
        m::NativeFmNode wide_twin(law, &handle, 0.5, rate);
        narrow_twin.copy_from(narrow);
        wide_twin.copy_from(wide);
        for (int n = 0; n < 100; ++n) {
            // The original keeps running beside its twin, so state shared between the two would be
            // advanced twice and break the match.
            EXPECT_EQ(narrow_twin.process(inputs, defaults, rate),
                      narrow.process(inputs, defaults, rate));
            EXPECT_EQ(wide_twin.process(wide_inputs, wide_defaults),
                      wide.process(wide_inputs, wide_defaults));
        }
    }
    m::SourceNode point(Law::LegacyPoint, nullptr, 0.0, rate);
    m::SourceNode reconstructed(Law::Reconstructed20, &handle, 0.0, rate);
    // A copy needs the same law on both sides; a mismatch ends the process. EXPECT_DEATH runs the
    // statement in a child process, so the test itself carries on.
    EXPECT_DEATH(point.copy_from(reconstructed),
                 "internal error: entered unreachable code: checkpoint construction law");
}

TEST(FmOperatorDeathTest, PairingsTheCompilerRefusesAndMissingPlansAreProgramFaults) {
    const pr::PhaseTablesHandle handle = tables();
    // The handle is valid here, which leaves the law as the only reason to die. The last two
    // checks turn this round, with a law that is granted and a null handle.
    EXPECT_DEATH((void)m::SourceNode(Law::Moment20, &handle, 0.0, rate),
                 "internal error: entered unreachable code: compiler restricts Moment20 to "
                 "wavetables");
    EXPECT_DEATH((void)m::NativeFmNode(Law::Moment20, &handle, 0.0, rate),
                 "internal error: entered unreachable code: native FM does not grant Moment20");
    EXPECT_DEATH((void)m::SourceNode(Law::Reconstructed20, nullptr, 0.0, rate),
                 "prepared reconstructed phase source plan");
    EXPECT_DEATH((void)m::NativeFmNode(Law::Reconstructed20, nullptr, 0.0, rate),
                 "prepared native FM reconstruction plan");
}

TEST(FmOperatorStorage, CostsItsStateByArithmeticAndLaw) {
    using m::StorageKind;
    using m::StorageSize;
    constexpr std::size_t buffer = sizeof(pr::DecimatorState);
    struct Case {
        std::string name;
        StorageKind kind;
        Law law;
        // An empty optional means the pairing is refused, whereas StorageSize{} means it is
        // accepted and costs nothing beyond the node's inline place.
        std::optional<StorageSize> cost;
    };
    // In the non-empty costs the first number is a sum of sizes and the second equals the count of
    // parts summed: 3 for the native node, its reconstructor and the decimator state.
    const Case cases[] = {
        {"a point binary32 operator is inline", StorageKind::PhaseSource, Law::LegacyPoint,
         StorageSize{}},
        {"a reconstructed binary32 operator", StorageKind::PhaseSource, Law::Reconstructed20,
         StorageSize{sizeof(m::SourceNode::Reconstruction) + buffer, 2}},
        {"a moment binary32 operator is refused", StorageKind::PhaseSource, Law::Moment20,
         std::nullopt},
        {"a point native operator is boxed", StorageKind::NativeFm, Law::LegacyPoint,
         StorageSize{sizeof(m::NativeFmNode), 1}},
        {"a reconstructed native operator", StorageKind::NativeFm, Law::Reconstructed20,
         StorageSize{sizeof(m::NativeFmNode) + sizeof(pr::PhaseReconstructor) + buffer, 3}},
        {"a moment native operator is refused", StorageKind::NativeFm, Law::Moment20, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m::state_cost(c.kind, c.law, m::NodeKindTag::FmOperator), c.cost) << c.name;
    }
    // A binary64 graph's operator of binary64 arithmetic plans the native
    // state.
    const m::CompiledNode native = modular_test_support::compiled_node(
        {m::ModularNodeKind::FmOperator{}}, [](m::ModularPatch& patch) {
            modular_test_support::binary64_graph(patch);
            // The numerics are set on the last node of the patch, which the test takes to be the
            // operator being compiled.
            patch.nodes.back().fm_numerics = m::NodeNumerics::Binary64;
        });
    EXPECT_EQ(native.storage_kind, StorageKind::NativeFm);
    EXPECT_TRUE(m::NodeStorageRow::plan(native, false, rate).has_value());
}

} // namespace modular_fm_operator_test
} // namespace
