// The comb resonator: its law (delay, decay, sanitising, the gain clamp,
// when it designs again), its delay line, the node's frame (clear trigger,
// mix, non-finite excitation, the offsets each mode reads, narrowing), its
// node storage (the prepared layout, a refused history, the planned cost),
// and a noise burst ringing through a comb in a small compiled patch.
#include "modular_test_support.hpp"

#include <synth_core/synth/comb/law.hpp>
#include <synth_core/synth/modular/comb_memory/comb_memory.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace modular_comb_test {

namespace m = synth_core::modular;
using synth_core::CombConfiguration;
using synth_core::CombControls;
using synth_core::CombDesign;
using synth_core::CombFeedbackLaw;
using synth_core::CombHistory;
using synth_core::CombLaw;
using synth_core::CombState;
using K = m::ModularNodeKind;

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// A fall of 60 dB is a factor of 1000 in amplitude, so a decay over T samples loses ln(1000) / T
// in the exponent at each sample.
constexpr double ln_1000 = 6.907755278982137;

// Sample rate, delay capacity in samples and lowest frequency. The longest period, 48000 / 20 =
// 2400 samples, fits in the 2404 with four to spare.
constexpr CombConfiguration at_48k{48000.0, 2404, 20.0};

// Excitation, output and mix keep their defaults, so a test names only the four controls that
// shape the design. The decay is in milliseconds.
[[nodiscard]] CombControls with(double frequency, double feedback, double damping,
                                double decay = 1000.0) {
    return CombControls{
        .frequency = frequency, .feedback = feedback, .damping = damping, .decay = decay};
}

TEST(CombLaw, WithoutDampingThePositiveLoopDelaysAWholePeriodAndTheNegativeOneHalf) {
    struct Case {
        std::string name;
        double frequency;
        double feedback;
        double delay; // samples
    };
    // The expected delay is the period, 48000 / f, for a positive gain and half of it for a
    // negative one: the sign turns the wave over on each pass, so two passes make a period. At
    // 1000 Hz that is 24 samples instead of 48.
    const Case cases[] = {
        {"440 Hz, positive", 440.0, 0.5, 48000.0 / 440.0},
        {"440 Hz, negative", 440.0, -0.5, 24000.0 / 440.0},
        {"220 Hz, positive", 220.0, 0.9, 48000.0 / 220.0},
        {"1000 Hz, negative", 1000.0, -0.9, 24.0},
        {"the highest, r / 8", 6000.0, 0.5, 8.0},
        {"the lowest, 20 Hz", 20.0, 0.5, 2400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CombDesign design =
            CombLaw::design(at_48k, CombFeedbackLaw::Feedback, with(c.frequency, c.feedback, 0.0));
        const double omega = 2.0 * std::numbers::pi * c.frequency / 48000.0;
        // θ / ω = D − N, recovered from A = sin θ / (sin(ω − θ) + sin θ).
        const double theta = std::atan2(design.weight * std::sin(omega),
                                        1.0 - design.weight + design.weight * std::cos(omega));
        EXPECT_NEAR(static_cast<double>(design.delay) + theta / omega, c.delay, 1e-9);
        EXPECT_EQ(design.feedback, c.feedback) << "the feedback law keeps its gain";
        EXPECT_FALSE(design.clamped);
        EXPECT_EQ(design.decay_factor, 1.0);
    }
}

TEST(CombLaw, TheDecayPerSampleIsSixtyDecibelsOverTheDecayTime) {
    const CombDesign longest =
        CombLaw::design(at_48k, CombFeedbackLaw::DecayPositive, with(220.0, 0.0, 0.25, 60000.0));
    // 60000 ms at 48 kHz are 2,880,000 samples, the longest decay the law accepts.
    EXPECT_DOUBLE_EQ(longest.decay_factor, std::exp(-ln_1000 / 2'880'000.0));
    // Past the range the decay is clamped to it.
    EXPECT_EQ(CombLaw::design(at_48k, CombFeedbackLaw::DecayPositive, with(220.0, 0.0, 0.25, 1e9))
                  .decay_factor,
              longest.decay_factor);
    // Without damping, on a whole delay of D samples, the loop gain is
    // e^(−e D): the fundamental falls by e^(−e) a sample.
    const CombDesign plain =
        CombLaw::design(at_48k, CombFeedbackLaw::DecayPositive, with(480.0, 0.0, 0.0, 500.0));
    // 500 ms are 24000 samples, so e is about 0.000288. At 480 Hz the period is 100 samples and
    // the gain about 0.9716; the half period of 50 gives about -0.9857. The feedback control
    // passed in is 0, so these gains come from the decay alone.
    const double e = ln_1000 / (500.0 * 48.0);
    EXPECT_NEAR(plain.feedback, std::exp(-e * 100.0), 1e-9);
    // The negative loop: half the delay and a negative gain.
    const CombDesign negative =
        CombLaw::design(at_48k, CombFeedbackLaw::DecayNegative, with(480.0, 0.0, 0.0, 500.0));
    // Here the delay is a whole number, where weight and θ / ω agree, so the plain sum is enough.
    // It comes to 50 whether rounding leaves N at 50 with a weight near 0 or at 49 with a weight
    // near 1.
    EXPECT_NEAR(static_cast<double>(negative.delay) + negative.weight, 50.0, 1e-9);
    EXPECT_NEAR(negative.feedback, -std::exp(-e * 50.0), 1e-9);
}

TEST(CombLaw, SanitisesEachControl) {
    struct Case {
        std::string name;
        CombConfiguration configuration;
        CombControls in;
        CombControls out;
    };
    const CombControls defaults;
    // The highest frequency is an eighth of the rate, here 1000 Hz, and so is the lowest: the
    // range is a single point. The default of 440 Hz put in for a NaN must therefore still be
    // clamped, to 1000.
    const CombConfiguration high_floor{8000.0, 12, 1000.0};
    // Two rules meet here. A finite value outside its range goes to the nearest bound, so 1e9 Hz
    // becomes 6000. A NaN or an infinity goes to the default, so an infinite frequency becomes 440
    // and not 6000.
    const Case cases[] = {
        {"defaults as they are", at_48k, defaults, defaults},
        {"NaN everywhere", at_48k, {nan_d, nan_d, nan_d, nan_d, nan_d, nan_d, nan_d}, defaults},
        {"a NaN frequency is 440 Hz within the range",
         high_floor,
         {.frequency = nan_d},
         {.frequency = 1000.0}},
        {"beyond every bound",
         at_48k,
         {1e9, 2.0, 1.0, 1e6, 9.0, 9.0, 2.0},
         {6000.0, 0.999999, 0.95, 60000.0, 4.0, 4.0, 1.0}},
        {"below every bound",
         at_48k,
         {1.0, -2.0, -1.0, 1.0, -1.0, -9.0, -1.0},
         {20.0, -0.999999, 0.0, 50.0, 0.0, -4.0, 0.0}},
        {"infinities",
         at_48k,
         {INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY},
         defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CombLaw::sanitize(c.in, c.configuration), c.out);
    }
    const CombDesign nan_design =
        CombLaw::design(at_48k, CombFeedbackLaw::Feedback, with(nan_d, 0.5, 0.25));
    EXPECT_EQ(nan_design.frequency, 440.0);
    // The raw frequency is replaced as well. A NaN kept there would never equal itself, so the
    // comparison of whole designs below would fail.
    EXPECT_EQ(nan_design.raw_frequency, 440.0);
    EXPECT_EQ(nan_design,
              CombLaw::design(at_48k, CombFeedbackLaw::Feedback, with(440.0, 0.5, 0.25)));
}

TEST(CombLaw, ADecayGainAboveTheLimitIsClampedAndFlagged) {
    struct Case {
        std::string name;
        CombFeedbackLaw law;
        CombControls controls;
        bool clamped;
    };
    // The gain has to make up for what the damping takes from the fundamental. At 4000 Hz heavy
    // damping takes so much on each short pass that even the shortest decay asks for more than the
    // limit; at 220 Hz the same damping does not. The feedback law clamps its control, 2.0 here,
    // while sanitising, so it raises no flag.
    const Case cases[] = {
        {"heavy damping high up, the longest decay", CombFeedbackLaw::DecayPositive,
         with(4000.0, 0.0, 0.95, 60000.0), true},
        {"the same, negative", CombFeedbackLaw::DecayNegative, with(4000.0, 0.0, 0.95, 60000.0),
         true},
        {"heavy damping high up, the shortest decay", CombFeedbackLaw::DecayPositive,
         with(4000.0, 0.0, 0.95, 50.0), true},
        {"heavy damping low down, the shortest decay", CombFeedbackLaw::DecayPositive,
         with(220.0, 0.0, 0.95, 50.0), false},
        {"light damping", CombFeedbackLaw::DecayPositive, with(220.0, 0.0, 0.25, 1000.0), false},
        {"the feedback law never flags", CombFeedbackLaw::Feedback, with(4000.0, 2.0, 0.95), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CombDesign design = CombLaw::design(at_48k, c.law, c.controls);
        EXPECT_EQ(design.clamped, c.clamped);
        EXPECT_LE(std::abs(design.feedback), CombLaw::most_feedback);
        if (c.clamped) {
            // loop_gain keeps the gain that the decay asked for, while feedback holds the one in
            // use, cut to the limit.
            EXPECT_GT(std::abs(design.loop_gain), CombLaw::most_feedback);
            EXPECT_EQ(std::abs(design.feedback), CombLaw::most_feedback);
        }
    }
}

TEST(CombState, DesignsAgainOnlyWhenAShapingControlChanges) {
    auto state = CombState::create(at_48k, CombFeedbackLaw::DecayPositive);
    ASSERT_TRUE(state.has_value());
    // A new state is already designed for the default controls, so it has a valid delay before the
    // first update.
    EXPECT_EQ(state->controls(), CombControls{});
    EXPECT_EQ(state->design(),
              CombLaw::design(at_48k, CombFeedbackLaw::DecayPositive, CombControls{}));
    EXPECT_EQ(state->history().capacity(), 2404U);

    // These four controls shape the loop, and the update below must give the same design as the
    // law does directly.
    CombControls controls = with(300.0, 0.8, 0.25, 800.0);
    state->update(controls);
    const CombDesign designed = state->design();
    EXPECT_EQ(designed, CombLaw::design(at_48k, CombFeedbackLaw::DecayPositive, controls));
    // Excitation, output and mix are only sanitised.
    controls.excitation = 9.0;
    // Neither of these two changes touches the loop, so the design must come through the next
    // update as it was.
    controls.mix = 0.5;
    state->update(controls);
    EXPECT_EQ(state->controls().excitation, 4.0);
    EXPECT_EQ(state->controls().mix, 0.5);
    EXPECT_EQ(state->design(), designed);
    // A raw frequency below the range designs again though it sanitises to
    // the same 20 Hz.
    controls.frequency = 10.0;
    state->update(controls);
    EXPECT_EQ(state->design().raw_frequency, 10.0);
    // 10 and 15 Hz both sanitise to 20. A comparison of the sanitised values would see no change
    // here and leave the raw frequency at 10.
    controls.frequency = 15.0;
    state->update(controls);
    EXPECT_EQ(state->design().raw_frequency, 15.0);
    EXPECT_EQ(state->design().frequency, 20.0);
}

TEST(CombHistory, ReadsOnlyWhatWasWrittenSinceTheClearAndCopiesWhole) {
    auto history = CombHistory::create(4);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->read(1), 0.0);
    // Six values in a line of four: 5 and 6 overwrite 1 and 2, and the fill count stops at 4.
    // Reads count back from the newest value, so read(1) is 6 and read(4) is 3.
    for (const double value : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        history->write(value);
    }
    EXPECT_EQ(history->fill_count(), 4U);
    EXPECT_EQ(history->read(1), 6.0);
    EXPECT_EQ(history->read(4), 3.0);
    EXPECT_EQ(history->read(5), 0.0) << "beyond the capacity";
    auto twin = CombHistory::create(4);
    twin->copy_from(*history);
    // The copy takes the write position along with the values; with a position of its own the twin
    // would read the same values at other distances.
    EXPECT_EQ(twin->write_index(), history->write_index());
    EXPECT_EQ(twin->read(3), 4.0);
    history->clear();
    EXPECT_EQ(history->read(1), 0.0);
    // One write after the clear makes a fill count of 1, so read(1) sees the new value and read(2)
    // falls past the count and gives 0.
    history->write(7.0);
    EXPECT_EQ(history->read(1), 7.0);
    EXPECT_EQ(history->read(2), 0.0) << "the old values stay unreadable";
}

TEST(CombHistoryDeathTest, CopiesOnlyAHistoryOfItsCapacity) {
    auto four = CombHistory::create(4);
    auto five = CombHistory::create(5);
    // The copy stops the process instead of resizing or cutting the line, so both histories have
    // to be created with the same capacity.
    EXPECT_DEATH(four->copy_from(*five), "checkpoint comb history capacity");
}

TEST(CombHistory, AnAllocationThatFailsIsARefusal) {
    // 2404 doubles of 8 bytes are 19232 bytes. Requests of that size or more are refused, so the
    // failure comes at the delay line and must be returned as an error that names the capacity.
    const auto refused = base_core::testing::with_allocations_refused_from(
        8 * 2404, [] { return CombState::create(at_48k, CombFeedbackLaw::Feedback); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().capacity, 2404U);
}

// The controls of a comb node: ratio 1, no transposition, the given loop
// control, damping, gains and mix, and a clear on note.
[[nodiscard]] std::array<float, 9> controls(float loop, float damping, float mix = 1.0f,
                                            float excitation = 1.0f, float output = 1.0f) {
    // By index: 0 ratio, 1 semitones, 2 cents, 3 loop control, 4 damping, 5 excitation gain, 6
    // output gain, 7 mix, 8 clear on note. The loop control is a gain under the feedback law and
    // milliseconds under the decay laws, so callers pass 0.9 or 500 to suit the mode.
    return {1.0f, 0.0f, 0.0f, loop, damping, excitation, output, mix, 1.0f};
}

// Inputs with an excitation and a frequency.
[[nodiscard]] std::array<float, 9> inputs(float excitation, float frequency = 480.0f) {
    // The inputs not set stay 0, which means no offset and a low clear trigger. The tests write
    // the others by index: 2 semitones, 3 hertz, 4 feedback offset, 6 decay offset, 8 clear
    // trigger. The default of 480 Hz makes a period of exactly 100 samples.
    std::array<float, 9> in{};
    in[0] = excitation;
    in[1] = frequency;
    return in;
}

[[nodiscard]] m::CombLayout layout() {
    return m::CombLayout::create(20, 48000.0).value();
}

[[nodiscard]] m::CombNode node(CombFeedbackLaw mode, std::span<const float> c) {
    auto built = m::CombNode::create(layout(), mode, c);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(built.has_value());
    return std::move(built).value();
}

using Outputs = std::array<double, 10>;

[[nodiscard]] Outputs frame(m::CombNode& comb, const std::array<float, 9>& in,
                            const std::array<float, 9>& c) {
    // These are the outputs in double, before narrow_outputs. The tests read 0 as the mixed
    // output, 1 the resonance, 2 the scaled excitation, 7 the delay in samples and 9 the tuned
    // frequency.
    Outputs out{};
    comb.process(in, c, out);
    return out;
}

TEST(CombNode, AfterAClearItsResonanceIsSilentForTheWholeDelay) {
    const auto c = controls(0.9f, 0.3f);
    m::CombNode comb = node(CombFeedbackLaw::Feedback, c);
    (void)frame(comb, inputs(1.0f, 470.0f), c);
    double rung = 0.0;
    // At 470 Hz a period is about 102 samples, so 350 silent frames let the first impulse come
    // round three times.
    for (int i = 0; i < 350; ++i) {
        rung += std::abs(frame(comb, inputs(0.0f, 470.0f), c)[1]);
    }
    EXPECT_GT(rung, 0.5) << "it rings before the clear";
    std::array<float, 9> clear = inputs(1.0f, 470.0f);
    // The clear and a new impulse come in the same frame. The line is emptied before the impulse
    // is written, so the old ringing is gone and the new impulse is kept.
    clear[8] = 1.0f;
    const Outputs at_clear = frame(comb, clear, c);
    const auto delay = static_cast<int>(comb.comb().design().delay);
    EXPECT_EQ(at_clear[7], delay + comb.comb().design().weight);
    EXPECT_GT(delay, 90);
    EXPECT_EQ(at_clear[1], 0.0);
    // The clear is frame 0, so frames 1 to N - 1 must be silent and frame N, the call after the
    // loop, brings the impulse back. One old sample left readable would sound in this stretch.
    for (int i = 1; i < delay; ++i) {
        ASSERT_EQ(frame(comb, inputs(0.0f, 470.0f), c)[1], 0.0) << "frame " << i;
    }
    EXPECT_NE(frame(comb, inputs(0.0f, 470.0f), c)[1], 0.0)
        << "the impulse at the clear comes back after N frames";
}

TEST(CombNode, AHeldClearTriggerClearsOnce) {
    const auto c = controls(0.9f, 0.0f);
    m::CombNode comb = node(CombFeedbackLaw::Feedback, c);
    std::array<float, 9> held = inputs(1.0f);
    held[8] = 1.0f;
    (void)frame(comb, held, c);
    // The impulse goes in with the clear, and only the trigger stays high. A period of 100 samples
    // brings it back three times within the 300 frames; clearing on every high frame would leave
    // nothing to sum.
    held[0] = 0.0f;
    double rung = 0.0;
    for (int i = 0; i < 300; ++i) {
        rung += std::abs(frame(comb, held, c)[1]);
    }
    EXPECT_GT(rung, 1.0) << "the loop rings while the trigger stays high";
    EXPECT_TRUE(comb.clear_latched());
    // A low trigger lifts the latch without touching the loop. The rise to 0.5 that follows then
    // counts as a new trigger.
    held[8] = 0.0f;
    EXPECT_NE(frame(comb, held, c)[1], 0.0);
    held[8] = 0.5f;
    EXPECT_EQ(frame(comb, held, c)[1], 0.0) << "a new rise clears again";
    // One and not zero: the frame that clears goes on to write its own sample.
    EXPECT_EQ(comb.comb().history().fill_count(), 1U);
}

TEST(CombNode, TheMixChoosesBetweenScaledExcitationAndResonance) {
    struct Case {
        std::string name;
        float mix;
        float excitation;
        float output;
    };
    const Case cases[] = {
        {"mix 0: the excitation times the output gain", 0.0f, 2.0f, -1.5f},
        {"mix 1: the resonance alone", 1.0f, 2.0f, 0.5f},
        {"half and half", 0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = controls(0.9f, 0.25f, c.mix, c.excitation, c.output);
        m::CombNode comb = node(CombFeedbackLaw::Feedback, settings);
        for (int i = 0; i < 400; ++i) {
            // Twenty frames of a sine, then silence, so the comparison covers frames with
            // excitation and frames where only the resonance is left.
            const float x = i < 20 ? std::sin(0.3f * static_cast<float>(i)) : 0.0f;
            const Outputs out = frame(comb, inputs(x), settings);
            EXPECT_EQ(out[2], static_cast<double>(c.excitation) * x);
            // The output gain applies after the mix and so scales both parts: in the first case
            // the output is 2 x times -1.5, that is -3 x. The expression has to keep this order of
            // operations, since the comparison is exact.
            const double expected =
                (c.mix * out[1] + (1.0 - c.mix) * out[2]) * static_cast<double>(c.output);
            ASSERT_EQ(out[0], expected) << "frame " << i;
        }
    }
}

TEST(CombNode, ANonFiniteExcitationCountsZeroAndTheLoopRingsOn) {
    const auto c = controls(0.95f, 0.1f);
    m::CombNode reference = node(CombFeedbackLaw::Feedback, c);
    // Both nodes start from the same clean impulse, so they ring alike before the bad values
    // begin.
    m::CombNode poisoned = node(CombFeedbackLaw::Feedback, c);
    (void)frame(reference, inputs(1.0f), c);
    (void)frame(poisoned, inputs(1.0f), c);
    for (int i = 0; i < 1000; ++i) {
        const float bad = i % 2 == 0 ? nan_f : INFINITY;
        const Outputs expected = frame(reference, inputs(0.0f), c);
        const Outputs out = frame(poisoned, inputs(bad), c);
        // All ten outputs are compared. A NaN that got into the delay line would go round with the
        // feedback and make this fail, as it never equals itself.
        ASSERT_EQ(out, expected) << "frame " << i;
    }
    // The loop still sounds after 1000 frames, about ten periods, so the comparisons above weren't
    // between silent nodes.
    EXPECT_NE(frame(poisoned, inputs(0.0f), c)[1], 0.0);
}

TEST(CombNode, EachModeReadsOnlyItsOwnLoopOffset) {
    struct Case {
        std::string name;
        CombFeedbackLaw mode;
        float loop;
        std::size_t ignored; // the input that must change nothing
        std::size_t read;    // the one that must
    };
    const Case cases[] = {
        {"feedback ignores the decay offset", CombFeedbackLaw::Feedback, 0.5f, 6, 4},
        {"decay_positive ignores the feedback offset", CombFeedbackLaw::DecayPositive, 500.0f, 4,
         6},
        {"decay_negative ignores the feedback offset", CombFeedbackLaw::DecayNegative, 500.0f, 4,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = controls(c.loop, 0.25f);
        // Three separate nodes, so each result is a first frame from the same empty line and
        // differs only by the offset put in.
        m::CombNode plain = node(c.mode, settings);
        m::CombNode ignoring = node(c.mode, settings);
        m::CombNode reading = node(c.mode, settings);
        std::array<float, 9> offset_ignored = inputs(1.0f);
        offset_ignored[c.ignored] = 0.3f;
        std::array<float, 9> offset_read = inputs(1.0f);
        offset_read[c.read] = 0.3f;
        const Outputs base = frame(plain, inputs(1.0f), settings);
        EXPECT_EQ(frame(ignoring, offset_ignored, settings), base);
        // Output 6 moves with the loop control. It is checked by itself, because the first frame
        // is too early for a changed gain to be heard in the resonance.
        EXPECT_NE(frame(reading, offset_read, settings)[6], base[6]);
    }
}

TEST(CombNode, FollowsPitchAndFrequencyInputs) {
    std::array<float, 9> c = controls(0.5f, 0.0f);
    c[0] = 2.0f;    // ratio
    c[1] = 12.0f;   // an octave up
    c[2] = -600.0f; // half an octave down
    m::CombNode comb = node(CombFeedbackLaw::Feedback, c);
    std::array<float, 9> in = inputs(0.0f, 100.0f);
    in[2] = -6.0f; // and another half
    in[3] = 50.0f; // plus 50 Hz
    // The transpositions cancel: 12 semitones, less 600 cents, less 6 semitones. The hertz offset
    // is added after the ratio, giving 250; added before it, the result would be 300.
    EXPECT_NEAR(frame(comb, in, c)[9], 100.0 * 2.0 + 50.0, 1e-4);
    // The NaN spreads through ratio and offset, so the whole result is replaced: 440, with neither
    // the doubling nor the 50 Hz applied.
    in[1] = nan_f;
    EXPECT_EQ(frame(comb, in, c)[9], 440.0) << "a NaN frequency designs at 440 Hz";
}

TEST(CombNode, NarrowsItsOutputsToTheBinary32Range) {
    // Finite values beyond the float range stop at its largest value, with their sign kept, while
    // NaN and infinity become 0. 1e-50 is too small for a float and rounds to 0.
    const Outputs wide{1e300, -1e300, nan_d, INFINITY, 0.1, -0.0, 3.5, 1e-50, 1.0, 440.0};
    std::array<float, 10> narrow{};
    m::CombNode::narrow_outputs(wide, narrow);
    const float largest = std::numeric_limits<float>::max();
    const std::array<float, 10> expected{largest, -largest, 0.0f, 0.0f, 0.1f,
                                         -0.0f,   3.5f,     0.0f, 1.0f, 440.0f};
    EXPECT_EQ(narrow, expected);
}

TEST(CombNode, RestartsAtANoteStartOnlyWhenAskedAndAlwaysAtAVoiceReset) {
    std::array<float, 9> c = controls(0.9f, 0.0f);
    m::CombNode comb = node(CombFeedbackLaw::Feedback, c);
    (void)frame(comb, inputs(1.0f), c);
    // note_start takes the setting from the controls it is handed, so one node can keep its
    // ringing at this note and drop it at the next.
    c[8] = 0.0f;
    comb.note_start(c);
    EXPECT_EQ(comb.comb().history().fill_count(), 1U) << "kept without clear on note";
    c[8] = 1.0f;
    comb.note_start(c);
    EXPECT_EQ(comb.comb().history().fill_count(), 0U);
    (void)frame(comb, inputs(1.0f), c);
    // restart takes no controls: besides the line it resets the damping filter's memory and the
    // trigger latch.
    comb.restart();
    EXPECT_EQ(comb.comb().history().fill_count(), 0U);
    EXPECT_EQ(comb.damping_state(), 0.0);
    EXPECT_FALSE(comb.clear_latched());
}

TEST(CombNode, ATwinCopiedMidRingRendersTheSameFromThere) {
    const auto c = controls(500.0f, 0.3f);
    m::CombNode source = node(CombFeedbackLaw::DecayNegative, c);
    // Built with another decay and damping but with the same mode and layout, since a history can
    // only be copied to one of equal capacity.
    m::CombNode twin = node(CombFeedbackLaw::DecayNegative, controls(1000.0f, 0.5f));
    for (int i = 0; i < 300; ++i) {
        (void)frame(source, inputs(i < 10 ? 1.0f : 0.0f, 700.0f), c);
    }
    // The copy is made in mid-ring, with the line filled and the damping filter loaded. Anything
    // left out would show as a difference within the 500 frames below, which get no excitation.
    twin.copy_from(source);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(frame(twin, inputs(0.0f, 700.0f), c), frame(source, inputs(0.0f, 700.0f), c));
    }
}

TEST(CombFeedbackLaw, ItsModeTexts) {
    EXPECT_EQ(m::text_of(CombFeedbackLaw::Feedback), "feedback");
    EXPECT_EQ(m::text_of(CombFeedbackLaw::DecayPositive), "decay_positive");
    EXPECT_EQ(m::text_of(CombFeedbackLaw::DecayNegative), "decay_negative");
}

// A comb resonator compiled in a patch, its row planned at 48 kHz.
struct PlannedComb {
    m::CompiledNode node;
    m::NodeStorageRow row;
};

[[nodiscard]] PlannedComb planned_comb(std::uint16_t minimum_hz = 20) {
    const m::CompiledNode node = modular_test_support::compiled_node(
        {K::CombResonator{minimum_hz, CombFeedbackLaw::DecayPositive}});
    const auto row = m::NodeStorageRow::plan(node, false, 48000.0f);
    EXPECT_TRUE(row.has_value());
    // The empty row lets the helper return after a failed plan; the failure is already recorded by
    // the EXPECT above.
    return {node, row.value_or(m::NodeStorageRow{})};
}

TEST(CombNodeStorage, PlansItsRecordAndItsHistory) {
    const PlannedComb comb = planned_comb();
    ASSERT_EQ(comb.row.construction.comb, layout());
    EXPECT_EQ(comb.row.construction.first, 1U) << "the mode";
    const m::StorageSize controls = *m::NodeControlStorage::size(comb.row.controls);
    // The comb adds two allocations to those of its controls: the node's own record, and a delay
    // line of 2404 * 8 = 19232 bytes.
    EXPECT_EQ(comb.row.total, (m::StorageSize{controls.bytes + sizeof(m::CombNode) + 19232,
                                              controls.allocations + 2}));
    // The row and the resources each work out the layout on their own. They have to agree, because
    // building a node stops the process when the two differ.
    EXPECT_EQ(m::CombMemory::layout(comb.node.kind, 48000.0).value(), comb.row.construction.comb)
        << "the resources prepare the row's layout";
}

TEST(CombNodeStorage, BuildsFromThePreparedLayoutAndRefusesAHistoryItCannotAllocate) {
    const PlannedComb comb = planned_comb();
    const m::CombLayout prepared = layout();
    const auto built =
        m::NodeStorage::build(comb.node, 1, comb.node.parameters, comb.row, 48000.0f, prepared);
    ASSERT_TRUE(built.has_value());
    const auto* state = built->state.get_if<m::StorageKind::CombResonator>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ((*state)->comb().history().capacity(), 2404U);
    EXPECT_EQ((*state)->comb().mode(), CombFeedbackLaw::DecayPositive);

    // Only requests as large as the delay line or larger are refused. The failure must come back
    // as an error and not as an exception or a node without its history.
    const auto refused = base_core::testing::with_allocations_refused_from(prepared.bytes, [&] {
        return m::NodeStorage::build(comb.node, 1, comb.node.parameters, comb.row, 48000.0f,
                                     prepared);
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), m::StorageLayoutError::CapacityOverflow);
}

TEST(CombNodeStorageDeathTest, NeedsThePreparedLayoutOfItsRow) {
    const PlannedComb comb = planned_comb();
    // A layout that is valid in itself, but for a lowest frequency of 40 Hz where the row was
    // planned for 20. A missing layout, below, is stopped by the same check.
    const m::CombLayout other = m::CombLayout::create(40, 48000.0).value();
    EXPECT_DEATH(
        (void)m::NodeStorage::build(comb.node, 1, comb.node.parameters, comb.row, 48000.0f, other),
        "prepared comb layout");
    EXPECT_DEATH((void)m::NodeStorage::build(comb.node, 1, comb.node.parameters, comb.row, 48000.0f,
                                             std::nullopt),
                 "prepared comb layout");
}

TEST(CombNodeStorage, AVoiceOfAPreparedPatchGetsItsHistoryOrIsRefusedWhole) {
    namespace t = modular_test_support;
    m::ModularPatch patch = t::oscillator_patch();
    // The patch already holds two nodes, so the comb gets index 2, the noise 3 and the wavefolder
    // 4 in the plan and in the voice.
    patch.nodes.push_back(t::node(10, {K::CombResonator{40, CombFeedbackLaw::Feedback}}));
    patch.nodes.push_back(t::node(11, {K::PhysicalNoise{8}}));
    patch.nodes.push_back(t::node(12, {K::Wavefolder{}}));
    const m::CompiledPatch compiled = t::compile_or_fail(patch);
    auto plan = m::ResourcePlan::build(compiled, m::StorageArguments{}, 48000.0f, {});
    ASSERT_TRUE(plan.has_value()) << "the storage plan admits the three kinds";
    const m::CombLayout expected = m::CombLayout::create(40, 48000.0).value();
    ASSERT_EQ(plan->entries.at(2), expected);
    EXPECT_EQ(plan->recipe.node_row(2).construction.comb, expected);
    const m::PreparedResources resources = m::ResourcePlan::prepare(*plan, std::nullopt);

    const auto voice =
        m::PreparedResources::collect_for_voice(compiled, 0, resources, plan->recipe, 48000.0f);
    ASSERT_TRUE(voice.has_value());
    ASSERT_EQ(voice->size(), 5U);
    EXPECT_EQ((*voice)[2].state.kind(), m::StorageKind::CombResonator);
    EXPECT_EQ((*voice)[3].state.kind(), m::StorageKind::ShapedNoise);
    EXPECT_EQ((*voice)[4].state.kind(), m::StorageKind::Wavefolder);

    // The voice is all or nothing: when the comb's line can't be allocated, the caller gets the
    // error and not a list of the nodes built so far.
    const auto refused = base_core::testing::with_allocations_refused_from(expected.bytes, [&] {
        return m::PreparedResources::collect_for_voice(compiled, 0, resources, plan->recipe,
                                                       48000.0f);
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), m::StorageLayoutError::CapacityOverflow);
}

// A noise burst (coloured at −6 dB per octave, shaped by an envelope of
// 5 ms decay to silence, through two one-pole lowpasses at about 110 Hz made
// of exponential slews) into a comb resonator (220 Hz, damping 0.25,
// "decay_positive" 1000 ms) into a wavefolder, compiled, planned and built
// at 48 kHz, and evaluated as the voice runtime will: a block at a time,
// each node over the whole block in evaluation order, its inputs gathered
// from its cables. With damping 0.25 every harmonic of the comb rings about
// as long as the fundamental, so which line is strongest is the
// excitation's to say: the lowpassed burst leaves the fundamental on top.
struct RingingPatch {
    static constexpr std::uint32_t noise = 10;
    static constexpr std::uint32_t envelope = 11;
    static constexpr std::uint32_t comb = 12;
    static constexpr std::uint32_t folder = 13;
    static constexpr std::uint32_t first_lowpass = 14;
    static constexpr std::uint32_t second_lowpass = 15;

    [[nodiscard]] static m::ModularPatch small_patch() {
        namespace t = modular_test_support;
        using P = m::ParameterId;
        m::ModularPatch patch = t::oscillator_patch();
        m::PatchNode burst = t::node(noise, {K::ColoredNoise{16}});
        burst.parameters = m::AuthoredParameters::binary32({{{P::Slope}, -6.0f}});
        patch.nodes.push_back(burst);
        for (const std::uint32_t id : {first_lowpass, second_lowpass}) {
            m::PatchNode lowpass = t::node(id, {K::Slew{m::CurveLaw::Exponential}});
            // A time constant of 1.447 ms is a corner of 1 / (2π * 0.001447 s), about 110 Hz. Rise
            // and fall must be equal, or the slew would treat the two directions differently and
            // no longer act as a plain lowpass.
            lowpass.parameters =
                m::AuthoredParameters::binary32({{{P::RiseTime}, 1.447f}, {{P::FallTime}, 1.447f}});
            patch.nodes.push_back(lowpass);
        }
        m::PatchNode shape = t::node(envelope, {K::Envelope{}});
        shape.parameters = m::AuthoredParameters::binary32(
            {{{P::Attack}, 0.5f}, {{P::Decay}, 5.0f}, {{P::Sustain}, 0.0f}});
        patch.nodes.push_back(shape);
        m::PatchNode resonator =
            t::node(comb, {K::CombResonator{20, CombFeedbackLaw::DecayPositive}});
        resonator.parameters = m::AuthoredParameters::binary32(
            {{{P::Damping}, 0.25f}, {{P::ResonanceDecay}, 1000.0f}});
        patch.nodes.push_back(resonator);
        m::PatchNode fold = t::node(folder, {K::Wavefolder{}});
        fold.parameters = m::AuthoredParameters::binary32({{{P::Drive}, 1.5f}});
        patch.nodes.push_back(fold);
        // Assigned, not appended: the cables that came with the oscillator patch are dropped, so
        // only the folder feeds node 2, through both of its inputs.
        patch.cables = {t::cable(envelope, 0, noise, 5),
                        t::cable(noise, 0, first_lowpass, 0),
                        t::cable(first_lowpass, 0, second_lowpass, 0),
                        t::cable(second_lowpass, 0, comb, 0),
                        t::cable(comb, 0, folder, 0),
                        t::cable(folder, 0, 2, 0),
                        t::cable(folder, 0, 2, 1)};
        return patch;
    }

    // Each node's seed drawn from the patch's, a comb's delay memory laid
    // out for it.
    [[nodiscard]] static modular_test_support::NodeBlocks make() {
        m::CompiledPatch compiled = modular_test_support::compile_or_fail(small_patch());
        std::vector<m::NodeStorage> storage;
        for (const m::CompiledNode& node : compiled.program.nodes) {
            const auto row = m::NodeStorageRow::plan(node, false, rate);
            EXPECT_TRUE(row.has_value()) << static_cast<int>(node.storage_kind);
            // The layout is doubly wrapped: the outer result says whether it could be worked out,
            // the inner one is empty for kinds without a delay line. build takes the inner one.
            const auto prepared = m::CombMemory::layout(node.kind, rate);
            EXPECT_TRUE(prepared.has_value());
            // The base is fixed, so each run renders the same noise and the measurements below
            // repeat. Different node seeds give different streams.
            auto built = m::NodeStorage::build(node, 0x2468ACE1U + 2 * node.seed, node.parameters,
                                               row.value_or(m::NodeStorageRow{}), rate,
                                               prepared.value_or(std::nullopt));
            EXPECT_TRUE(built.has_value());
            storage.push_back(std::move(built).value());
        }
        // The loop above still reads the compiled patch, so it is moved only here. The voice plays
        // note 57, 220 Hz, which is where the comb has to ring.
        return {std::move(compiled), std::move(storage), rate, most_frames,
                m::VoiceContext<float>{220.0f, 57.0f, 1.0f, 1.0f, {}}};
    }

    // `frames` frames; the comb's resonance and tuned pitch and the
    // wavefolder's output appended.
    void block(std::size_t frames) {
        blocks.block(frames);
        const std::uint32_t resonator = blocks.output_slot(comb);
        const std::uint32_t fold = blocks.output_slot(folder);
        for (std::size_t f = 0; f < frames; ++f) {
            // A node's outputs lie in consecutive slots, so the resonance is 1 and the tuned
            // frequency 9 after its first output.
            resonance.push_back(blocks.slot(resonator + 1, f));
            folded.push_back(blocks.slot(fold, f));
            tuned.push_back(blocks.slot(resonator + 9, f));
        }
    }

    static constexpr float rate = 48000.0f;
    static constexpr std::size_t most_frames = 256;
    modular_test_support::NodeBlocks blocks = make();
    std::vector<float> resonance;
    std::vector<float> folded;
    std::vector<float> tuned;
};

// `length` frames of `x` from `first` under a Hann window.
[[nodiscard]] std::vector<double> windowed(const std::vector<float>& x, std::size_t first,
                                           std::size_t length) {
    std::vector<double> segment(length);
    for (std::size_t n = 0; n < length; ++n) {
        // The window is 0 at the first sample and 1 in the middle. It keeps a strong line from
        // spilling over distant ones, which a plain cut would allow. The caller must make sure
        // that x holds first + length samples.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                                   static_cast<double>(length));
        segment[n] = window * static_cast<double>(x[first + n]);
    }
    return segment;
}

// |X(f)|² of a segment at 48 kHz (Goertzel's recurrence).
[[nodiscard]] double power_at(const std::vector<double>& segment, double frequency) {
    // The frequency need not be a whole number of cycles in the segment, which is what allows the
    // scan in hundredths of a hertz. The result isn't normalised: two samples of 1 at 0 Hz give 4,
    // the square of their sum. Compare only segments of equal length and window.
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / 48000.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double value : segment) {
        const double s0 = value + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

TEST(CombNode, ANoiseBurstRingsAtTheFundamentalAndDecaysSixtyDecibelsInTheTarget) {
    // 1.5 s in blocks of 256 are measured; blocks of 64 and of 1 render the
    // first 0.3 s of the same samples.
    std::vector<float> reference;
    std::vector<float> reference_folded;
    // Blocks of 256 come first because that run sets the reference. The later runs are shorter and
    // are compared with its beginning, then skip the measurements.
    for (const std::size_t block : {std::size_t{256}, std::size_t{64}, std::size_t{1}}) {
        SCOPED_TRACE(block);
        const std::size_t frames = block == 256 ? 72000 : 14400;
        RingingPatch patch;
        // The three vectors get their full size before counting starts, since block() appends to
        // them inside the counted call.
        patch.resonance.reserve(frames);
        patch.folded.reserve(frames);
        patch.tuned.reserve(frames);
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (std::size_t done = 0; done < frames; done += block) {
                patch.block(std::min(block, frames - done));
            }
        });
        EXPECT_EQ(allocations, 0U);
        ASSERT_EQ(patch.resonance.size(), frames);
        if (!reference.empty()) {
            EXPECT_TRUE(
                std::equal(patch.resonance.begin(), patch.resonance.end(), reference.begin()));
            EXPECT_TRUE(
                std::equal(patch.folded.begin(), patch.folded.end(), reference_folded.begin()));
            continue;
        }
        reference = patch.resonance;
        reference_folded = patch.folded;
        EXPECT_EQ(patch.tuned.back(), 220.0f);

        // The strongest line of the ringing, 0.1 s to 0.6 s: a scan of whole
        // hertz from 50 Hz to 3 kHz, then of hundredths around the best.
        const std::vector<double> ringing = windowed(reference, 4800, 24000);
        double best = 0.0;
        double best_power = 0.0;
        for (double f = 50.0; f <= 3000.0; f += 1.0) {
            const double p = power_at(ringing, f);
            if (p > best_power) {
                best_power = p;
                best = f;
            }
        }
        const double coarse = best;
        // best_power carries over from the coarse scan, so the whole hertz found there stands
        // unless a finer step is stronger.
        for (double f = coarse - 1.0; f <= coarse + 1.0; f += 0.01) {
            const double p = power_at(ringing, f);
            if (p > best_power) {
                best_power = p;
                best = f;
            }
        }
        EXPECT_NEAR(best, 220.0, 0.5);
        const double fundamental = power_at(ringing, 220.0);
        std::cout << "comb ringing lines over the fundamental: 440 Hz "
                  << 10.0 * std::log10(power_at(ringing, 440.0) / fundamental) << " dB, 660 Hz "
                  << 10.0 * std::log10(power_at(ringing, 660.0) / fundamental) << " dB\n";

        // The fundamental's level in 0.1 s windows every 50 ms from 0.1 s to
        // 1.2 s, fitted by least squares: the time of a 60 dB fall.
        std::vector<double> times;
        std::vector<double> levels;
        // Windows of 4800 samples start every 2400, the last at 52800: 21 points. They begin at
        // 0.1 s, when the burst has long died away and only the loop's own decay is left.
        for (std::size_t start = 4800; start + 4800 <= 57600; start += 2400) {
            // Each level is placed at the middle of its window, the first at 0.15 s. A shift
            // common to all points would not change the slope.
            times.push_back(static_cast<double>(start + 2400) / 48000.0);
            levels.push_back(10.0 * std::log10(power_at(windowed(reference, start, 4800), 220.0)));
        }
        const auto n = static_cast<double>(times.size());
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            sx += times[i];
            sy += levels[i];
            sxx += times[i] * times[i];
            sxy += times[i] * levels[i];
        }
        // An exponential decay is a straight line in decibels, and this is the slope of its least
        // squares fit. The divisor isn't 0, as the times differ.
        const double db_per_second = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        // A slope of -60 dB a second gives 1000 ms. A level that rises gives a negative time and
        // fails the check, which allows 5 percent.
        const double sixty_db_ms = -60.0 / db_per_second * 1000.0;
        EXPECT_NEAR(sixty_db_ms, 1000.0, 50.0);
        std::cout << std::fixed << std::setprecision(3) << "comb ringing: strongest line " << best
                  << " Hz, 60 dB in " << sixty_db_ms << " ms\n";
    }
}

} // namespace modular_comb_test
} // namespace
