// Block processing of effect graph runtimes: a block gives the bits frame
// processing gives, for every kind and for graphs whose nodes feed each
// other through weighted and aligned connections, in pieces of any length,
// with live control between blocks, and without allocating.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {
namespace graph_runtime_block_test {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::EffectNodeDocument;
using fx_core::StereoFrame;
using fx_core::testing::expect_blocks_give_frame_bits;
using fx_core::testing::gain_node;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;

constexpr std::size_t piece = EffectGraphRuntime::block_piece_frames;

// An input (id 0) and `nodes`; the last node is the output, the schema the
// newest node's.
EffectGraphDocument graph_with(std::vector<EffectNodeDocument> nodes) {
    nodes.insert(nodes.begin(), fx_core::testing::input_node(0));
    std::uint32_t schema = 1;
    for (const EffectNodeDocument& n : nodes) {
        schema = std::max(schema, n.minimum_schema());
    }
    const std::uint32_t output = nodes.back().id;
    return {schema, std::move(nodes), output};
}

// A signal that makes every kind work: a swept tone with bursts, a stretch
// past the signal bound, one frame that is not a number and a silent tail.
std::vector<StereoFrame> test_signal(std::size_t frames) {
    std::vector<StereoFrame> signal(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto t = static_cast<double>(n);
        const double burst = (n / 700) % 2 == 0 ? 0.9 : 0.05;
        signal[n] = {static_cast<float>(burst * std::sin(0.01 * t + 2e-6 * t * t)),
                     static_cast<float>(burst * std::cos(0.013 * t))};
    }
    for (std::size_t n = 1500; n < 1510 && n < frames; ++n) {
        signal[n] = {3e6F, -5e6F};
    }
    if (frames > 1600) {
        signal[1600] = {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()};
    }
    std::fill(signal.begin() + static_cast<std::ptrdiff_t>(frames * 3 / 4), signal.end(),
              StereoFrame{});
    return signal;
}

// Block lengths that cross the piece boundary every way, and empty blocks.
constexpr std::size_t block_lengths[] = {1, piece - 1, 0, piece, piece + 1, 3 * piece + 5, 0, 17};

struct Graph {
    std::string name;
    EffectGraphDocument document;
    // The node and key live control moves between blocks, where it has one.
    std::uint32_t control_node = 1;
    K control_key = K::Mix;
    double control_value = 0.25;
};

// The key live control moves on node 1: its mix where it has one, else its
// first parameter that glides, else its first.
K gliding_key(const EffectGraphDocument& document) {
    const auto runtime = runtime_of(document);
    const auto& parameters = runtime.nodes()[1].parameters;
    if (parameters.empty()) {
        return K::Mix;
    }
    for (const auto& p : parameters) {
        if (p.descriptor.key == K::Mix) {
            return K::Mix;
        }
    }
    for (const auto& p : parameters) {
        if (p.smoothing_ms > 0.0) {
            return p.descriptor.key;
        }
    }
    return parameters.front().descriptor.key;
}

std::vector<Graph> graphs() {
    std::vector<Graph> list;
    for (std::size_t tag = 1; tag < fx_core::effect_kind_count; ++tag) {
        const auto kind = fx_core::testing::kind_with_setting(static_cast<EffectKindTag>(tag));
        Graph graph{std::string(fx_core::kind_name(kind.tag())),
                    graph_with({node(1, kind, {{0, 1.0}})})};
        graph.control_key = gliding_key(graph.document);
        list.push_back(std::move(graph));
    }
    list.push_back({"a latent branch beside a dry one, the dry side aligned",
                    graph_with({node(1, EffectKind::of(EffectKindTag::HarmonicDrive), {{0, 1.0}}),
                                mixer_node(2, {{1, 0.5}, {0, -0.75}})}),
                    2, K::Level, 0.5});
    list.push_back({"a chain of gain, reverb and mixer",
                    graph_with({gain_node(1, {{0, 2.0}}, {{K::Pan, -0.5}}),
                                node(2, EffectKind::of(EffectKindTag::Reverb), {{1, 1.0}}),
                                mixer_node(3, {{2, 1.0}, {1, 0.5}, {2, -0.25}})}),
                    1, K::Pan, 0.75});
    return list;
}

std::uint64_t bits(StereoFrame frame) {
    return fx_core::testing::frame_bits(frame);
}

// What happens to both runtimes between blocks, at a given frame.
enum class Between { Control, SecondControl, SameTarget, Tempo, Reset };

struct Event {
    std::size_t frame;
    Between what;
};

// Changes that land at frames off the piece grid, while every parameter has
// long been at rest, while one still glides, and with the target it already
// has; a tempo change and a reset, which leave the parameters as they are.
constexpr Event events[] = {{1333, Between::Control},    {1401, Between::SecondControl},
                            {2000, Between::SameTarget}, {2222, Between::Tempo},
                            {2601, Between::Reset},      {2650, Between::Control}};

void apply(EffectGraphRuntime& runtime, const Graph& graph, Between what) {
    switch (what) {
    case Between::Control:
        (void)runtime.set_parameter_target(graph.control_node, graph.control_key,
                                           graph.control_value);
        return;
    case Between::SecondControl:
        (void)runtime.set_parameter_target(graph.control_node, graph.control_key,
                                           1.0 - graph.control_value);
        return;
    case Between::SameTarget: {
        const auto& parameters = runtime.nodes()[graph.control_node].parameters;
        const auto found = std::ranges::find_if(
            parameters, [&](const auto& p) { return p.descriptor.key == graph.control_key; });
        if (found != parameters.end()) {
            (void)runtime.set_parameter_target(graph.control_node, graph.control_key,
                                               found->smoother.target());
        }
        return;
    }
    case Between::Tempo:
        runtime.set_tempo(97.0);
        return;
    case Between::Reset:
        runtime.reset();
        return;
    }
}

TEST(RuntimeBlocks, GiveTheBitsOfFrameByFrame) {
    const std::vector<StereoFrame> signal = test_signal(4000);
    for (const Graph& graph : graphs()) {
        SCOPED_TRACE(graph.name);
        auto by_frame = runtime_of(graph.document);
        auto by_block = runtime_of(graph.document);
        // Live control, tempo and reset between blocks reach both alike.
        ASSERT_NO_FATAL_FAILURE(expect_blocks_give_frame_bits(
            by_frame, by_block, std::span<const StereoFrame>(signal),
            std::span<const Event>(events), std::span(block_lengths),
            [&](EffectGraphRuntime& runtime, Between what) { apply(runtime, graph, what); },
            [](const EffectGraphRuntime&) {}));
        // The runtime is left as frame processing leaves it.
        ASSERT_EQ(by_block.outputs().size(), by_frame.outputs().size());
        for (std::size_t i = 0; i < by_frame.outputs().size(); ++i) {
            EXPECT_EQ(bits(by_block.outputs()[i]), bits(by_frame.outputs()[i])) << "node " << i;
            const auto& frame_parameters = by_frame.nodes()[i].parameters;
            const auto& block_parameters = by_block.nodes()[i].parameters;
            ASSERT_EQ(frame_parameters.size(), block_parameters.size());
            for (std::size_t p = 0; p < frame_parameters.size(); ++p) {
                EXPECT_EQ(frame_parameters[p].smoother, block_parameters[p].smoother)
                    << "node " << i << " parameter " << p;
            }
        }
        EXPECT_EQ(by_block.is_silent(), by_frame.is_silent());
        const StereoFrame next = by_frame.process_frame(0.5F, -0.5F);
        std::array<StereoFrame, 1> one{{{0.5F, -0.5F}}};
        by_block.process_block(one);
        EXPECT_EQ(bits(one[0]), bits(next));
    }
}

// A block runs a node without its parameter steps only once they rest, and
// every change of a target, a reset or an exchange of states ends that;
// through all of it, from the glide into the rest and back, the block gives
// the bits of frame by frame.
TEST(RuntimeBlocks, RunANodeUnsteppedOnlyWhileItsParametersRest) {
    const EffectGraphDocument document =
        graph_with({node(1, EffectKind::of(EffectKindTag::Reverb), {{0, 1.0}})});
    auto runtime = runtime_of(document);
    auto reference = runtime_of(document);
    const auto resting = [&runtime] {
        return runtime.nodes()[1].parameters_at_rest;
    };
    const std::vector<StereoFrame> signal = test_signal(piece + 9);
    const auto run = [&] {
        std::vector<StereoFrame> frames = signal;
        runtime.process_block(frames);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            ASSERT_EQ(bits(frames[n]),
                      bits(reference.process_frame(signal[n].left, signal[n].right)))
                << "frame " << n;
        }
    };
    const auto both = [&](const auto& change) {
        change(runtime);
        change(reference);
    };
    EXPECT_FALSE(resting()) << "a fresh node has not yet been handed its values by a block";
    run();
    EXPECT_TRUE(resting());

    both([](EffectGraphRuntime& r) {
        ASSERT_TRUE(r.set_parameter_target(1, K::Mix, 0.9).accepted);
    });
    EXPECT_FALSE(resting());
    run();
    EXPECT_FALSE(resting()) << "the mix still glides after one block";
    for (int i = 0; i < 1000 && !resting(); ++i) {
        run();
    }
    EXPECT_TRUE(resting()) << "the glide ends, once a step no longer moves it by a bit";
    run();

    both([](EffectGraphRuntime& r) {
        EXPECT_FALSE(r.set_parameter_target(1, K::Mix, std::nan("")).accepted);
    });
    EXPECT_TRUE(resting()) << "a refused target changes nothing";
    both([](EffectGraphRuntime& r) { r.reset(); });
    EXPECT_FALSE(resting());
    run();
    EXPECT_TRUE(resting());

    auto next = runtime_of(document);
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, runtime));
    EXPECT_FALSE(next.nodes()[1].parameters_at_rest);
    EXPECT_FALSE(resting());
}

TEST(RuntimeBlocks, AnEmptyBlockChangesNothing) {
    const EffectGraphDocument document =
        graph_with({node(1, EffectKind::echo(250.0F), {{0, 1.0}})});
    auto runtime = runtime_of(document);
    auto untouched = runtime_of(document);
    (void)runtime.process_frame(0.5F, 0.25F);
    (void)untouched.process_frame(0.5F, 0.25F);
    runtime.process_block({});
    EXPECT_EQ(runtime.outputs()[1], untouched.outputs()[1]);
    EXPECT_EQ(bits(runtime.process_frame(0.0F, 0.0F)), bits(untouched.process_frame(0.0F, 0.0F)));
}

TEST(RuntimeBlocks, AllocateNothing) {
    const EffectKindTag kinds[] = {EffectKindTag::Reverb, EffectKindTag::HarmonicDrive,
                                   EffectKindTag::StereoChorus};
    for (const EffectKindTag kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto runtime = runtime_of(graph_with(
            {node(1, EffectKind::of(kind), {{0, 1.0}}), mixer_node(2, {{1, 1.0}, {0, 1.0}})}));
        std::vector<StereoFrame> frames = test_signal(3 * piece + 7);
        const std::uint64_t allocations =
            base_core::testing::allocations_in([&] { runtime.process_block(frames); });
        EXPECT_EQ(allocations, 0U);
    }
}

} // namespace graph_runtime_block_test
} // namespace
