// The function generator node: its controls to engine settings and
// segments, the restarts of edited segments, the gate flags and the nine
// outputs, in both forms.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/mseg/node.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/storage/control_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {
namespace modular_function_generator_test {

namespace m = synth_core::modular;
using synth_core::MsegLoopMode;
using synth_core::MsegSettings;

// One millisecond is 48 frames at this rate, which gives the frame counts below: 100 ms is 4800
// frames and 10 ms is 480.
constexpr double rate = 48000.0;

// The controls of `segments` segments: the defaults, each segment 100 ms to
// 0, flat.
struct Controls {
    // Ten head controls come first: initial value, time multiplier, loop mode, loop start, loop
    // end, hold after segment, release segment, restart flag, gain and offset. Then each segment
    // has three: milliseconds, target and curve. Segment 1 therefore sits at 13, 14 and 15.
    std::vector<float> values;
    explicit Controls(std::size_t segments)
        : values(m::MsegNode::head_controls + 3 * segments, 0.0f) {
        // The vector starts at zero, so these are the head controls whose neutral value is 1. Left
        // at zero, the multiplier would scale the segment times by 0 and the gain would flatten
        // output 0.
        values[1] = 1.0f; // time multiplier
        values[7] = 1.0f; // restart from the initial value
        values[8] = 1.0f; // gain
        for (std::size_t i = 0; i < segments; ++i) {
            values[10 + 3 * i] = 100.0f;
        }
    }
    // Returns the object itself so that edits chain. The index is not checked against the vector's
    // size, so it must lie below head_controls + 3 × segments.
    Controls& set(std::size_t i, float v) {
        values[i] = v;
        return *this;
    }
    // Writes the three values of segment i together. A call without a curve also puts the curve
    // back to 0, so an edit of a curved segment must pass the curve again to keep it.
    Controls& segment(std::size_t i, float ms, float target, float curve = 0.0f) {
        values[10 + 3 * i] = ms;
        values[11 + 3 * i] = target;
        values[12 + 3 * i] = curve;
        return *this;
    }
};

// The lanes as the tests read them: 0 the value after gain and offset, 1 the bare value, 2 the
// phase within the segment, 3 the segment number counted from 1 (0 once finished), 4 the running
// flag, 5 segment end, 7 finished, 8 stalled.
struct Outputs {
    std::array<float, 9> values{};
    [[nodiscard]] float value() const { return values[1]; }
};

// Gate, second gate, reset, freeze, time offset.
using Inputs = std::array<float, 5>;
constexpr Inputs gate_high{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr Inputs gate_low{};

// Runs one frame. The controls are handed over afresh on each call, so a change made to `c`
// between two calls reaches the engine in the next frame, which is how the tests below edit a
// running segment.
Outputs step(m::MsegNode& node, const Controls& c, const Inputs& in) {
    Outputs out;
    node.process(in, c.values, out.values);
    return out;
}

// Segment numbers arrive as floats and are stored as bytes. A plain cast of a negative, too large
// or NaN float to a byte is undefined in C++, so the conversion has to bound the value first.
TEST(MsegSettings, ControlsBecomeBytesRaisedToZeroCappedAndTruncated) {
    struct Case {
        float control;
        std::uint8_t byte;
    };
    const std::array<Case, 6> cases{{{-3.0f, 0},
                                     {0.9f, 0},
                                     {2.7f, 2},
                                     {255.5f, 255},
                                     {1.0e6f, 255},
                                     {std::numeric_limits<float>::quiet_NaN(), 0}}};
    for (const Case& c : cases) {
        // The same control goes to loop start (3), loop end (4) and release segment (6), so one
        // case checks three conversions.
        std::array<float, 8> controls{0.0f,      1.0f, 0.0f,      c.control,
                                      c.control, 0.0f, c.control, 0.0f};
        const MsegSettings s = MsegSettings::from_controls(controls, 0.0f);
        EXPECT_EQ(s.loop_start, c.byte) << c.control;
        EXPECT_EQ(s.loop_end, c.byte);
        EXPECT_EQ(s.release_segment, c.byte);
    }
    struct Mode {
        float control;
        MsegLoopMode mode;
    };
    // The mode is truncated as well, so 1.9 is still WhileGate, and what lies past the last mode,
    // such as 7, becomes Always.
    for (const Mode& c : std::array<Mode, 5>{{{0.0f, MsegLoopMode::Off},
                                              {1.0f, MsegLoopMode::WhileGate},
                                              {1.9f, MsegLoopMode::WhileGate},
                                              {2.0f, MsegLoopMode::Always},
                                              {7.0f, MsegLoopMode::Always}}}) {
        std::array<float, 8> controls{0.0f, 1.0f, c.control, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        EXPECT_EQ(MsegSettings::from_controls(controls, 0.0f).loop_mode, c.mode) << c.control;
    }
    // Hold after segment: 0 off, k holds segment k − 1; the multiplier
    // takes the offset; restart from the initial value from 0.5 on.
    const std::array<float, 8> held{3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.5f};
    const MsegSettings s = MsegSettings::from_controls(held, 0.25f);
    EXPECT_TRUE(s.sustain_enabled);
    EXPECT_EQ(s.sustain_segment, 2);
    EXPECT_EQ(s.time_scale, 1.25f);
    EXPECT_EQ(s.start_value, 3.0f);
    EXPECT_TRUE(s.restart_from_start_value);
    // Both switches sit just on their off side here: a hold of 0 names no segment, and 0.49 is
    // below the 0.5 threshold for the restart.
    const std::array<float, 8> unheld{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.49f};
    EXPECT_FALSE(MsegSettings::from_controls(unheld, 0.0f).sustain_enabled);
    EXPECT_FALSE(MsegSettings::from_controls(unheld, 0.0f).restart_from_start_value);
}

// The target must be met exactly, not within rounding: a curved ramp that stopped a hair short
// would leave an error to carry into what follows. The segment lasts 4800 frames and the loop
// stops at 4799, one frame before the landing.
TEST(MsegNode, ASegmentLandsExactlyOnItsTargetAfterItsFrames) {
    Controls c(1);
    c.segment(0, 100.0f, 0.75f, 2.0f).set(8, 2.0f).set(9, -0.5f);
    m::MsegNode node(1, m::FunctionMode::OneShot, c.values, rate);
    Outputs out;
    for (int f = 1; f < 4800; ++f) {
        out = step(node, c, gate_high);
        // An early landing would show here, since the value may not equal the target before the
        // last frame. Outputs 3 and 4 say meanwhile that segment 0 is running.
        ASSERT_NE(out.value(), 0.75f) << f;
        ASSERT_EQ(out.values[3], 1.0f);
        ASSERT_EQ(out.values[4], 1.0f);
    }
    // The phase counts finished frames over the segment's length, so after 4799 of 4800 frames it
    // is just below 1.
    EXPECT_NEAR(out.values[2], 4799.0 / 4800.0, 1e-7);
    out = step(node, c, gate_high);
    EXPECT_EQ(out.value(), 0.75f);
    // Gain and offset act on output 0 alone: 0.75 × 2 − 0.5 = 1, while output 1 stays at 0.75.
    // These numbers are exact in binary32, so equality is a fair test.
    EXPECT_EQ(out.values[0], 0.75f * 2.0f - 0.5f);
    EXPECT_EQ(out.values[5], 1.0f); // segment end
    EXPECT_EQ(out.values[7], 1.0f); // finished
    EXPECT_EQ(out.values[2], 1.0f);
    EXPECT_EQ(out.values[3], 0.0f);
    EXPECT_EQ(out.values[4], 0.0f);
}

// A segment without length must not cost a frame. Segment 0 jumps to 0.5, and the same frame goes
// on to take the first of segment 1's 480 frames.
TEST(MsegNode, AZeroDurationSegmentCompletesInItsFirstFrame) {
    Controls c(2);
    c.segment(0, 0.0f, 0.5f).segment(1, 10.0f, 1.0f);
    m::MsegNode node(2, m::FunctionMode::OneShot, c.values, rate);
    const Outputs out = step(node, c, gate_high);
    // The segment end flag is raised although the function goes on, so it marks the end of a
    // segment within the frame and not the end of the function.
    EXPECT_EQ(out.values[5], 1.0f);
    EXPECT_EQ(out.values[3], 2.0f); // on to segment 1
    // One frame into the ramp from 0.5 to 1 the value is 0.5 + 0.5 / 480, about 0.50104.
    EXPECT_NEAR(out.value(), 0.5 + 0.5 / 480.0, 1e-6);
}

// Going round a loop whose segments take no frames could go on without end inside one frame. The
// engine reports a stall instead and waits there.
TEST(MsegNode, ALoopOfZeroDurationSegmentsStalls) {
    Controls c(3);
    c.segment(0, 10.0f, 1.0f).segment(1, 0.0f, 0.2f).segment(2, 0.0f, 0.8f);
    c.set(2, 2.0f).set(3, 1.0f).set(4, 2.0f); // loop 1 … 2 always
    m::MsegNode node(3, m::FunctionMode::OneShot, c.values, rate);
    Outputs out;
    // Segment 0 takes 480 frames, so the last pass of this loop is the frame that first enters the
    // looped segments.
    for (int f = 0; f < 480; ++f) {
        out = step(node, c, gate_high);
    }
    EXPECT_EQ(out.values[8], 1.0f);
    // A stalled function still counts as running, so a reader of output 4 can't tell a stall from
    // a moving segment; output 8 is the one that tells them apart.
    EXPECT_EQ(out.values[4], 1.0f);
    EXPECT_EQ(out.values[2], 0.0f);
    out = step(node, c, gate_high);
    EXPECT_EQ(out.values[8], 1.0f);
    // Giving a looped segment a duration starts it again.
    c.segment(2, 10.0f, 0.8f);
    out = step(node, c, gate_high);
    EXPECT_EQ(out.values[8], 0.0f);
    // The engine is now in segment 2, which is number 3 counted from 1. No new gate edge was
    // needed, only the edit.
    EXPECT_EQ(out.values[3], 3.0f);
}

// An edit must neither jump the value nor lengthen the segment. The ramp is laid again from the
// value reached to the new target over the frames that are left.
TEST(MsegNode, ATargetEditedMidWayContinuesFromTheCurrentValue) {
    Controls c(1);
    c.segment(0, 100.0f, 1.0f);
    m::MsegNode node(1, m::FunctionMode::OneShot, c.values, rate);
    Outputs out;
    for (int f = 0; f < 2400; ++f) {
        out = step(node, c, gate_high);
    }
    // Half of the 4800 frames are done, so a straight ramp from 0 to 1 stands at 0.5.
    ASSERT_NEAR(out.value(), 0.5, 1e-6);
    c.segment(0, 100.0f, -1.0f);
    out = step(node, c, gate_high);
    // 2400 frames remain from 0.5 to −1.
    EXPECT_NEAR(out.value(), 0.5 - 1.5 / 2400.0, 1e-6);
    // The edited frame was number 2401. The loop covers 2402 to 4799, and the step after it is
    // frame 4800, where the segment would have ended without the edit.
    for (int f = 2402; f < 4800; ++f) {
        out = step(node, c, gate_high);
        ASSERT_EQ(out.values[7], 0.0f) << f;
    }
    out = step(node, c, gate_high);
    EXPECT_EQ(out.value(), -1.0f);
    EXPECT_EQ(out.values[7], 1.0f);
}

// The comparison that detects an edit has to use the sanitised controls. Comparing the raw 70000
// ms with the stored 60000 ms would find a difference in each frame and lay the ramp again each
// time.
TEST(MsegNode, ASegmentThatSanitisesToTheStoredOneDoesNotRestart) {
    Controls c(1);
    c.segment(0, 70000.0f, 1.0f); // stored as 60000 ms
    m::MsegNode node(1, m::FunctionMode::OneShot, c.values, rate);
    for (int f = 0; f < 100; ++f) {
        (void)step(node, c, gate_high);
    }
    // Every frame offered 70000 ms again: the ramp still starts where the
    // segment did.
    EXPECT_EQ(node.engine()->ramp().start, 0.0);
    EXPECT_EQ(node.engine()->segments()[0].time_ms, 60000.0f);
    // A real change, of the target from 1 to 2, so this time the ramp does start again from the
    // value reached.
    c.segment(0, 70000.0f, 2.0f);
    (void)step(node, c, gate_high);
    EXPECT_GT(node.engine()->ramp().start, 0.0);
    // Laying the ramp again leaves the frame count alone: 100 frames before the edit and one after
    // it make 101.
    EXPECT_EQ(node.engine()->elapsed(), 101U);
}

// The hold control counts from 1, so that 0 can mean no hold: a value of 1 holds segment 0.
// Treating it as a plain segment index would make 0 hold the first segment.
TEST(MsegNode, HoldZeroNeverHoldsAndHoldKHoldsSegmentK) {
    for (const float hold : {0.0f, 1.0f}) {
        Controls c(2);
        c.segment(0, 1.0f, 1.0f).segment(1, 1.0f, 0.0f).set(5, hold);
        m::MsegNode node(2, m::FunctionMode::Gated, c.values, rate);
        Outputs out;
        // Two segments of 48 frames are over after 96, so 200 frames with the gate high show where
        // the function settles.
        for (int f = 0; f < 200; ++f) {
            out = step(node, c, gate_high);
        }
        if (hold == 0.0f) {
            EXPECT_EQ(out.values[7], 1.0f);
        } else {
            // Held at the end of segment 0: not finished, segment number 1, phase 1, and the value
            // resting on that segment's target.
            EXPECT_EQ(out.values[7], 0.0f);
            EXPECT_EQ(out.values[3], 1.0f);
            EXPECT_EQ(out.values[2], 1.0f);
            EXPECT_EQ(out.value(), 1.0f);
        }
    }
}

// Segments are numbered 0 and 1, so the release segment 2 is one past the last. On release there
// is nothing left to play and the gated form finishes at once.
TEST(MsegNode, GatedWithReleaseAtTheCountFinishesOnRelease) {
    Controls c(2);
    // Control 5 holds segment 0 and control 6 sets the release. After 48 frames both nodes wait in
    // the hold at value 1, long before the gate falls at frame 101.
    c.segment(0, 1.0f, 1.0f).segment(1, 50.0f, 0.0f).set(5, 1.0f).set(6, 2.0f);
    m::MsegNode gated(2, m::FunctionMode::Gated, c.values, rate);
    m::MsegNode one_shot(2, m::FunctionMode::OneShot, c.values, rate);
    for (int f = 0; f < 100; ++f) {
        (void)step(gated, c, gate_high);
        (void)step(one_shot, c, gate_high);
    }
    const Outputs released = step(gated, c, gate_low);
    EXPECT_EQ(released.values[7], 1.0f);
    // Finishing this way keeps the held value; segment 1, which leads to 0, is not played.
    EXPECT_EQ(released.value(), 1.0f);
    // One-shot: the gate's fall leaves the hold and runs on.
    const Outputs running = step(one_shot, c, gate_low);
    EXPECT_EQ(running.values[7], 0.0f);
    // The one-shot form ignores the release segment here and moves on into segment 1, number 2
    // counted from 1.
    EXPECT_EQ(running.values[3], 2.0f);
}

// The start value is 0.25 and the gate comes in through the second input alone, so this also shows
// that either gate input can start the function.
TEST(MsegNode, ResetFreezeAndTheSecondGate) {
    Controls c(1);
    c.segment(0, 100.0f, 1.0f).set(0, 0.25f);
    m::MsegNode node(1, m::FunctionMode::OneShot, c.values, rate);
    for (int f = 0; f < 10; ++f) {
        (void)step(node, c, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    // Comparing two frozen frames with each other shows that the value stands still, and the check
    // against 0.25 shows that it had moved before the freeze.
    const Outputs frozen = step(node, c, {0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    const Outputs still = step(node, c, {0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(frozen.value(), still.value());
    EXPECT_GT(still.value(), 0.25f);
    // Reset wins over a gate that is still high: the value is back at the start and the function
    // is not running in that frame.
    const Outputs reset = step(node, c, {0.0f, 1.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(reset.value(), 0.25f);
    EXPECT_EQ(reset.values[4], 0.0f);
}

// The input is added to the multiplier control and does not replace it: 1 + 1 = 2, so 4800 frames
// become 9600.
TEST(MsegNode, TheTimeOffsetInputScalesTheSegment) {
    Controls c(1);
    c.segment(0, 100.0f, 1.0f);
    m::MsegNode node(1, m::FunctionMode::OneShot, c.values, rate);
    (void)step(node, c, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f}); // multiplier 2
    EXPECT_EQ(node.engine()->length(), 9600U);
}

// Two binary64 engines run side by side, one given binary64 controls and one given binary32
// controls to widen. They must agree bit for bit in all nine outputs at each frame.
TEST(MsegNode, ThePreciseFormRunsTheSameLawInBinary64) {
    Controls c(2);
    c.segment(0, 100.0f, 0.75f, -2.0f).segment(1, 0.0f, 0.1f);
    // Widening binary32 to binary64 is exact, so both nodes see the same numbers. Values written
    // as binary64 literals, such as 0.1, would differ from 0.1f and break the equality.
    std::vector<double> wide(c.values.begin(), c.values.end());
    m::MsegNode precise = m::MsegNode::new_precise(2, m::FunctionMode::OneShot, wide, rate);
    m::MsegNode narrow_controls = m::MsegNode::new_precise(2, m::FunctionMode::OneShot, wide, rate);
    ASSERT_TRUE(precise.precise());
    const std::array<double, 5> in{1.0, 0.0, 0.0, 0.0, 0.0};
    std::array<double, 9> out{};
    std::array<double, 9> out_narrow{};
    for (int f = 1; f <= 4800; ++f) {
        precise.process_precise(in, wide, out);
        // The explicit span selects the overload that takes binary32 controls for a binary64
        // engine.
        narrow_controls.process_precise(in, std::span<const float>(c.values), out_narrow);
        ASSERT_EQ(out, out_narrow) << f;
    }
    // The last frame lands on 0.75 and the zero-length segment completes
    // within it.
    EXPECT_EQ(out[1], static_cast<double>(0.1f));
    // With the second segment done inside frame 4800, no segment is left and the function is
    // finished.
    EXPECT_EQ(out[7], 1.0);
}

// note_start starts the engine without any gate input, and reset brings it back to Idle. Both put
// the value on the initial control, here −0.5.
TEST(MsegNode, NoteStartTriggersAndResetReturnsToTheStart) {
    Controls c(1);
    c.segment(0, 100.0f, 1.0f).set(0, -0.5f);
    m::MsegNode node(1, m::FunctionMode::Gated, c.values, rate);
    node.note_start(c.values);
    EXPECT_EQ(node.engine()->state(), synth_core::MsegState::Running);
    EXPECT_EQ(node.engine()->value(), -0.5);
    for (int f = 0; f < 100; ++f) {
        (void)step(node, c, gate_high);
    }
    node.reset(c.values);
    EXPECT_EQ(node.engine()->state(), synth_core::MsegState::Idle);
    EXPECT_EQ(node.engine()->value(), -0.5);
    // The twin has run no frame of its own, so after the copy its next frame can match only if the
    // copy carried the whole running state.
    m::MsegNode twin(1, m::FunctionMode::Gated, c.values, rate);
    for (int f = 0; f < 10; ++f) {
        (void)step(node, c, gate_high);
    }
    twin.copy_state_from(node);
    EXPECT_EQ(step(twin, c, gate_high).values, step(node, c, gate_high).values);
}

// A function generator of binary64 function numerics in a binary64 graph:
// planned as the native function, built with its binary64 engine and run by
// the binary64 dispatcher directly.
TEST(MsegNode, TheNativeFunctionPlansBuildsAndRunsInABinary64Graph) {
    using P = m::ParameterId;
    const m::CompiledNode compiled = modular_test_support::compiled_node(
        {m::ModularNodeKind::FunctionGenerator{2, m::FunctionMode::Gated}},
        [](m::ModularPatch& patch) {
            // Takes just the four precision settings from the binary64 patch, so the nodes and
            // cables under test stay as they are.
            const m::ModularPatch precise = modular_test_support::binary64_patch();
            patch.control_precision = precise.control_precision;
            patch.signal_precision = precise.signal_precision;
            patch.parameter_precision = precise.parameter_precision;
            patch.target_precision = precise.target_precision;
            // Each node gets an empty binary64 parameter set. This must come before the
            // generator's own parameters below, which the loop would otherwise wipe.
            for (m::PatchNode& each : patch.nodes) {
                each.parameters = m::AuthoredParameters::binary64({});
            }
            m::PatchNode& node = patch.nodes.back();
            node.function_numerics = m::NodeNumerics::Binary64;
            // Segment 0 runs 100 ms to 0.1; segment 1 is not named and keeps its defaults.
            node.parameters = m::AuthoredParameters::binary64(
                {{{P::SegmentTime, 0}, 100.0}, {{P::SegmentValue, 0}, 0.1}});
        });
    ASSERT_EQ(compiled.storage_kind, m::StorageKind::NativeFunction);
    const auto row = m::NodeStorageRow::plan(compiled, true, 48000.0f);
    ASSERT_TRUE(row.has_value());
    // The planned row has to count what building will allocate: the controls' own allocations and
    // two more for this node.
    EXPECT_EQ(row->total.allocations, m::NodeControlStorage::size(row->controls)->allocations + 2);
    m::NodeStorage storage =
        m::NodeStorage::build(compiled, 1, compiled.parameters, *row, 48000.0f, std::nullopt)
            .value();
    ASSERT_TRUE(storage.state.as<m::StorageKind::NativeFunction>()->precise());
    const std::array<double, 5> in{1.0, 0.0, 0.0, 0.0, 0.0};
    std::array<double, 9> out{};
    std::vector<float> scratch(16);
    const m::VoiceContext<double> voice{440.0, 69.0, 1.0, 1.0, {}};
    for (int f = 1; f <= 4800; ++f) {
        // The controls advance before the node is evaluated, because the evaluation takes the
        // `changed` result of this frame.
        const bool changed =
            storage.controls.advance(compiled.modulation, std::span<const double>{});
        ASSERT_TRUE(m::NodeRuntime::evaluate_node(storage, in, changed, voice, 48000.0f, false, out,
                                                  scratch, scratch, false)
                        .has_value());
    }
    // The binary64 target itself, not its binary32 rounding.
    EXPECT_EQ(out[1], 0.1);
    // Frame 4800 has ended segment 0 and moved on to segment 1, number 2 counted from 1, while the
    // value still rests on the first target.
    EXPECT_EQ(out[3], 2.0);
}

// The form is fixed when the node is built. Calling the other form's process function ends the
// program with a message instead of converting, so a caller must choose by precise().
TEST(MsegNodeDeathTest, EachFormRunsOnlyItsOwnEngine) {
    Controls c(1);
    m::MsegNode narrow(1, m::FunctionMode::OneShot, c.values, rate);
    std::array<double, 5> in{};
    std::array<double, 9> out{};
    EXPECT_DEATH(narrow.process_precise(in, std::span<const float>(c.values), out),
                 "a binary64 function runs a binary64 engine");
    const std::vector<double> wide(c.values.begin(), c.values.end());
    m::MsegNode precise = m::MsegNode::new_precise(1, m::FunctionMode::OneShot, wide, rate);
    EXPECT_DEATH((void)step(precise, c, gate_high),
                 "native function cannot enter binary32 dispatcher");
}

} // namespace modular_function_generator_test
} // namespace
