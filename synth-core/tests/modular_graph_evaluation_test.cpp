// The binary32 graph sample of a modular voice: unit delays and loops
// through them, output clamping, the runtime's own kinds seen through a
// voice (oscillator pulse width, LFO rate, noise, sample and hold), the
// refused states, the transport counter, and no allocation.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/graph/graph_evaluation.hpp>
#include <synth_core/synth/modular/runtime/graph/node_state_kind.hpp>
#include <synth_core/synth/modular/runtime/graph/voice_transport.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {
namespace modular_graph_evaluation_test {

namespace m = synth_core::modular;
using modular_test_support::cable;
using modular_test_support::measured_frequency;
using modular_test_support::node;
using modular_test_support::node_index;
using modular_test_support::node_storage;
using modular_test_support::standalone_voice;
using modular_test_support::voice_output_id;
using modular_test_support::voice_patch;
using K = m::ModularNodeKind;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float rate = 48000.0f;

// One fixed note for the graph samples of these tests, so what changes between two samples comes
// from the nodes' own state and controls.
const m::VoiceContext<float> held_note{440.0f, 69.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};

// A patch of `nodes` and `cables` with an output node (id 99) that the
// cables may feed.
// Sets a settled control's value directly, past its catalog range: the
// first graph sample has taken every control out of the pending set, so
// the value stays as written.
void force_value(m::ModularVoice& voice, std::uint32_t id, std::size_t row, float value) {
    m::NodeStorage& storage = node_storage(voice, id);
    // A failed ASSERT in a helper returns from the helper and not from the test, so the test goes
    // on after it with the value unchanged.
    ASSERT_FALSE(storage.controls.any_pending());
    storage.controls.binary32[row] = value;
}

// One graph sample, then the transport: the sample is computed at the position before the advance.
void step(m::ModularVoice& voice) {
    ASSERT_TRUE(voice.evaluate_graph(held_note).has_value());
    voice.advance_transport();
}

[[nodiscard]] float output_of(const m::ModularVoice& voice, std::uint32_t id,
                              std::size_t output = 0) {
    return static_cast<float>(voice.probe_output(node_index(voice, id), output).value);
}

// The value is authored here like any parameter. Tests that need NaN, infinity or 3e6 start from a
// plain constant and write the value later through force_value.
[[nodiscard]] m::PatchNode constant(std::uint32_t id, float value) {
    m::PatchNode constant_node = node(id, {K::Constant{}});
    constant_node.parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Value}, value}});
    return constant_node;
}

TEST(GraphEvaluation, AUnitDelayGivesThePreviousSampleFromZeroAfterAReset) {
    // Oscillator 1 into the left output and into unit delay 2, the delay
    // into the right output and into the frequency offset of oscillator 3.
    auto voice = standalone_voice(
        voice_patch({node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::UnitDelay{}}),
                     node(3, {K::Oscillator{m::OscillatorShape::Sine}})},
                    {cable(1, 0, voice_output_id, 0), cable(1, 0, 2, 0),
                     cable(2, 0, voice_output_id, 1), cable(2, 0, 3, 2)}));
    ASSERT_TRUE(voice.has_value());
    // Collects left and right of 64 graph samples. The left channel is the oscillator itself and
    // the right one its delayed copy, so both can be compared within one list.
    const auto run = [&] {
        std::vector<std::array<float, 2>> samples;
        for (int n = 0; n < 64; ++n) {
            step(*voice);
            samples.push_back(voice->graph_sample());
        }
        return samples;
    };
    const std::vector<std::array<float, 2>> first = run();
    EXPECT_EQ(first[0][1], 0.0f);
    for (std::size_t n = 1; n < first.size(); ++n) {
        // Exact equality holds because the delay passes the stored sample on without any
        // arithmetic.
        EXPECT_EQ(first[n][1], first[n - 1][0]) << n;
    }
    // Guards against a silent oscillator, with which the comparisons above would hold for zeros
    // alone.
    EXPECT_NE(first[10][0], 0.0f);
    (void)voice->reset();
    // The second run must repeat the first bit for bit, so the reset has to restore the
    // oscillator's phase as well as empty the delay.
    const std::vector<std::array<float, 2>> again = run();
    EXPECT_EQ(again[0][1], 0.0f);
    EXPECT_EQ(again, first);
}

// A loop can be evaluated because the delay gives its stored value before the mixer runs and takes
// the new one afterwards. Sample 0 reads 0 and stores 1 + 0 = 1, sample 1 reads 1 and stores 1 + 1
// = 2.
TEST(GraphEvaluation, ALoopThroughAUnitDelayReadsTheLastSample) {
    // delay 3 → mixer 2 (input 1) → delay 3, with constant 1 into the mixer's
    // input 0: the delay counts the graph samples.
    auto voice = standalone_voice(
        voice_patch({constant(1, 1.0f), node(2, {K::Mixer{}}), node(3, {K::UnitDelay{}})},
                    {cable(1, 0, 2, 0), cable(3, 0, 2, 1), cable(2, 0, 3, 0),
                     cable(3, 0, voice_output_id, 0), cable(3, 0, voice_output_id, 1)}));
    ASSERT_TRUE(voice.has_value());
    for (int n = 0; n < 5; ++n) {
        step(*voice);
        EXPECT_EQ(output_of(*voice, 3), static_cast<float>(n));
        EXPECT_EQ(output_of(*voice, 2), static_cast<float>(n + 1));
    }
}

TEST(GraphEvaluation, AnEmptyEvaluationOrderStillLatchesItsUnitDelays) {
    auto voice =
        standalone_voice(voice_patch({constant(1, 0.0f), node(2, {K::UnitDelay{}})},
                                     {cable(1, 0, 2, 0), cable(2, 0, voice_output_id, 0)}));
    ASSERT_TRUE(voice.has_value());
    // Works on a copy of the program, so the voice's own patch keeps its evaluation order. The
    // slot numbers stay valid for the voice's signals because the nodes are unchanged.
    m::CompiledProgram program = voice->patch->program;
    program.evaluation_order.clear();
    const std::size_t source = program.nodes[node_index(*voice, 1)].outputs.base;
    const std::size_t delayed = program.nodes[node_index(*voice, 2)].outputs.base;
    // With the order empty the constant is not evaluated, so a value written into its slot by hand
    // stays there for the delay to read.
    voice->signal_slots[source] = 0.25f;
    ASSERT_TRUE(m::GraphEvaluation::evaluate(program, voice->graph_signals(), held_note, rate));
    // The delay gives out its old 0 and only then stores 0.25, which comes out on the next
    // evaluation.
    EXPECT_EQ(voice->signal_slots[delayed], 0.0f);
    EXPECT_EQ(node_storage(*voice, 2).state.as<m::StorageKind::UnitDelay>().value, 0.25f);
    voice->signal_slots[source] = 3e6f;
    ASSERT_TRUE(m::GraphEvaluation::evaluate(program, voice->graph_signals(), held_note, rate));
    EXPECT_EQ(voice->signal_slots[delayed], 0.25f);
    // The latch clamps what it holds like any node output.
    EXPECT_EQ(node_storage(*voice, 2).state.as<m::StorageKind::UnitDelay>().value, 1e6f);
}

// Finite values are limited to ±1e6. Infinity does not go to the limit but becomes 0 like NaN, so
// a broken node falls silent and does not send full scale onward.
TEST(GraphEvaluation, NodeOutputsAreClampedAndWhatIsNotFiniteBecomesZero) {
    struct Case {
        float value;
        float expected;
    };
    for (const Case& c : {Case{nan_f, 0.0f}, Case{3e6f, 1e6f}, Case{-3e6f, -1e6f},
                          Case{-inf_f, 0.0f}, Case{inf_f, 0.0f}, Case{0.5f, 0.5f}}) {
        auto voice =
            standalone_voice(voice_patch({constant(1, 0.0f)}, {cable(1, 0, voice_output_id, 0),
                                                               cable(1, 0, voice_output_id, 1)}));
        ASSERT_TRUE(voice.has_value());
        // This first sample settles the controls. force_value needs that, since a control still
        // pending could overwrite the forced value.
        step(*voice);
        force_value(*voice, 1, 0, c.value);
        step(*voice);
        EXPECT_EQ(output_of(*voice, 1), c.expected) << c.value;
    }
}

// The sum is limited to 0.05 … 0.95, so 0.9 + 0.2 gives 0.95 and 0.01 gives 0.05. A NaN width
// gives 0.5 whatever the offset: 0.2 is not added to the replacement, which would make 0.7.
TEST(GraphEvaluation, TheOscillatorsPulseWidthIsItsValuePlusItsInput) {
    struct Case {
        float width;
        float offset;
        float expected;
    };
    for (const Case& c : {Case{0.9f, 0.2f, 0.95f}, Case{0.3f, 0.2f, 0.5f}, Case{nan_f, 0.2f, 0.5f},
                          Case{0.01f, 0.0f, 0.05f}}) {
        auto voice = standalone_voice(voice_patch(
            {node(1, {K::Oscillator{m::OscillatorShape::Pulse}}), constant(2, c.offset)},
            {cable(2, 0, 1, 3), cable(1, 0, voice_output_id, 0)}));
        ASSERT_TRUE(voice.has_value());
        step(*voice);
        // Row 4 of the oscillator's controls is its pulse width; the offset comes from the
        // constant through input 3.
        force_value(*voice, 1, 4, c.width);
        step(*voice);
        // legacy() gives a pointer that can be null, so it is checked before the width is read.
        const synth_core::BlepOscillator* oscillator =
            node_storage(*voice, 1).state.as<m::StorageKind::Oscillator>().legacy();
        ASSERT_NE(oscillator, nullptr);
        EXPECT_FLOAT_EQ(oscillator->pulse_width, c.expected) << c.width << " + " << c.offset;
    }
}

// The rate is capped at 40 Hz and NaN falls back to 1 Hz, so 100 runs at 40 while 7.5 passes
// unchanged.
TEST(GraphEvaluation, TheLfoRunsAtItsRateWithinItsBounds) {
    struct Case {
        float rate_hz;
        double expected_hz;
    };
    for (const Case& c : {Case{100.0f, 40.0}, Case{nan_f, 1.0}, Case{7.5f, 7.5}}) {
        m::PatchNode lfo = node(1, {K::Lfo{}});
        lfo.parameters = m::AuthoredParameters::binary32(
            {{{m::ParameterId::Level}, 0.5f}, {{m::ParameterId::Offset}, 0.25f}});
        auto voice = standalone_voice(voice_patch({lfo}, {cable(1, 0, voice_output_id, 0)}));
        ASSERT_TRUE(voice.has_value());
        step(*voice);
        force_value(*voice, 1, 0, c.rate_hz);
        // A little over two cycles, and at least half a second.
        const double seconds = std::max(0.5, 2.2 / c.expected_hz);
        std::vector<float> signal;
        for (int n = 0; n < static_cast<int>(seconds * rate); ++n) {
            step(*voice);
            signal.push_back(output_of(*voice, 1));
        }
        // The frequency is measured around 0.25, the offset, because the sine swings about that
        // level and not about zero.
        EXPECT_NEAR(measured_frequency(signal, 0.25f, rate), c.expected_hz, 1e-3 * c.expected_hz)
            << c.rate_hz;
        // depth × sine + offset
        EXPECT_NEAR(*std::max_element(signal.begin(), signal.end()), 0.75f, 1e-4f);
        // Depth 0.5 around the offset 0.25 reaches from −0.25 to 0.75.
        EXPECT_NEAR(*std::min_element(signal.begin(), signal.end()), -0.25f, 1e-4f);
    }
}

TEST(GraphEvaluation, NoiseFromStateOneGivesItsFirstWord) {
    m::PatchNode noise = node(1, {K::Noise{}});
    noise.parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Level}, 0.5f}});
    auto voice = standalone_voice(voice_patch({noise}, {cable(1, 0, voice_output_id, 0)}));
    ASSERT_TRUE(voice.has_value());
    // A fixed state makes the noise repeatable. The generator stores each word it makes as its
    // next state, so the word can be read back after the step.
    node_storage(*voice, 1).state.as<m::StorageKind::WhiteNoise>().state = 1;
    step(*voice);
    EXPECT_EQ(node_storage(*voice, 1).state.as<m::StorageKind::WhiteNoise>().state, 270369U);
    // The top 24 bits are scaled to 0 … 2 and moved down by 1. Here 270369 >> 8 is 1056, which
    // gives about −0.99987 and, at level 0.5, about −0.49994. 24 bits fit a binary32 float
    // exactly.
    const float expected = (static_cast<float>(270369U >> 8U) * 0x1p-23f - 1.0f) * 0.5f;
    EXPECT_EQ(output_of(*voice, 1), expected);
}

TEST(GraphEvaluation, SampleAndHoldCapturesOnTheRisingGateOnly) {
    auto voice = standalone_voice(
        voice_patch({constant(1, 0.0f), constant(2, 0.0f), node(3, {K::SampleHold{}})},
                    {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, voice_output_id, 0)}));
    ASSERT_TRUE(voice.has_value());
    step(*voice);
    // A value that neither constant has supplied, so the first step shows that a low gate leaves
    // the held value alone.
    node_storage(*voice, 3).state.as<m::StorageKind::SampleHold>().held = 0.3f;
    struct Step {
        float signal;
        float gate;
        float held;
    };
    // The steps build on each other, since an edge needs the gate of the step before. In the third
    // the gate is still high, so 0.1 is not taken; after the low gate of the fourth, the fifth
    // captures 0.2.
    for (const Step& s : {Step{0.7f, 0.0f, 0.3f}, Step{0.7f, 1.0f, 0.7f}, Step{0.1f, 1.0f, 0.7f},
                          Step{0.1f, 0.0f, 0.7f}, Step{0.2f, 1.0f, 0.2f}}) {
        force_value(*voice, 1, 0, s.signal);
        force_value(*voice, 2, 0, s.gate);
        step(*voice);
        EXPECT_EQ(output_of(*voice, 3), s.held) << s.signal << ", gate " << s.gate;
    }
}

// oscillator → vca ← envelope → output, with the other kinds of the
// runtime beside it.
[[nodiscard]] m::ModularPatch busy_patch() {
    // The tests below pick nodes of this patch by id, such as 1 for the oscillator, 2 for the
    // envelope and 6 for the sample and hold, so renumbering the nodes means changing those tests
    // too.
    return voice_patch({node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                        node(3, {K::Vca{}}), node(4, {K::Lfo{}}), node(5, {K::Noise{}}),
                        node(6, {K::SampleHold{}}), node(7, {K::UnitDelay{}}),
                        node(8, {K::Slew{}})},
                       {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(5, 0, 6, 0), cable(4, 0, 6, 1),
                        cable(3, 0, 7, 0), cable(7, 0, 8, 0), cable(3, 0, voice_output_id, 0),
                        cable(8, 0, voice_output_id, 1)});
}

TEST(GraphEvaluation, GraphSamplesNoteStartsAndResetsAllocateNothing) {
    auto voice = standalone_voice(busy_patch());
    ASSERT_TRUE(voice.has_value());
    // The first graph sample runs before the counting starts, so the count covers a voice that is
    // already in use.
    step(*voice);
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        voice->start_note(60, std::nullopt, 0.0f, 0.8f);
        for (int n = 0; n < 4096; ++n) {
            (void)voice->evaluate_graph(held_note);
            voice->advance_transport();
        }
        // A parameter change in mid-note belongs to the counted work, and so do the second note
        // with its performance lanes and the final reset.
        voice->apply_parameter(node_index(*voice, 2), 0, m::ParameterValue::binary32(40.0f));
        voice->start_note(64, m::PerformanceSignals::Lanes{0.0f, 0.5f, 0.5f, 0.5f}, 10.0f, 0.5f);
        for (int n = 0; n < 4096; ++n) {
            (void)voice->evaluate_graph(held_note);
        }
        (void)voice->reset();
    });
    EXPECT_EQ(allocations, 0U);
}

using GraphEvaluationDeathTest = ::testing::Test;

TEST(GraphEvaluationDeathTest, AStateOfTheWideGraphsIsRefusedWithItsSentence) {
    auto voice = standalone_voice(busy_patch());
    ASSERT_TRUE(voice.has_value());
    // A wide unit delay's state on the sample-and-hold node of a binary32
    // graph.
    constexpr std::uint32_t unit_delay_tag = 30;
    // Puts a state of the wrong kind straight into the node's storage. The binary32 evaluation
    // must stop there, because it has no way to run a binary64 state.
    node_storage(*voice, 6).state.value =
        m::WideValueNode(unit_delay_tag, std::span<const m::InputPlan>{});
    EXPECT_DEATH((void)voice->evaluate_graph(held_note),
                 "wide value state requires precise signal dispatch");
}

TEST(GraphEvaluationDeathTest, TheOrdinaryPathRefusesANodeThatRendersChecked) {
    auto voice = standalone_voice(busy_patch());
    ASSERT_TRUE(voice.has_value());
    // Only the mode flag changes; the node's state still fits. The refusal thus comes from the
    // flag, and a checked node can't slip through the ordinary path unnoticed.
    node_storage(*voice, 1).render_mode = m::RenderMode::Checked;
    EXPECT_DEATH((void)voice->evaluate_graph(held_note), "Moment20 uses checked graph rendering");
}

TEST(NodeStateKind, IsTheStorageKindTwoPlacesUp) {
    EXPECT_EQ(m::node_state_kind(m::StorageKind::Oscillator), m::NodeStateKind::Oscillator);
    EXPECT_EQ(m::node_state_kind(m::StorageKind::Lfo), m::NodeStateKind::Lfo);
    // The one pair here whose two names differ. The mapping goes by position, so a kind inserted
    // into one enumeration has to be matched in the other.
    EXPECT_EQ(m::node_state_kind(m::StorageKind::ShapedNoise), m::NodeStateKind::ColoredNoise);
    EXPECT_EQ(m::node_state_kind(m::StorageKind::FilterBank), m::NodeStateKind::FilterBank);
    EXPECT_EQ(m::node_state_kind(m::StorageKind::Unison), m::NodeStateKind::Unison);
}

// The source rate is rounded and limited to 8000 … 384000 before it is multiplied, and a rate that
// is not finite counts as 48000. So 500000 at X4 gives 384000 × 4 = 1536000.
TEST(VoiceTransport, TheGraphRateIsTheRoundedClampedRateTimesTheFactor) {
    struct Case {
        float source;
        m::RenderQuality quality;
        double expected;
    };
    for (const Case& c :
         {Case{nan_f, m::RenderQuality::X1, 48000.0}, Case{nan_f, m::RenderQuality::X4, 192000.0},
          Case{inf_f, m::RenderQuality::X2, 96000.0}, Case{44100.4f, m::RenderQuality::X2, 88200.0},
          Case{1000.0f, m::RenderQuality::X1, 8000.0},
          Case{500000.0f, m::RenderQuality::X4, 1536000.0}}) {
        // 44100.4 at X2 shows the order: rounding first gives 88200, while multiplying first would
        // give 88200.8 and round to 88201.
        EXPECT_EQ(m::VoiceTransport::graph_rate_for(c.source, c.quality), c.expected) << c.source;
    }
}

// The counter has two 64-bit words, and a tick counts only when there is a clock and the transport
// is running.
TEST(VoiceTransport, CountsOnlyWithAClockWhileRunningAndNeverWraps) {
    m::VoiceTransport transport;
    transport.advance(false);
    EXPECT_EQ(transport.counter_low, 0U);
    transport.advance(true);
    transport.advance(true);
    EXPECT_EQ(transport.counter_low, 2U);
    transport.running = false;
    transport.advance(true);
    EXPECT_EQ(transport.counter_low, 2U);
    transport.running = true;

    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    transport.counter_low = most;
    // The low word overflows to 0 and carries one into the high word.
    transport.advance(true);
    EXPECT_EQ(transport.counter_low, 0U);
    EXPECT_EQ(transport.counter_high, 1U);

    transport.counter_low = most;
    transport.counter_high = most;
    // With both words full there is nowhere to carry to. The beats counted so far go into
    // beats_base and the counter begins again with this tick, so the position goes on instead of
    // falling back to zero.
    transport.advance(true);
    EXPECT_EQ(transport.counter_low, 1U);
    EXPECT_EQ(transport.counter_high, 0U);
    // A tick is 120 / (48000 × 60) beats at the default tempo and rate. The full count, 2^128 − 1,
    // rounds to 2^128 in binary64, so this product can be compared exactly.
    EXPECT_EQ(transport.beats_base, 120.0 * 0x1p128 / (48000.0 * 60.0));
    EXPECT_EQ(transport.position(), transport.beats_base + 120.0 / (60.0 * 48000.0));
}

TEST(VoiceTransport, AVoiceWithoutAClockKeepsItsCounterAtZero) {
    auto voice = standalone_voice(busy_patch());
    ASSERT_TRUE(voice.has_value());
    EXPECT_FALSE(voice->has_clock);
    for (int n = 0; n < 16; ++n) {
        // step() advances the transport each time; the counter still stays at 0 because the voice
        // passes on that it has no clock.
        step(*voice);
    }
    EXPECT_EQ(voice->transport.counter_low, 0U);
    EXPECT_EQ(voice->transport.position(), 0.0);
}

} // namespace modular_graph_evaluation_test
} // namespace
