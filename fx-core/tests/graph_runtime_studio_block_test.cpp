// Block processing of the studio kinds: a studio node picks its kind's
// processor once a piece, and still gives the bits of frame by frame while
// every one of its parameters glides, while glides end inside a piece and
// when the tempo changes between blocks that cut pieces anywhere.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/studio/studio_kind.hpp>
#include <fx_core/graph/studio/studio_node.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {
namespace graph_runtime_studio_block_test {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::StereoFrame;
using fx_core::StereoSample;
using fx_core::testing::expect_blocks_give_frame_bits;
using fx_core::testing::node;
using fx_core::testing::runtime_of;

constexpr std::size_t piece = EffectGraphRuntime::block_piece_frames;

// Every effect kind that runs as a studio node, with its structural setting.
std::vector<EffectKind> studio_kinds() {
    std::vector<EffectKind> kinds;
    for (std::size_t tag = 1; tag < fx_core::effect_kind_count; ++tag) {
        const EffectKind kind =
            fx_core::testing::kind_with_setting(static_cast<EffectKindTag>(tag));
        if (fx_core::studio_mapping(kind).has_value()) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

EffectGraphDocument graph_of(const EffectKind& kind) {
    return fx_core::testing::graph_of({node(1, kind, {{0, 1.0}})},
                                      node(1, kind, {{0, 1.0}}).minimum_schema());
}

// A tone that sweeps and swells, loud and quiet stretches, and a silent end.
std::vector<StereoFrame> swept_tone(std::size_t frames) {
    std::vector<StereoFrame> signal(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto t = static_cast<double>(n);
        const double level = (n / 900) % 2 == 0 ? 0.8 : 0.1;
        signal[n] = {static_cast<float>(level * std::sin(0.02 * t + 3e-6 * t * t)),
                     static_cast<float>(level * std::sin(0.031 * t + 1.0))};
    }
    std::fill(signal.begin() + static_cast<std::ptrdiff_t>(frames * 7 / 8), signal.end(),
              StereoFrame{});
    return signal;
}

std::uint64_t bits(StereoSample sample) {
    return std::bit_cast<std::uint64_t>(sample.left) ^
           std::rotl(std::bit_cast<std::uint64_t>(sample.right), 1);
}

// Whether `x` is a binary32 value (a NaN counts as one). The rounding goes
// through a volatile, so that no optimiser can fold it into `x` itself.
bool is_binary32(double x) {
    const volatile float rounded = static_cast<float>(x);
    return std::isnan(x) || std::bit_cast<std::uint64_t>(static_cast<double>(rounded)) ==
                                std::bit_cast<std::uint64_t>(x);
}

// Every parameter of node 1 aimed at the point `fraction` of the way through
// its range (integer ones land on whole numbers as the runtime maps them).
void aim_every_parameter(EffectGraphRuntime& runtime, double fraction) {
    const std::vector<fx_core::EffectParameterDescriptor> descriptors =
        runtime.nodes()[1].kind.parameter_descriptors();
    for (const auto& descriptor : descriptors) {
        const double value =
            descriptor.minimum + (descriptor.maximum - descriptor.minimum) * fraction;
        (void)runtime.set_parameter_target(1, descriptor.key, value);
    }
}

// What reaches both runtimes between blocks, at frames off the piece grid.
enum class Change { AimLow, AimHigh, Tempo, BackToDefaults };

struct Event {
    std::size_t frame;
    Change what;
};

constexpr Event events[] = {{301, Change::AimLow},
                            {999, Change::Tempo},
                            {1777, Change::AimHigh},
                            {3011, Change::BackToDefaults}};

void apply(EffectGraphRuntime& runtime, Change what) {
    switch (what) {
    case Change::AimLow:
        aim_every_parameter(runtime, 0.3);
        return;
    case Change::AimHigh:
        aim_every_parameter(runtime, 0.8);
        return;
    case Change::Tempo:
        runtime.set_tempo(143.0);
        return;
    case Change::BackToDefaults:
        for (const auto& descriptor : runtime.nodes()[1].kind.parameter_descriptors()) {
            (void)runtime.set_parameter_target(1, descriptor.key, descriptor.default_value);
        }
        return;
    }
}

// Blocks that end inside pieces, run whole pieces and run past them.
constexpr std::size_t block_lengths[] = {37, piece, 5, 2 * piece + 1, 1, piece - 3};

TEST(StudioBlocks, GiveTheBitsOfFrameByFrameWhileEveryParameterMoves) {
    const std::vector<StereoFrame> signal = swept_tone(4800);
    const std::vector<EffectKind> kinds = studio_kinds();
    ASSERT_FALSE(kinds.empty());
    for (const EffectKind& kind : kinds) {
        SCOPED_TRACE(std::string(fx_core::kind_name(kind.tag())));
        const EffectGraphDocument document = graph_of(kind);
        auto by_frame = runtime_of(document);
        auto by_block = runtime_of(document);
        bool rested_between = false;
        ASSERT_NO_FATAL_FAILURE(expect_blocks_give_frame_bits(
            by_frame, by_block, std::span<const StereoFrame>(signal),
            std::span<const Event>(events), std::span(block_lengths),
            [](EffectGraphRuntime& runtime, Change what) { apply(runtime, what); },
            [&](const EffectGraphRuntime& runtime) {
                rested_between = rested_between || runtime.nodes()[1].parameters_at_rest;
            }));
        EXPECT_TRUE(rested_between) << "the glides end, and the node then runs unstepped";
        const auto& frame_parameters = by_frame.nodes()[1].parameters;
        const auto& block_parameters = by_block.nodes()[1].parameters;
        ASSERT_EQ(frame_parameters.size(), block_parameters.size());
        for (std::size_t p = 0; p < frame_parameters.size(); ++p) {
            EXPECT_EQ(frame_parameters[p].smoother, block_parameters[p].smoother)
                << "parameter " << p;
        }
    }
}

// A studio node of `kind` at 48 kHz with its defaults, and its parameter
// records, each heading for the point 0.6 of the way through its range.
struct StudioUnderTest {
    fx_core::StudioNode studio;
    std::vector<fx_core::SmoothedParameter> records;
};

StudioUnderTest studio_of(const EffectKind& kind) {
    std::vector<double> values;
    std::vector<fx_core::SmoothedParameter> records;
    for (const auto& descriptor : kind.parameter_descriptors()) {
        const auto physical = descriptor.for_sample_rate(48000.0F);
        EXPECT_TRUE(physical.has_value());
        values.push_back(physical->default_value);
        records.push_back(
            fx_core::SmoothedParameter::bound(*physical, physical->default_value, 48000.0F));
        const auto aimed =
            physical->map_value(physical->minimum + (physical->maximum - physical->minimum) * 0.6);
        EXPECT_TRUE(aimed.has_value());
        (void)records.back().smoother.set_target(*aimed);
    }
    const auto spec = fx_core::StudioSpec::of(kind, 48000.0F);
    EXPECT_TRUE(spec.has_value());
    return {fx_core::StudioNode(*spec, values), std::move(records)};
}

// The node's own piece entries, called directly: stepped, each frame's
// parameter step comes before its processing, as set_parameters then
// process_frame give it; unstepped, the records are left as they are. Both
// hand on binary32 values, the processors' frames, over the loud and quiet
// stretches (where the dynamics kinds change the gain) and the silent end.
TEST(StudioBlocks, APieceIsSetParametersAndProcessFrameInTurn) {
    const std::vector<StereoFrame> signal = swept_tone(30 * piece);
    const std::span<const StereoFrame> in(signal);
    for (const EffectKind& kind : studio_kinds()) {
        SCOPED_TRACE(std::string(fx_core::kind_name(kind.tag())));
        StudioUnderTest by_piece = studio_of(kind);
        StudioUnderTest by_frame = studio_of(kind);
        std::vector<StereoSample> out(signal.size());
        by_piece.studio.process_piece(in.first(piece), std::span(out).first(piece), 120.0,
                                      by_piece.records);
        const std::vector<fx_core::SmoothedParameter> after_steps = by_piece.records;
        by_piece.studio.process_piece(in.subspan(piece), std::span(out).subspan(piece), 87.0);
        for (std::size_t n = 0; n < signal.size(); ++n) {
            if (n < piece) {
                by_frame.studio.set_parameters(by_frame.records);
            }
            const StereoSample frame =
                by_frame.studio.process_frame(signal[n], n < piece ? 120.0 : 87.0);
            ASSERT_EQ(bits(out[n]), bits(frame)) << "frame " << n;
            ASSERT_TRUE(is_binary32(frame.left) && is_binary32(frame.right)) << "frame " << n;
        }
        for (std::size_t p = 0; p < by_piece.records.size(); ++p) {
            EXPECT_EQ(by_piece.records[p].smoother, by_frame.records[p].smoother)
                << "parameter " << p;
            EXPECT_EQ(by_piece.records[p].smoother, after_steps[p].smoother) << "parameter " << p;
        }
    }
}

TEST(StudioBlocksDeathTest, APieceWithoutAnOutputForEveryInputIsAFault) {
    StudioUnderTest node = studio_of(EffectKind::of(EffectKindTag::StereoChorus));
    const std::vector<StereoFrame> in(4);
    std::vector<StereoSample> out(3);
    EXPECT_DEATH(node.studio.process_piece(in, out, 120.0),
                 "a studio piece has an output for every input");
}

} // namespace graph_runtime_studio_block_test
} // namespace
