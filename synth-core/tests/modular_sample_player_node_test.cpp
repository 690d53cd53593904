// The sample player node: its rate, its controls, the speed from the
// tuning law, the gain and the position output, key presses and resets,
// and frames that allocate nothing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/nodes/sample_player/sample_player_node.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace modular_sample_player_node_test {

using namespace synth_core;
using synth_core::modular::SamplePlayerNode;
using synth_core::modular::SamplePlayerResource;

// Drives a sample player node through its input, control and output lanes and compares the player
// state and outputs with exact numbers. Most cases build a ramp sample, wrap it in a resource with
// a 220 Hz reference, alter a few slots of the baseline lanes and call tick once per output frame.
// Playback has to be started first, by a high gate on input 5 or by a key press without a gate
// connection. A tick writes the outputs for the current position and then advances it, so state
// read afterwards is one step ahead of the outputs.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Frame j holds 0.001 * j, so each frame has its own value and a read at the wrong position shows.
// Only one plane is given, which is why both output channels later carry the same value.
std::shared_ptr<const PreparedSample> ramp(std::size_t frames, std::uint32_t rate) {
    std::vector<float> plane(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        plane[j] = 0.001f * static_cast<float>(j);
    }
    const auto buffer = SampleBuffer::create(std::move(plane), {}, rate);
    return PreparedSample::prepare(*buffer, SampleLoopMode::Clamp).value();
}

// Controls and inputs of a node playing at its reference frequency, speed
// 1, level 1, amplitude 1, whole sample, one-shot.
struct Lanes {
    // Slots the tests rely on: 3 level, 4 speed, 5 and 6 region start and end, 7 start position, 8
    // play mode, 12 freeze. The end must stay at 1 for the whole sample to play.
    std::array<float, 15> controls{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                   0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 10> inputs{220.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::array<float, 4> outputs{};
};

TEST(SamplePlayerNode, TheRateIsSanitizedBeforeTheRatio) {
    struct Case {
        float rate;
        double ratio;
    };
    // The ratio is the sample's rate over the sanitized output rate. NaN and infinity fall back to
    // 48000, while finite rates are clamped to 8000 to 1536000, so 100 Hz gives 44100 / 8000 =
    // 5.5125.
    const Case cases[] = {
        {48000.0f, 44100.0 / 48000.0},
        {nan, 44100.0 / 48000.0},
        {std::numeric_limits<float>::infinity(), 44100.0 / 48000.0},
        {100.0f, 44100.0 / 8000.0},
        {1.0e7f, 44100.0 / 1536000.0},
        {96000.0f, 44100.0 / 96000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const SamplePlayerNode node(SamplePlayerResource{ramp(10, 44100), 220.0}, c.rate);
        EXPECT_EQ(node.player().rate_ratio, c.ratio);
        EXPECT_EQ(node.player().region_end, 10U);
        EXPECT_FALSE(node.player().started);
        EXPECT_EQ(node.reference_frequency(), 220.0);
    }
}

TEST(SamplePlayerNode, BuildsThePlayerControlsFromItsLanes) {
    Lanes lanes;
    lanes.controls[5] = 0.1f;
    lanes.controls[6] = 0.9f;
    lanes.controls[7] = 0.3f;
    // The mode is rounded to the nearest whole number: 1.4 becomes 1, the forward loop.
    lanes.controls[8] = 1.4f;
    lanes.controls[9] = 12.0f;
    // Input 7 adds to control 9, so 12 + 3 gives the 15 expected below.
    lanes.inputs[7] = 3.0f;
    lanes.controls[10] = 0.25f;
    lanes.controls[11] = 0.5f;
    const SamplePlayerControls c = SamplePlayerNode::controls_of(lanes.inputs, lanes.controls);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(c, (SamplePlayerControls{0.1f, 0.9f, 0.3f, 15.0f, 0.25f, SamplePlayMode::ForwardLoop,
                                       true, false}));

    struct Freeze {
        float control;
        std::size_t input_count;
        float input;
        bool freeze;
    };
    // Either the control or the input can freeze: 0.5 is already high for the control, 0.7 is high
    // and 0.2 low for the input, and NaN reads low in both.
    const Freeze freezes[] = {
        {0.5f, 10, 0.0f, true}, {0.0f, 10, 0.7f, true}, {0.0f, 10, 0.2f, false},
        {0.0f, 9, 0.7f, false}, // a node without the freeze input reads it low
        {nan, 10, nan, false},
    };
    for (const Freeze& f : freezes) {
        SCOPED_TRACE(::testing::Message() << f.control << " " << f.input_count << " " << f.input);
        Lanes l;
        l.controls[12] = f.control;
        // Slot 9 is filled even when the span stops at 9 entries, so the 0.7 case shows that the
        // span's length decides and not what lies behind it.
        l.inputs[9] = f.input;
        EXPECT_EQ(SamplePlayerNode::controls_of(
                      std::span<const float>(l.inputs.data(), f.input_count), l.controls)
                      .freeze,
                  f.freeze);
    }
}

TEST(SamplePlayerNode, SpeedFollowsThePitchAgainstTheReference) {
    struct Case {
        float base;     // input 0, Hz
        float speed;    // control 4
        float speed_in; // input 3
        double step;    // source frames per output frame (ratio 1)
    };
    // Control and input speeds are summed and clamped to 4 either way before the pitch ratio
    // applies. For 110 Hz, 3 + 3 = 6 becomes 4, times 110 / 220 gives 2; clamping last would give
    // 3. A NaN speed stands still.
    const Case cases[] = {
        {220.0f, 1.0f, 0.0f, 1.0}, {440.0f, 1.0f, 0.0f, 2.0},  {220.0f, 0.5f, 0.25f, 0.75},
        {110.0f, 3.0f, 3.0f, 2.0}, {220.0f, -9.0f, 0.0f, 0.0}, // −4 backward from the last frame
        {220.0f, nan, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.base << " " << c.speed << " " << c.speed_in);
        SamplePlayerNode node(SamplePlayerResource{ramp(100, 48000), 220.0}, 48000.0f);
        Lanes lanes;
        lanes.inputs[0] = c.base;
        lanes.controls[4] = c.speed;
        lanes.inputs[3] = c.speed_in;
        node.press_key(false);
        node.tick(lanes.inputs, lanes.controls, lanes.outputs);
        // One tick from position 0 leaves the position equal to the step. The backward case starts
        // at frame 99 and ends at 95, so its step entry in the table is not used.
        const double expected = c.speed == -9.0f ? 99.0 - 4.0 : c.step;
        EXPECT_EQ(node.player().position, expected);
    }
}

TEST(SamplePlayerNode, WritesTheGainedChannelsThePositionAndTheFlag) {
    const auto sample = ramp(201, 48000);
    SamplePlayerNode node(SamplePlayerResource{sample, 220.0}, 48000.0f);
    Lanes lanes;
    lanes.controls[3] = 0.5f; // Level
    lanes.inputs[8] = 3.0f;   // amplitude
    // The 201 frames span positions 0 to 200, so a start of 0.5 lands exactly on frame 100, with
    // no interpolation between frames to allow for.
    lanes.controls[7] = 0.5f; // start in the middle of the region
    lanes.inputs[5] = 1.0f;   // gate
    node.tick(lanes.inputs, lanes.controls, lanes.outputs);
    const float read = sample->read_stereo(100.0, 1.0).left;
    EXPECT_EQ(lanes.outputs[0], read * (0.5f * 3.0f));
    EXPECT_EQ(lanes.outputs[1], read * (0.5f * 3.0f));
    // 100 / 200, the position that was read in this tick and not the one it advanced to.
    EXPECT_EQ(lanes.outputs[2], 0.5f);
    EXPECT_EQ(lanes.outputs[3], 0.0f);
}

TEST(SamplePlayerNode, AMidSampleRegionGivesPositionsStrictlyInside) {
    SamplePlayerNode node(SamplePlayerResource{ramp(1000, 48000), 220.0}, 48000.0f);
    Lanes lanes;
    lanes.controls[5] = 0.25f;
    lanes.controls[6] = 0.75f;
    lanes.controls[8] = 2.0f; // ping-pong, never finishes
    lanes.inputs[5] = 1.0f;
    // At one frame per tick the region of about 500 frames is crossed up, down and partly up
    // again, so both turning points are covered. The position is relative to the whole sample;
    // measured within the region it would touch 0 or 1 there.
    for (int i = 0; i < 1200; ++i) {
        node.tick(lanes.inputs, lanes.controls, lanes.outputs);
        ASSERT_GT(lanes.outputs[2], 0.0f) << i;
        ASSERT_LT(lanes.outputs[2], 1.0f) << i;
    }
}

TEST(SamplePlayerNode, AFinishedOneShotIsSilentAndFlagged) {
    SamplePlayerNode node(SamplePlayerResource{ramp(3, 48000), 220.0}, 48000.0f);
    Lanes lanes;
    lanes.inputs[5] = 1.0f;
    std::vector<float> flags;
    for (int i = 0; i < 5; ++i) {
        node.tick(lanes.inputs, lanes.controls, lanes.outputs);
        flags.push_back(lanes.outputs[3]);
    }
    // Frames 0, 1 and 2 sound on the first three ticks and the fourth finds the end. The gate
    // stays high throughout, and that alone does not start the sample again.
    EXPECT_EQ(flags, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(lanes.outputs[0], 0.0f);
    EXPECT_EQ(lanes.outputs[2], 1.0f); // position 3 of 2 frames' span, clamped
}

TEST(SamplePlayerNode, KeyPressesStartOnlyWithoutAGateConnectionAndResetsRestore) {
    SamplePlayerNode node(SamplePlayerResource{ramp(100, 48000), 220.0}, 48000.0f);
    Lanes lanes;
    // The argument says whether a gate is connected. With true the press is ignored, and since
    // input 5 stays low nothing else starts the player.
    node.press_key(true);
    node.tick(lanes.inputs, lanes.controls, lanes.outputs);
    EXPECT_FALSE(node.player().started);
    node.press_key(false);
    node.tick(lanes.inputs, lanes.controls, lanes.outputs);
    EXPECT_TRUE(node.player().started);
    node.tick(lanes.inputs, lanes.controls, lanes.outputs);
    // Two ticks since the accepted press, each advancing one frame.
    EXPECT_EQ(node.player().position, 2.0);
    node.reset();
    EXPECT_FALSE(node.player().started);
    EXPECT_EQ(node.player().position, 0.0);
    // The reset clears the playback state but leaves the region at the whole sample.
    EXPECT_EQ(node.player().region_end, 100U);
}

TEST(SamplePlayerNode, FramesAllocateNothing) {
    SamplePlayerNode node(SamplePlayerResource{ramp(4000, 44100), 220.0}, 48000.0f);
    Lanes lanes;
    lanes.controls[8] = 1.0f;
    lanes.controls[9] = 15.0f;
    lanes.inputs[5] = 1.0f;
    float sink = 0.0f;
    // Node, sample and lanes are built before the counted section, so only the work of the ticks
    // is measured, including the pitch changes and the loop mode.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int i = 0; i < 3000; ++i) {
            lanes.inputs[1] = static_cast<float>(i % 24); // a new ratio now and then
            node.tick(lanes.inputs, lanes.controls, lanes.outputs);
            sink += lanes.outputs[0];
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

TEST(SamplePlayerNodeDeathTest, AResourceWithoutASampleIsAProgramFault) {
    // The threadsafe style runs the test binary anew for the child process instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reference and rate are valid here, so the null sample is the one cause left, and the message
    // has to match as well.
    EXPECT_DEATH((void)SamplePlayerNode(SamplePlayerResource{nullptr, 220.0}, 48000.0f),
                 "prepared sample has frames");
}

} // namespace modular_sample_player_node_test
} // namespace
