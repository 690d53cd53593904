// The granular node: its lanes into the cloud, the speed from the tuning
// law, the gain and the five outputs, key presses, checkpoint copies and
// frames that allocate nothing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/nodes/granular/granular_node.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {
namespace modular_granular_node_test {

using namespace synth_core;
using synth_core::modular::GranularNode;
using synth_core::modular::GranularResource;

// Two seconds of a 0.4 sine at 48 kHz, 0.02 radians a frame. The static local prepares it once,
// and the nodes built here share it through the pointer.
std::shared_ptr<const PreparedSample> ramp() {
    static const std::shared_ptr<const PreparedSample> sample = [] {
        std::vector<float> plane(96000);
        for (std::size_t j = 0; j < plane.size(); ++j) {
            plane[j] = 0.4f * static_cast<float>(std::sin(0.02 * static_cast<double>(j)));
        }
        const auto buffer = SampleBuffer::create(std::move(plane), {}, 48000);
        return PreparedSample::prepare(*buffer, SampleLoopMode::Clamp).value();
    }();
    return sample;
}

// Nodes from this helper differ in capacity alone. Two of the same capacity, fed the same lanes,
// therefore run alike, which the gain test relies on.
GranularNode node_of(std::uint64_t capacity) {
    return GranularNode(GranularResource{ramp(), 220.0},
                        GrainStorageLayout::for_capacity(capacity).value(), 7,
                        GrainBoundSelector::None, nullptr, 48000.0f);
}

// A node at its reference pitch, speed 1, level 1, amplitude 1, the grain
// controls at their defaults.
struct Lanes {
    std::array<float, GranularNode::control_count> controls{};
    std::array<float, GranularNode::input_count> inputs{};
    std::array<float, GranularNode::output_count> outputs{};
    Lanes() {
        controls[0] = 1.0f;   // Ratio
        controls[3] = 1.0f;   // Level
        controls[4] = 1.0f;   // Speed
        controls[5] = 0.5f;   // Position
        controls[7] = 1.0f;   // SampleEnd
        controls[8] = 40.0f;  // Rate
        controls[9] = 100.0f; // GrainSize
        controls[19] = 0.5f;  // GrainWindowWidth
        controls[20] = 0.5f;  // GrainWindowSkew
        inputs[0] = 220.0f;   // pitch
        inputs[11] = 1.0f;    // amplitude
    }
    // The lanes keep their values between ticks, so an input set once, such as the gate, stays
    // high until a test changes it.
    void tick(GranularNode& node) { node.tick(inputs, controls, outputs); }
};

// The speed control and its input are added, limited to ±4, and then multiplied by the pitch over
// the 220 Hz reference. For example (1 + 0.5) × 440 / 220 = 3.
TEST(GranularNode, SpeedFollowsThePitchWithinFour) {
    struct Case {
        float speed;
        float speed_input;
        float pitch;
        double step; // source frames per output frame
    };
    // The third case shows the order: 10 is limited to 4 first and then doubled by the pitch,
    // which gives 8. Limiting after the pitch would give 4.
    const Case cases[] = {
        {1.0f, 0.0f, 220.0f, 1.0},    {1.0f, 0.5f, 440.0f, 3.0}, {10.0f, 0.0f, 440.0f, 8.0},
        {-10.0f, 0.0f, 220.0f, -4.0}, {0.0f, 0.0f, 440.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        GranularNode node = node_of(4);
        Lanes lanes;
        lanes.controls[4] = c.speed;
        lanes.inputs[3] = c.speed_input;
        lanes.inputs[0] = c.pitch;
        // The trigger gives birth to a grain in this very frame, so one tick is enough and no gate
        // is needed.
        lanes.inputs[8] = 1.0f; // trigger
        lanes.tick(node);
        // Position 0.5 is taken over the last frame index, 95999, which gives 47999.5. The grain
        // has already moved by one step when the tick returns.
        const double born = 0.5 * 95999.0;
        EXPECT_EQ(node.cloud().slots()[0].position, born + c.step);
    }
}

// The twin runs the same cloud with level and amplitude at 1, so its output is the cloud before
// the gain.
TEST(GranularNode, OutputsGainCountAndScan) {
    GranularNode node = node_of(8);
    Lanes lanes;
    lanes.controls[3] = 0.5f;  // Level
    lanes.inputs[11] = 0.75f;  // amplitude
    lanes.controls[21] = 1.0f; // ScanRate
    lanes.inputs[7] = 1.0f;    // gate
    GranularNode twin = node_of(8);
    Lanes twin_lanes = lanes;
    twin_lanes.controls[3] = 1.0f;
    twin_lanes.inputs[11] = 1.0f;
    for (int i = 0; i < 3000; ++i) {
        lanes.tick(node);
        twin_lanes.tick(twin);
        // The gain is one product, 0.5 × 0.75 = 0.375, applied after the cloud. The equality is
        // exact, so taking the two factors one after the other inside the node could change the
        // rounding and fail.
        EXPECT_EQ(lanes.outputs[0], twin_lanes.outputs[0] * (0.5f * 0.75f));
        EXPECT_EQ(lanes.outputs[1], twin_lanes.outputs[1] * (0.5f * 0.75f));
    }
    EXPECT_EQ(lanes.outputs[2], static_cast<float>(node.cloud().counters().active));
    // 40 grains a second are 1200 frames apart and each lasts 100 ms, or 4800 frames, so none has
    // ended by frame 3000.
    EXPECT_EQ(lanes.outputs[2], 3.0f); // born at 0, 1200 and 2400
    EXPECT_EQ(lanes.outputs[3], 0.0f);
    EXPECT_EQ(lanes.outputs[4], static_cast<float>(node.cloud().scan_position()));
    EXPECT_NE(lanes.outputs[4], 0.5f); // the scan has moved
}

// The one slot is taken by the grain born at frame 0, which lasts 4800 frames. The grains due at
// 1200 and 2400 find it full and are dropped, not put off.
TEST(GranularNode, ADueGrainWithoutASlotRaisesOutputThreeForThatFrame) {
    GranularNode node = node_of(1);
    Lanes lanes;
    lanes.inputs[7] = 1.0f; // gate: 40 grains a second of 100 ms
    std::vector<int> raised;
    for (int i = 0; i < 3000; ++i) {
        lanes.tick(node);
        if (lanes.outputs[3] != 0.0f) {
            EXPECT_EQ(lanes.outputs[3], 1.0f);
            // Recording the frame numbers shows that the flag lasts one frame; a flag that stayed
            // up would add the frames after 1200 too.
            raised.push_back(i);
        }
    }
    EXPECT_EQ(raised, (std::vector<int>{1200, 2400}));
    EXPECT_EQ(node.cloud().counters().dropped, 2U);
}

// The argument says whether the gate input is connected. With a connection the gate alone decides
// about births, so the key press has no effect.
TEST(GranularNode, AKeyPressArmsOnlyWithoutAGateConnection) {
    GranularNode node = node_of(4);
    Lanes lanes;
    node.press_key(true);
    lanes.tick(node);
    EXPECT_EQ(node.cloud().counters().born, 0U);
    node.press_key(false);
    // The press only arms the cloud; the grain is born in the next tick. The reset below clears
    // the birth count as well.
    lanes.tick(node);
    EXPECT_EQ(node.cloud().counters().born, 1U);
    node.reset();
    EXPECT_EQ(node.cloud().counters().born, 0U);
}

TEST(GranularNode, ACheckpointCopyTakesTheReferenceAndContinuesAsTheOriginal) {
    GranularNode original = node_of(16);
    // Built with another reference frequency and with 1 where node_of passes 7, so the copy starts
    // out unlike the original and must take over its state to follow it.
    GranularNode copy(GranularResource{ramp(), 330.0}, GrainStorageLayout::for_capacity(16).value(),
                      1, GrainBoundSelector::None, nullptr, 48000.0f);
    Lanes a;
    a.inputs[7] = 1.0f;
    a.controls[11] = 500.0f; // pitch spread
    // At frame 2000 the grains of 0 and 1200 are still sounding and the next is due at 2400. The
    // copy must therefore carry live grains as well as the time to the next birth.
    for (int i = 0; i < 2000; ++i) {
        a.tick(original);
    }
    copy.copy_state_from(original);
    EXPECT_EQ(copy.reference_frequency(), 220.0);
    Lanes b = a;
    for (int i = 0; i < 2000; ++i) {
        a.tick(original);
        b.tick(copy);
        ASSERT_EQ(a.outputs, b.outputs) << i;
    }
}

// Grains come 48 frames apart and last 4800, so about 100 would overlap. The 64 slots fill at
// frame 63 × 48 = 3024 and births are dropped from 3072 on, which puts the full and the dropping
// case inside the counted run.
TEST(GranularNode, FramesOfSixtyFourGrainsAllocateNothing) {
    GranularNode node = node_of(64);
    Lanes lanes;
    lanes.inputs[7] = 1.0f;
    lanes.controls[8] = 1000.0f; // Rate
    lanes.controls[11] = 1200.0f;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        // 4700 frames end before the first grain does at 4800, so the cloud is still full when the
        // count is checked.
        for (int i = 0; i < 4700; ++i) {
            lanes.tick(node);
        }
    });
    EXPECT_EQ(node.cloud().counters().active, 64U);
    EXPECT_GT(node.cloud().counters().dropped, 0U);
    EXPECT_EQ(allocations, 0U);
}

TEST(GranularNodeDeathTest, MissingSampleAndShortLanes) {
    // A missing sample is refused when the node is built, so a node that exists has frames to
    // read.
    EXPECT_DEATH((void)GranularNode(GranularResource{nullptr, 220.0},
                                    GrainStorageLayout::for_capacity(4).value(), 0,
                                    GrainBoundSelector::None, nullptr, 48000.0f),
                 "prepared sample has frames");
    GranularNode node = node_of(4);
    // One lane short of the 27 controls; the lengths are checked when the node is ticked, before a
    // grain could read past the end.
    std::array<float, 26> controls{};
    std::array<float, 12> inputs{};
    std::array<float, 5> outputs{};
    EXPECT_DEATH(node.tick(inputs, controls, outputs), "27 controls");
}

} // namespace modular_granular_node_test
} // namespace
