// Every effect kind prepares, builds with exactly the storage its
// preparation planned, and runs a second of noise, with a parameter change,
// a silence test and a reset, without allocating.
#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"
#include "white_noise.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace graph_every_kind_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::testing::graph_of;
using fx_core::testing::kind_with_setting;
using fx_core::testing::node;

// The schema that holds every kind.
constexpr std::uint32_t every_kind_schema = 18;

EffectGraphDocument graph_with(std::size_t tag) {
    if (tag == 0) {
        return EffectGraphDocument{every_kind_schema, {fx_core::testing::input_node(0)}, 0};
    }
    return graph_of({node(1, kind_with_setting(static_cast<EffectKindTag>(tag)), {{0, 1.0}})},
                    every_kind_schema);
}

class EveryKind : public ::testing::TestWithParam<float> {};

TEST_P(EveryKind, PreparesBuildsAndRunsNoiseWithoutAllocating) {
    const float rate = GetParam();
    const auto frames = static_cast<int>(rate);
    for (std::size_t tag = 0; tag < fx_core::effect_kind_count; ++tag) {
        SCOPED_TRACE(fx_core::kind_name(static_cast<EffectKindTag>(tag)));
        auto built = fx_core::testing::build_counted(graph_with(tag), rate);
        ASSERT_TRUE(built.runtime.has_value());
        EXPECT_EQ(built.allocations, built.planned);
        fx_core::EffectGraphRuntime& runtime = *built.runtime;
        // The node's first parameter moved halfway through (a node without
        // one reports that nothing was applied).
        const auto descriptors =
            kind_with_setting(static_cast<EffectKindTag>(tag)).parameter_descriptors();
        fx_core::testing::WhiteNoise noise(0x9E3779B97F4A7C15ULL + tag);
        bool finite = true;
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (int n = 0; n < frames; ++n) {
                if (n == frames / 2 && !descriptors.empty()) {
                    const auto& first = descriptors.front();
                    (void)runtime.set_parameter_target(1, first.key,
                                                       0.5 * (first.minimum + first.maximum));
                }
                const float x = 0.5F * noise.next();
                const auto out = runtime.process_frame(x, -0.5F * x);
                finite = finite && std::isfinite(out.left) && std::isfinite(out.right);
            }
            (void)runtime.is_silent();
            runtime.reset();
        });
        EXPECT_EQ(allocations, 0U);
        EXPECT_TRUE(finite);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryKind, ::testing::Values(44100.0F, 48000.0F, 96000.0F));

} // namespace
} // namespace graph_every_kind_test
