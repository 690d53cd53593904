// The step sequencer and the control sequencer: internal and external
// clocks, traversal orders, one pass and loop, stop and skip steps, the
// position and select inputs.
#include <synth_core/synth/modular/nodes/adapters/control_sequence.hpp>
#include <synth_core/synth/modular/nodes/clock/step_clock.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace modular_sequencer_test {

namespace m = synth_core::modular;
using m::RunState;

// Runs two sequencer nodes frame by frame at 48 kHz and checks which step they stand on, their
// gates and their one-frame flags. The step clock is called directly with its inputs, its controls
// and whether an external clock is connected. The control sequencer is wrapped in a fixture that
// owns its lanes, marks ports as connected and produces clean rising edges. Expected frame numbers
// follow from the rate divided by the clock's Hz, so 4 Hz gives 12000 frames a step.
constexpr float rate = 48000.0f;

// The step sequencer's 35 controls: rate, steps, gate fraction, then the
// offsets 1, 2, 3, … of the steps.
[[nodiscard]] std::vector<float> step_controls(float hz, float steps, float duty = 0.5f) {
    // All 32 offsets are filled whatever the step count is. The value of step k is k + 1, so an
    // output value names its step.
    std::vector<float> controls{hz, steps, duty};
    for (int k = 0; k < 32; ++k) {
        controls.push_back(static_cast<float>(k + 1));
    }
    return controls;
}

TEST(StepClockNode, InternallyClockedAStepLastsRateOverHzFrames) {
    m::StepClockNode node;
    const std::vector<float> controls = step_controls(4.0f, 4.0f);
    const std::vector<float> inputs{0.0f, 1.0f};
    // Five steps of 12000 frames over four steps of sequence, so the wrap from 4 back to 1 is
    // included. The gate is high for the first half of each step, 6000 frames at the duty of 0.5.
    for (std::size_t f = 0; f < 60000; ++f) {
        const m::StepClockOutput out = node.process(inputs, controls, false, rate);
        ASSERT_EQ(out.value, static_cast<float>((f / 12000) % 4 + 1)) << f;
        ASSERT_EQ(out.gate, f % 12000 < 6000 ? 1.0f : 0.0f) << f;
    }
}

TEST(StepClockNode, HoldsAtRateZeroAndWhileNotRunning) {
    for (const bool run : {true, false}) {
        SCOPED_TRACE(run);
        m::StepClockNode node;
        // Each round removes one cause of movement: a rate of 0 while running, then 40 Hz while
        // not running. At 40 Hz a step would last 1200 frames, so 10000 frames are ample to show a
        // move.
        const std::vector<float> controls = step_controls(run ? 0.0f : 40.0f, 8.0f);
        // Input 0 is the clock and input 1 the run level. The clock is held high but passed as not
        // connected, so it must have no effect.
        const std::vector<float> inputs{1.0f, run ? 1.0f : 0.0f};
        for (int f = 0; f < 10000; ++f) {
            const m::StepClockOutput out = node.process(inputs, controls, false, rate);
            ASSERT_EQ(out, (m::StepClockOutput{1.0f, 0.0f}));
        }
        EXPECT_EQ(node.state().index, 0U);
    }
}

TEST(StepClockNode, ExternallyClockedTheFirstEdgeOnlyStarts) {
    m::StepClockNode node;
    const std::vector<float> controls = step_controls(4.0f, 3.0f);
    std::vector<float> values;
    for (int edge = 0; edge < 5; ++edge) {
        const m::StepClockOutput high =
            node.process(std::array<float, 2>{1.0f, 1.0f}, controls, true, rate);
        EXPECT_EQ(high.gate, 1.0f);
        const m::StepClockOutput held =
            node.process(std::array<float, 2>{0.7f, 1.0f}, controls, true, rate);
        EXPECT_EQ(held, high) << "no edge while high";
        const m::StepClockOutput low =
            node.process(std::array<float, 2>{0.0f, 1.0f}, controls, true, rate);
        EXPECT_EQ(low.gate, 0.0f);
        values.push_back(high.value);
    }
    EXPECT_EQ(values, (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f, 2.0f}));
    node.restart();
    // The sequence stood on step 1, so a value of 1 shows that the restart went back to step 0 and
    // that the next edge starts without advancing.
    EXPECT_EQ(node.process(std::array<float, 2>{1.0f, 1.0f}, controls, true, rate).value, 1.0f);
    EXPECT_TRUE(node.state().started);
}

TEST(StepClockNode, AStepCountBelowOneCountsAsOne) {
    for (const float steps : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(steps);
        m::StepClockNode node;
        const std::vector<float> controls = step_controls(40.0f, steps);
        // More than four step lengths of 1200 frames, so several advances happen and each must
        // lead back to step 0.
        for (int f = 0; f < 5000; ++f) {
            ASSERT_EQ(node.process(std::array<float, 2>{0.0f, 1.0f}, controls, false, rate).value,
                      1.0f);
        }
    }
    // Fewer steps than the index: the index wraps into them.
    m::StepClockNode node;
    // Six edges: the first starts at step 0 and five advance, ending on step 5.
    for (int edge = 0; edge < 6; ++edge) {
        (void)node.process(std::array<float, 2>{1.0f, 1.0f}, step_controls(4.0f, 8.0f), true, rate);
        (void)node.process(std::array<float, 2>{0.0f, 1.0f}, step_controls(4.0f, 8.0f), true, rate);
    }
    EXPECT_EQ(node.state().index, 5U);
    // The clock is low, so no edge moves the sequence. The smaller count alone wraps the index, 5
    // mod 3 = 2, and step 2 has the value 3.
    EXPECT_EQ(
        node.process(std::array<float, 2>{0.0f, 1.0f}, step_controls(4.0f, 3.0f), true, rate).value,
        3.0f);
}

// A control sequencer at 48 kHz with hand-made ports: row 1 of step k is
// k + 1, and the controls at their defaults unless a test changes them.
struct Sequencer {
    // Port numbers in the node's input lane. The select ports come last, one for each of up to 32
    // steps, which gives the 39 inputs: 7 + 32.
    static constexpr std::size_t clock = 0;
    static constexpr std::size_t reset = 1;
    static constexpr std::size_t gate = 2;
    static constexpr std::size_t position = 3;
    static constexpr std::size_t run = 5;
    static constexpr std::size_t stop = 6;
    static constexpr std::size_t select = 7;

    // Members are initialized in the order they are declared, so controls must stay declared
    // before node, which is built from them. The outputs are ten shared ones followed by one for
    // each step.
    Sequencer(std::uint8_t n, std::initializer_list<std::size_t> cables,
              std::initializer_list<std::pair<std::size_t, float>> changes = {})
        : controls(make_controls(n, changes)), node(n, controls, plans(cables), rate) {
        inputs.assign(39, 0.0f);
        inputs[gate] = 1.0f;
        outputs.assign(10 + n, 0.0f);
    }

    static std::vector<float>
    make_controls(std::uint8_t n, std::initializer_list<std::pair<std::size_t, float>> changes) {
        // Fourteen shared controls come first, then six for each step. In a step's group the first
        // is its value and the last its mode, so step k begins at 14 + 6k.
        std::vector<float> c{4.0f, static_cast<float>(n),
                             0.0f, 0.0f,
                             0.5f, 0.0f,
                             1.0f, 1.0f,
                             1.0f, 1.0f,
                             1.0f, 0.0f,
                             0.0f, 0.0f};
        for (std::size_t k = 0; k < n; ++k) {
            c.insert(c.end(), {static_cast<float>(k + 1), 0.0f, 0.0f, 1.0f, 0.5f, 0.0f});
        }
        // Applied last, so a change overrides any default, including those of the steps. The first
        // number is an index into the whole list.
        for (const auto& [row, value] : changes) {
            c[row] = value;
        }
        return c;
    }
    static std::vector<m::InputPlan> plans(std::initializer_list<std::size_t> cables) {
        std::vector<m::InputPlan> list(39);
        for (const std::size_t port : cables) {
            // One default cable is enough to mark the port as connected. The signal itself is not
            // taken from it in these tests but written into the inputs lane.
            list[port].cables.push_back(m::InputCable{});
        }
        return list;
    }
    // Offset 5 in the step's group: 14 + 6k + 5. The tests use 1 for a skip step and 2 for a stop
    // step. The change reaches the node with the next frame.
    void mode(std::size_t step, float value) { controls[19 + 6 * step] = value; }

    void frame() {
        // Cleared first so that a flag from the frame before cannot pass for one written in this
        // frame.
        std::fill(outputs.begin(), outputs.end(), 0.0f);
        node.process(inputs, controls, outputs);
    }
    // A rising edge on `port` in one frame, then the port low for a frame.
    void edge(std::size_t port) {
        // After the call, last holds the frame of the edge and outputs the frame after it, which
        // is how the tests tell one-frame flags from lasting states. Ending low lets the next call
        // make a new edge.
        inputs[port] = 1.0f;
        frame();
        last = outputs;
        inputs[port] = 0.0f;
        frame();
    }

    [[nodiscard]] std::uint8_t index() const { return node.state().traversal.index(); }
    [[nodiscard]] RunState run_state() const { return node.state().traversal.run_state(); }
    [[nodiscard]] static bool flag(const std::vector<float>& o, std::size_t i) {
        return o[i] != 0.0f;
    }

    std::vector<float> controls;
    m::ControlSequenceNode node;
    std::vector<float> inputs;
    std::vector<float> outputs;
    std::vector<float> last; // the outputs of the last edge's frame
};

TEST(ControlSequenceNode, OnePassForwardFinishesOnceAndStaysAtTheLastStep) {
    // Control 7 at 0 turns looping off.
    Sequencer seq(4, {Sequencer::clock, Sequencer::run}, {{7, 0.0f}});
    std::vector<std::uint8_t> visited;
    for (int e = 0; e < 4; ++e) {
        seq.edge(Sequencer::clock);
        EXPECT_TRUE(Sequencer::flag(seq.last, 5)) << "changed";
        EXPECT_FALSE(Sequencer::flag(seq.last, 9));
        visited.push_back(static_cast<std::uint8_t>(seq.last[3]));
    }
    // Four edges visit four steps because the first one enters step 0 instead of moving on from
    // it.
    EXPECT_EQ(visited, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    seq.edge(Sequencer::clock);
    EXPECT_TRUE(Sequencer::flag(seq.last, 9)) << "finished";
    EXPECT_TRUE(Sequencer::flag(seq.last, 7)) << "stopped";
    EXPECT_FALSE(Sequencer::flag(seq.outputs, 9)) << "for one frame";
    EXPECT_TRUE(Sequencer::flag(seq.outputs, 7));
    EXPECT_EQ(seq.outputs[3], 3.0f);
    EXPECT_EQ(seq.outputs[0], 4.0f) << "step 3's row";
    EXPECT_EQ(seq.run_state(), RunState::Finished);
    // A further clock edge leaves a finished sequence where it is.
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.index(), 3);
    // The run trigger starts again from the reset step.
    seq.edge(Sequencer::run);
    EXPECT_EQ(seq.last[3], 0.0f);
    EXPECT_EQ(seq.run_state(), RunState::Running);
}

TEST(ControlSequenceNode, TraversalOrdersVisitAndWrap) {
    struct Case {
        std::string name;
        float direction;
        float loop;
        std::vector<std::uint8_t> visits; // per clock edge
        std::vector<bool> wrapped;
        RunState end;
    };
    // Every order starts at step 0. Reverse therefore wraps on its second edge, and ping-pong
    // plays each end once before turning: 2, 3, 2. In one pass, ping-pong finishes on the fifth
    // edge without coming back down, and the sixth changes nothing.
    const Case cases[] = {
        {"loop forward wraps from 3 to 0",
         0.0f,
         1.0f,
         {0, 1, 2, 3, 0, 1},
         {false, false, false, false, true, false},
         RunState::Running},
        {"loop reverse wraps from 0 to 3",
         1.0f,
         1.0f,
         {0, 3, 2, 1, 0, 3},
         {false, true, false, false, false, true},
         RunState::Running},
        {"loop ping-pong turns and never wraps",
         2.0f,
         1.0f,
         {0, 1, 2, 3, 2, 1, 0, 1},
         {false, false, false, false, false, false, false, false},
         RunState::Running},
        {"one-pass ping-pong finishes at the top",
         2.0f,
         0.0f,
         {0, 1, 2, 3, 3, 3},
         {false, false, false, false, false, false},
         RunState::Finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Control 3 is the direction and control 7 the loop switch.
        Sequencer seq(4, {Sequencer::clock}, {{3, c.direction}, {7, c.loop}});
        for (std::size_t e = 0; e < c.visits.size(); ++e) {
            seq.edge(Sequencer::clock);
            EXPECT_EQ(seq.last[3], static_cast<float>(c.visits[e])) << "edge " << e;
            EXPECT_EQ(Sequencer::flag(seq.last, 6), c.wrapped[e]) << "edge " << e;
            EXPECT_FALSE(Sequencer::flag(seq.outputs, 6)) << "wrapped shows for one frame";
        }
        EXPECT_EQ(seq.run_state(), c.end);
    }
}

TEST(ControlSequenceNode, AStopStepStopsUntilTheRunTrigger) {
    Sequencer seq(4, {Sequencer::clock, Sequencer::run});
    // Step 2 stops the sequence on being entered: the index moves there, but its gate does not
    // open.
    seq.mode(2, 2.0f);
    seq.edge(Sequencer::clock);
    seq.edge(Sequencer::clock);
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.last[3], 2.0f);
    EXPECT_TRUE(Sequencer::flag(seq.last, 7)) << "stopped";
    EXPECT_FALSE(Sequencer::flag(seq.last, 4)) << "gate closed";
    EXPECT_EQ(seq.run_state(), RunState::Stopped);
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.index(), 2) << "clock edges do not move a stopped sequence";
    seq.edge(Sequencer::run);
    // After a stop step the run trigger goes on to the following step, unlike after a finished
    // pass, where it returns to the reset step.
    EXPECT_EQ(seq.last[3], 3.0f);
    EXPECT_EQ(seq.run_state(), RunState::Running);
}

TEST(ControlSequenceNode, SkipStepsArePassedAndOnlySkipStepsHaveNoPlayableStep) {
    Sequencer seq(4, {Sequencer::clock});
    seq.mode(1, 1.0f);
    seq.mode(2, 1.0f);
    seq.edge(Sequencer::clock);
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.last[3], 3.0f) << "1 and 2 passed over";
    // Leaving step 3 wraps to 0, which is still playable at this point.
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.last[3], 0.0f);
    EXPECT_TRUE(Sequencer::flag(seq.last, 6)) << "wrapped";
    // Every step a skip step: the move comes back to where it started.
    for (std::size_t k = 0; k < 4; ++k) {
        seq.mode(k, 1.0f);
    }
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.run_state(), RunState::NoPlayableStep);
    EXPECT_EQ(seq.index(), 0);
    EXPECT_EQ(seq.node.state().traversal.current_mode(), m::StepMode::Skip);
    EXPECT_TRUE(Sequencer::flag(seq.outputs, 7)) << "stopped";
}

TEST(ControlSequenceNode, TheInternalClockTimesEachStep) {
    // Without a clock cable the node runs on its own clock at the default 4 Hz. The first frame is
    // already on step 0, and 36000 frames cover the three steps exactly once.
    Sequencer seq(3, {});
    std::vector<float> index;
    std::vector<float> gate;
    for (int f = 0; f < 36000; ++f) {
        seq.frame();
        index.push_back(seq.outputs[3]);
        gate.push_back(seq.outputs[4]);
    }
    for (std::size_t f = 0; f < index.size(); ++f) {
        ASSERT_EQ(index[f], static_cast<float>(f / 12000)) << f;
        ASSERT_EQ(gate[f], f % 12000 < 6000 ? 1.0f : 0.0f) << f;
    }
}

TEST(ControlSequenceNode, AConnectedPositionSetsTheStepAndStopsTheClockAdvancing) {
    Sequencer seq(4, {Sequencer::position}, {{0, 1000.0f}}); // 48 frames a step
    seq.inputs[Sequencer::position] = 2.4f;
    // Starts below any phase so that the first frame cannot count as a wrap.
    double last_phase = -1.0;
    bool phase_wrapped = false;
    // 200 frames hold more than four step lengths of 48, so an advancing clock would have left
    // step 2.
    for (int f = 0; f < 200; ++f) {
        seq.frame();
        ASSERT_EQ(seq.outputs[3], 2.0f) << f;
        phase_wrapped = phase_wrapped || seq.outputs[8] < last_phase;
        last_phase = seq.outputs[8];
    }
    EXPECT_TRUE(phase_wrapped) << "the phase still runs";
    // 2.5 tells the rounding apart: rounding halves to even would stay on step 2.
    seq.inputs[Sequencer::position] = 2.5f; // halves away from zero
    seq.frame();
    EXPECT_EQ(seq.outputs[3], 3.0f);
    seq.inputs[Sequencer::position] = 40.0f;
    seq.frame();
    EXPECT_EQ(seq.outputs[3], 3.0f) << "clamped to the last step";
    // NaN selects step 0.
    seq.inputs[Sequencer::position] = std::numeric_limits<float>::quiet_NaN();
    seq.frame();
    EXPECT_EQ(seq.outputs[3], 0.0f);
}

TEST(ControlSequenceNode, SelectInputsJumpTheHighestActiveStepWins) {
    // The node has eight steps but control 1 keeps four active. Select port 5 is connected all the
    // same, so it is the active count that refuses it and not a missing cable.
    Sequencer seq(
        8, {Sequencer::clock, Sequencer::select + 1, Sequencer::select + 2, Sequencer::select + 5},
        {{1, 4.0f}});
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.last[3], 0.0f);
    seq.edge(Sequencer::select + 5);
    EXPECT_EQ(seq.last[3], 0.0f) << "step 5 is beyond the 4 active steps";
    // Both ports rise within the same frame, so there is no earlier edge to decide between them
    // and the higher step wins.
    seq.inputs[Sequencer::select + 1] = 1.0f;
    seq.inputs[Sequencer::select + 2] = 1.0f;
    seq.frame();
    EXPECT_EQ(seq.outputs[3], 2.0f);
    EXPECT_TRUE(Sequencer::flag(seq.outputs, 5)) << "changed";
    EXPECT_EQ(seq.outputs[10 + 2], 1.0f) << "the step's own output";
}

TEST(ControlSequenceNode, RowsAreScaledLiveAndRestartReturnsToTheResetStep) {
    // Control 2 is the reset step, so the first clock edge enters step 1.
    Sequencer seq(4, {Sequencer::clock, Sequencer::reset}, {{2, 1.0f}});
    seq.edge(Sequencer::clock);
    EXPECT_EQ(seq.last[3], 1.0f) << "the reset step";
    seq.controls[8] = 3.0f;
    seq.controls[11] = -1.0f;
    // The row value of step 1. The output is value times control 8 plus control 11: 5 * 3 - 1 =
    // 14. It shows in a frame without any edge, so the controls are read again while the step is
    // held.
    seq.controls[14 + 6] = 5.0f;
    seq.frame();
    EXPECT_EQ(seq.outputs[0], 14.0f);
    seq.edge(Sequencer::clock);
    seq.edge(Sequencer::reset);
    EXPECT_EQ(seq.last[3], 1.0f);
    seq.edge(Sequencer::clock);
    seq.node.restart(seq.controls);
    // A restart puts the index on the reset step but leaves it not yet entered.
    EXPECT_FALSE(seq.node.state().traversal.entered());
    EXPECT_EQ(seq.index(), 1);
    EXPECT_EQ(seq.run_state(), RunState::Running);
}

TEST(ControlSequenceNode, ANoteStartRestartsOnlyWhileRetriggerIsHigh) {
    // 0.49 and 0.5 lie on either side of the threshold: 0.5 is already high.
    for (const float retrigger : {0.0f, 0.49f, 0.5f, 1.0f}) {
        SCOPED_TRACE(retrigger);
        Sequencer seq(4, {Sequencer::clock});
        seq.edge(Sequencer::clock);
        seq.edge(Sequencer::clock);
        seq.controls[6] = retrigger;
        seq.node.note_start(seq.controls);
        EXPECT_EQ(seq.node.state().traversal.entered(), retrigger < 0.5f);
        // Two edges have led to step 1. A low retrigger leaves the sequence there, a high one
        // sends it back to the default reset step 0.
        EXPECT_EQ(seq.index(), retrigger < 0.5f ? 1 : 0);
    }
}

TEST(SequencerNodes, ATwinCopiedMidwayRendersOnAlike) {
    Sequencer seq(4, {}, {{0, 100.0f}, {3, 2.0f}});
    Sequencer twin(4, {}, {{0, 100.0f}, {3, 2.0f}});
    // The mode lives in the fixture's controls, which copy_from on the node does not touch, so
    // both sides need the same change.
    seq.mode(2, 1.0f);
    twin.mode(2, 1.0f);
    // At 100 Hz a step lasts 480 frames, so 1234 frames end inside the third step. The copy has to
    // carry the phase and the ping-pong direction, not just the index.
    for (int f = 0; f < 1234; ++f) {
        seq.frame();
    }
    twin.node.copy_from(seq.node);
    for (int f = 0; f < 5000; ++f) {
        seq.frame();
        twin.frame();
        ASSERT_EQ(twin.outputs, seq.outputs) << f;
    }
    m::StepClockNode steps;
    m::StepClockNode step_twin;
    // 48000 / 17 is not a whole number of frames, so a twin that lost the fraction of its phase
    // would drift apart from the original.
    const std::vector<float> controls = step_controls(17.0f, 5.0f);
    for (int f = 0; f < 7777; ++f) {
        (void)steps.process(std::array<float, 2>{0.0f, 1.0f}, controls, false, rate);
    }
    step_twin.copy_from(steps);
    for (int f = 0; f < 5000; ++f) {
        // Each side advances one frame per comparison, which keeps the two in step.
        ASSERT_EQ(step_twin.process(std::array<float, 2>{0.0f, 1.0f}, controls, false, rate),
                  steps.process(std::array<float, 2>{0.0f, 1.0f}, controls, false, rate));
    }
}

} // namespace modular_sequencer_test
} // namespace
