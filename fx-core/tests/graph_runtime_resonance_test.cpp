// The resonance suppressor inside a running graph: its history and storage,
// its shape, its parameter hand-off and frames that never allocate.
#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <fx_core/resonance/suppressor.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace graph_runtime_resonance_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::StudioNode;
using fx_core::StudioSpec;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using fx_core::testing::studio_at;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// One suppressor fed by the input, with its persistence at 0 ms. Every test here builds on this
// graph, so changing it affects the byte counts, the shape and the notch test together.
EffectGraphDocument suppressor_graph() {
    return graph_of({node(1, EffectKind::of(T::ResonanceSuppressor), {{0, 1.0}},
                          {{K::ResonancePersistenceMs, 0.0}})},
                    13);
}

TEST(RuntimeResonance, HistoryAndStorageAreTheAnalysers) {
    // N = 2048 at 48 kHz and at 96 kHz (decimated by 2), 256 at 8 kHz.
    struct Case {
        float rate;
        std::uint64_t bytes;
    };
    // 96 kHz halves to 48 kHz before the analysis, so both rates need the same bytes. At 8 kHz the
    // transform is eight times shorter and the storage shrinks nearly as much.
    const Case cases[] = {{48000.0F, 98064}, {96000.0F, 98064}, {8000.0F, 12240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto bytes = fx_core::history_bytes(suppressor_graph(), c.rate);
        ASSERT_TRUE(bytes.has_value()) << fx_core::debug_form(bytes.error());
        EXPECT_EQ(*bytes, c.bytes);
    }
    const auto spec = StudioSpec::of(EffectKind::of(T::ResonanceSuppressor), 48000.0F);
    ASSERT_TRUE(spec.has_value());
    // Checks which plan the spec carries, since the storage figure below is made up from that
    // plan's buffers and the processor object itself.
    ASSERT_TRUE(std::holds_alternative<fx_core::ResonancePlan>(spec->payload));
    // The analyser's nine buffers and the box.
    EXPECT_EQ(StudioNode::state_storage(*spec),
              (dsp_core::StorageSize{98064 + sizeof(fx_core::ResonanceSuppressor), 10}));
}

TEST(RuntimeResonance, TheBuildAllocatesExactlyThePlanAndRecordsTheShape) {
    // Built at 96 kHz so that the decimating layout is the one being counted.
    const auto built = fx_core::testing::build_counted(suppressor_graph(), 96000.0F);
    ASSERT_TRUE(built.runtime.has_value());
    // Equality catches both sides: an allocation the plan does not know of, and a planned one that
    // is never made.
    EXPECT_EQ(built.allocations, built.planned);
    const StudioNode& node = studio_at(*built.runtime, 1);
    EXPECT_EQ(node.kind(), fx_core::StudioKind::Resonance);
    // The shape records the graph's rate, 96000, and not the halved one. Runtimes at 48 and 96 kHz
    // therefore differ in shape although both use a 2048-point transform.
    EXPECT_EQ(node.state_shape(EffectKind::of(T::ResonanceSuppressor)),
              (fx_core::StudioStateShape{20, 0, 96000.0F, {}, {}}));
    EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(built.runtime->nodes()[1]));
    EXPECT_EQ(node.resonance_suppressor().analyzer().fft_size(), 2048U);
}

TEST(RuntimeResonance, ParametersReachTheSuppressor) {
    auto runtime = runtime_of(suppressor_graph());
    // A reference into the running node, so the settings read below are those after the latest
    // processed frame.
    const auto& suppressor = studio_at(runtime, 1).resonance_suppressor();
    EXPECT_EQ(suppressor.settings().high_hz, 5800.0);
    // The detection range is limited to 0.42 x rate by its physical domain
    // and by the suppressor.
    (void)runtime.set_parameter_target(1, K::ResonanceHighHz, 12500.0);
    (void)runtime.set_parameter_target(1, K::Q, 20.0);
    // Half a second at 48 kHz lets the glides come to rest, within the small tolerances below. The
    // limit there is 0.42 x 48000 = 20160 Hz, so 12500 passes unchanged.
    for (int n = 0; n < 24000; ++n) {
        (void)runtime.process_frame(0.0F, 0.0F);
    }
    EXPECT_NEAR(suppressor.settings().high_hz, 12500.0, 1e-3);
    EXPECT_NEAR(suppressor.settings().q, 20.0, 1e-6);
    // A resonance through the graph is notched.
    for (int n = 0; n < 12000; ++n) {
        // 3 kHz has a period of 16 frames at 48 kHz and lies below the raised upper limit. The
        // 12000 frames are a quarter of a second, or 750 periods, for the detector to settle on
        // it.
        const auto x =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 3000.0 * n / 48000.0));
        (void)runtime.process_frame(x, x);
    }
    EXPECT_GT(suppressor.notch(0).depth, 0.5);
    EXPECT_FALSE(runtime.is_silent());
}

TEST(RuntimeResonance, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(suppressor_graph());
    // The targets are changed inside the counted run, so the control path falls under the same
    // zero-allocation rule as the frames.
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::RangeDb, 18.0);
        (void)r.set_parameter_target(1, K::ResonanceLowHz, 300.0);
        (void)r.set_parameter_target(1, K::ResonanceDifference, 1.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    // Holds only if the run leaves no history in the suppressor, so the clearing is checked along
    // with the count.
    EXPECT_TRUE(runtime.is_silent());
}

} // namespace
} // namespace graph_runtime_resonance_test
