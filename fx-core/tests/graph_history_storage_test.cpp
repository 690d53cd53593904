// The history storage of effect graphs: compensation lines, node delay lines
// and the 64 MiB limit.
#include <fx_core/graph/plan/history_storage.hpp>

#include "effect_graph_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace graph_history_storage_test {

using dsp_core::StorageLayoutError;
using fx_core::EffectGraphError;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using T = fx_core::EffectKindTag;

// Gives the nodes ids from 1 and no connections. The lists are no complete graphs, which is enough
// because `node_history_bytes` takes nodes rather than a document.
std::vector<EffectNodeDocument> nodes_of(std::vector<EffectKind> kinds) {
    std::vector<EffectNodeDocument> nodes;
    std::uint32_t id = 1;
    for (const EffectKind& kind : kinds) {
        nodes.push_back(node(id++, kind, {}));
    }
    return nodes;
}

TEST(HistoryStorage, NodeDelayLinesAtARate) {
    struct Case {
        const char* name;
        std::vector<EffectKind> kinds;
        float rate;
        std::uint64_t bytes;
    };
    // Echo and chorus lines cost 8 bytes a frame: 10 ms at 44.1 kHz is 441 frames, 4 more make
    // 445, and the result is 3560 bytes. The shortest echo is larger than that sum suggests, 16
    // frames instead of 8 + 4. A phaser takes 32 bytes a stage, so 6 stages give 192 and 2 give
    // 64. The reverb's buffers add up to 28347 samples of 4 bytes.
    const Case cases[] = {
        {"echo of 1 ms at 8 kHz: 16 frames", {EffectKind::echo(1.0F)}, 8000.0F, 128},
        {"echo of 5000 ms at 48 kHz", {EffectKind::echo(5000.0F)}, 48000.0F, (240000 + 4) * 8},
        {"echo of 10 ms at 44.1 kHz", {EffectKind::echo(10.0F)}, 44100.0F, (441 + 4) * 8},
        {"chorus at 48 kHz: 2888 frames", {EffectKind::of(T::Chorus)}, 48000.0F, 23104},
        {"phaser of 6 stages", {EffectKind::phaser(6)}, 48000.0F, 192},
        // 17 buffers of 4 bytes a sample: predelay 12672, input allpasses
        // 147 + 112 + 384 + 282, tank allpasses the same, tank lines 672 +
        // 4453 + 1800 + 3720, output allpasses 2 x (677 + 913).
        {"reverb at 48 kHz", {EffectKind::of(T::Reverb)}, 48000.0F, 113388},
        {"kinds without a line",
         {EffectKind::of(T::Gain), EffectKind::equalizer(fx_core::FilterBandShape::Lowpass),
          EffectKind::of(T::StereoWidth), EffectKind::of(T::Compressor)},
         384000.0F,
         0},
        {"several add up", {EffectKind::echo(1.0F), EffectKind::phaser(2)}, 8000.0F, 128 + 64},
        // Two lines of ceil(147 x 48) + 3 frames; the octave synth and the
        // envelope filter hold no line.
        {"stereo detune at 48 kHz", {EffectKind::of(T::StereoDetune)}, 48000.0F, 2 * 7059 * 4},
        {"octave synth and envelope filter",
         {EffectKind::of(T::OctaveSynth), EffectKind::of(T::EnvelopeFilter)},
         96000.0F,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx_core::node_history_bytes(nodes_of(c.kinds), 0, c.rate), c.bytes);
        // The second argument is a total already reached, to which the nodes add theirs. It must
        // come through even when the nodes hold no line.
        EXPECT_EQ(fx_core::node_history_bytes(nodes_of(c.kinds), 1000, c.rate), c.bytes + 1000);
    }
}

TEST(HistoryStorage, RefusesRatesLimitsAndUnusableLayouts) {
    const EffectGraphError limit{EffectGraphError::Limit{}};
    const EffectGraphError rate{EffectGraphError::SampleRate{}};
    struct Case {
        const char* name;
        std::vector<EffectKind> kinds;
        std::uint64_t start;
        float rate;
        EffectGraphError error;
    };
    // The echo of 1 ms needs 128 bytes, so a start 127 below the limit ends one byte above it.
    // Near the top of 64 bits the same 128 bytes would wrap round to 117, which looks small and
    // must still be refused. A start above the limit is refused without any node, and so is a bad
    // rate. `nextafter` gives the neighbouring float, so the range is tested right at its ends.
    const Case cases[] = {
        {"five 5000 ms echoes at 384 kHz", std::vector<EffectKind>(5, EffectKind::echo(5000.0F)), 0,
         384000.0F, limit},
        {"a start one line short of the limit",
         {EffectKind::echo(1.0F)},
         fx_core::max_effect_history_bytes - 127,
         8000.0F,
         limit},
        {"a start that overflows",
         {EffectKind::echo(1.0F)},
         std::numeric_limits<std::uint64_t>::max() - 10,
         8000.0F,
         limit},
        {"a start above the limit alone",
         {},
         fx_core::max_effect_history_bytes + 1,
         8000.0F,
         limit},
        {"13 phaser stages",
         {EffectKind::phaser(13)},
         0,
         48000.0F,
         EffectGraphError::layout(StorageLayoutError::InvalidShape)},
        {"just below 8 kHz", {}, 0, std::nextafter(8000.0F, 0.0F), rate},
        {"above 384 kHz", {}, 0, std::nextafter(384000.0F, 1e9F), rate},
        {"NaN", {}, 0, std::numeric_limits<float>::quiet_NaN(), rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx_core::node_history_bytes(nodes_of(c.kinds), c.start, c.rate).error(), c.error);
    }
    // Reaching the limit exactly is allowed.
    EXPECT_EQ(fx_core::node_history_bytes(nodes_of({EffectKind::echo(1.0F)}),
                                          fx_core::max_effect_history_bytes - 128, 8000.0F),
              fx_core::max_effect_history_bytes);
    // Both ends of the rate range belong to it, unlike their neighbours in the table above.
    EXPECT_TRUE(fx_core::node_history_bytes({}, 0, 8000.0F).has_value());
    EXPECT_TRUE(fx_core::node_history_bytes({}, 0, 384000.0F).has_value());
}

// Saturation delays the first mixer input by 42 frames and the gain delays the second by none, so
// a single line of 42 frames, 336 bytes, brings them together.
TEST(HistoryStorage, DocumentsCountTheirCompensationLines) {
    // The gain input of the mixer waits 42 frames for the saturation.
    const auto document = graph_of({node(1, EffectKind::of(T::Saturation), {{0, 1.0}}),
                                    node(2, EffectKind::of(T::Gain), {{0, 1.0}}),
                                    node(3, EffectKind::of(T::Mixer), {{1, 1.0}, {2, 1.0}})},
                                   5);
    const auto compiled = fx_core::compile(document);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(fx_core::compensation_bytes(compiled->plan_latency(document)), 42 * 8);
    // The lines are counted here without the 64 MiB limit: 2^60 frames make 2^63 bytes and pass.
    // One frame more makes 2^63 + 8, which an unsigned 64-bit number could still hold, yet it is
    // refused as a layout that cannot be allocated.
    EXPECT_EQ(fx_core::compensation_bytes({{{1ULL << 60}}, 0}), (1ULL << 60) * 8);
    EXPECT_EQ(fx_core::compensation_bytes({{{1ULL << 60, 1}}, 0}).error(),
              EffectGraphError::layout(StorageLayoutError::CapacityOverflow));

    EXPECT_EQ(
        fx_core::history_bytes(graph_of({node(1, EffectKind::echo(1.0F), {{0, 1.0}})}), 8000.0F),
        128);
    // Given a whole document, `history_bytes` also judges the settings, and half a millisecond is
    // below the smallest echo. The refusal names the reason, whereas the 13 phaser stages given to
    // `node_history_bytes` above end in a layout error.
    EXPECT_EQ(
        fx_core::history_bytes(graph_of({node(1, EffectKind::echo(0.5F), {{0, 1.0}})}), 8000.0F)
            .error(),
        EffectGraphError::invalid("echo capacity must be1..=5000ms"));
}

} // namespace graph_history_storage_test
} // namespace
