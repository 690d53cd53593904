// The unison bank and node: positions, detune, pans, the count
// normalisation and the phase restart.
#include <synth_core/synth/modular/nodes/adapters/unison.hpp>
#include <synth_core/synth/unison/voice.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace modular_unison_test {

namespace m = synth_core::modular;
using synth_core::OscillatorShape;
using synth_core::UnisonBank;

constexpr double rate = 48000.0;

// The node's controls for `count` oscillators at their defaults.
std::vector<float> controls_for(std::size_t count) {
    // Eleven shared controls come first, then six for each oscillator, so control j of oscillator
    // i is at 11 + 6 × i + j. The tests below write 5 (start phase), 6 (restart at a note start),
    // 7 (detune in cents), 8 (spread), 9 (phase span) and 10 (normalisation exponent), and within
    // an oscillator's six, 3 (pan) and 4 (phase offset).
    std::vector<float> c{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 15.0f, 0.6f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < count; ++i) {
        c.insert(c.end(), {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    return c;
}

// Frequency 440, no offsets.
constexpr std::array<float, 6> at_440{440.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

TEST(UnisonBank, PositionsRunEvenlyFromMinusOneToOne) {
    // A lone oscillator has no range to spread over: 2 × i / (count - 1) - 1 would divide by zero,
    // so it sits at 0.
    EXPECT_EQ(UnisonBank::position(0, 1), 0.0);
    EXPECT_EQ(UnisonBank::position(0, 3), -1.0);
    EXPECT_EQ(UnisonBank::position(1, 3), 0.0);
    EXPECT_EQ(UnisonBank::position(2, 3), 1.0);
    // The second of four: 2 × 1 / 3 - 1 = -1/3.
    EXPECT_DOUBLE_EQ(UnisonBank::position(1, 4), -1.0 / 3.0);
}

TEST(UnisonNode, ThreeOscillatorsSitAtMinusZeroAndPlusTheDetuneAndSpread) {
    std::vector<float> c = controls_for(3);
    m::UnisonNode node(3, OscillatorShape::Sine, c, rate);
    // Outputs 0 and 1 are left and right; one output per oscillator follows.
    std::array<float, 5> out{};
    node.process(at_440, c, out);
    const auto voices = node.bank().voices();
    const std::array<double, 3> cents{-15.0, 0.0, 15.0};
    // The control is binary32, so the expected pan starts from 0.6f widened. The double 0.6
    // differs by about 2e-8, too much for EXPECT_DOUBLE_EQ.
    const auto spread = static_cast<double>(0.6f);
    const std::array<double, 3> pans{-spread, 0.0, spread};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(voices[i].ratio, std::exp2(cents[i] / 1200.0)) << i;
        // The increment is stored in binary32 as cycles per sample, hence the wider tolerance. At
        // +15 cents the frequency is about 443.83 Hz.
        EXPECT_NEAR(voices[i].oscillator.increment * 48000.0f, 440.0 * std::exp2(cents[i] / 1200.0),
                    1e-3);
        // The squares of the two weights sum to 2 at any pan. At -0.6, left is √1.6 ≈ 1.265 and
        // right is √0.4 ≈ 0.632.
        EXPECT_DOUBLE_EQ(voices[i].left, std::sqrt(1.0 - pans[i]));
        EXPECT_DOUBLE_EQ(voices[i].right, std::sqrt(1.0 + pans[i]));
    }
    // A single oscillator sits in the middle: its own pan only.
    std::vector<float> one = controls_for(1);
    // Index 14 is 11 + 3, the first oscillator's pan. At position 0 the detune and the spread
    // contribute nothing, so the ratio is exactly 1 and the left weight √(1 + 0.5).
    one[14] = -0.5f;
    m::UnisonNode single(1, OscillatorShape::Saw, one, rate);
    std::array<float, 3> single_out{};
    single.process(at_440, one, single_out);
    EXPECT_EQ(single.bank().voices()[0].ratio, 1.0);
    EXPECT_DOUBLE_EQ(single.bank().voices()[0].left, std::sqrt(1.5));
}

TEST(UnisonNode, TheCountNormalisationScalesEveryOscillator) {
    struct Case {
        float exponent;
        double gain;
    };
    // The gain is count^-exponent: 4^-1 = 0.25, 4^-0.5 = 0.5 and 4^0 = 1.
    for (const Case& c : std::array<Case, 3>{{{1.0f, 0.25}, {0.5f, 0.5}, {0.0f, 1.0}}}) {
        std::vector<float> controls = controls_for(4);
        controls[10] = c.exponent;
        // No spread: the oscillators are centred with weight 1 on both sides, so the left output
        // is their plain sum.
        controls[8] = 0.0f;
        for (std::size_t i = 0; i < 4; ++i) {
            controls[11 + 6 * i + 4] = 0.25f; // each sine starts at its peak
        }
        m::UnisonNode node(4, OscillatorShape::Sine, controls, rate);
        std::array<float, 6> out{};
        node.process(at_440, controls, out);
        EXPECT_DOUBLE_EQ(node.bank().gain(), c.gain) << c.exponent;
        for (std::size_t i = 0; i < 4; ++i) {
            // The first sample is taken at the starting phase, before the increment is added, so
            // the detune cannot yet pull the oscillators off their peak.
            EXPECT_NEAR(out[2 + i], c.gain, 1e-6) << i;
        }
        EXPECT_NEAR(out[0], 4.0 * c.gain, 1e-5);
    }
}

TEST(UnisonNode, APanOfOneFeedsOnlyTheRightAtRootTwo) {
    std::vector<float> c = controls_for(1);
    c[14] = 1.0f;
    c[11 + 4] = 0.25f; // restart offset: a sine at its peak
    m::UnisonNode node(1, OscillatorShape::Sine, c, rate);
    std::array<float, 3> out{};
    node.process(at_440, c, out);
    // Exactly zero, since the left weight is √(1 - 1).
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], std::sqrt(2.0) * out[2], 1e-6);
    EXPECT_NEAR(out[2], 1.0f, 1e-6);
    // Centred: gain 1 each way.
    c[14] = 0.0f;
    // The changed pan acts on the next frame without a rebuild. The phase has moved off the peak
    // by now, so the outputs are compared with one another and not with 1.
    node.process(at_440, c, out);
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1], out[2]);
}

TEST(UnisonNode, RestartWithFullSpanPutsTheOuterOscillatorsHalfACycleAway) {
    std::vector<float> c = controls_for(3);
    c[5] = 0.25f; // start phase
    c[9] = 1.0f;  // span
    // Construction already places the phases. Full span moves the outer oscillators by half a
    // cycle: 0.25 - 0.5 wraps to 0.75, and 0.25 + 0.5 is 0.75 as well.
    m::UnisonNode node(3, OscillatorShape::Triangle, c, rate);
    const auto voices = node.bank().voices();
    EXPECT_EQ(voices[0].oscillator.phase, 0.75f);
    EXPECT_EQ(voices[1].oscillator.phase, 0.25f);
    EXPECT_EQ(voices[2].oscillator.phase, 0.75f);
    EXPECT_EQ(voices[1].oscillator.triangle_state, 0.0f);
    // A note start restarts only when asked; a voice reset always does.
    std::array<float, 5> out{};
    node.process(at_440, c, out);
    // Control 6 is still 0, so this note start lets the running phase go on.
    node.note_start(c);
    EXPECT_NE(node.bank().voices()[1].oscillator.phase, 0.25f);
    node.reset(c);
    EXPECT_EQ(node.bank().voices()[1].oscillator.phase, 0.25f);
    node.process(at_440, c, out);
    c[6] = 1.0f;
    node.note_start(c);
    EXPECT_EQ(node.bank().voices()[1].oscillator.phase, 0.25f);
}

TEST(UnisonNode, NonFiniteInputsAndRatesTakeTheirDefaults) {
    std::vector<float> c = controls_for(2);
    c[7] = std::numeric_limits<float>::quiet_NaN(); // detune: 15 cents
    // An infinite rate is replaced by 48000, as the checks below show.
    m::UnisonNode node(2, OscillatorShape::Pulse, c, std::numeric_limits<double>::infinity());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 4> out{};
    node.process(std::array<float, 6>{440.0f, 0.0f, nan, nan, 0.0f, 0.0f}, c, out);
    // The second of two oscillators is at position 1, so it takes the whole default detune.
    EXPECT_DOUBLE_EQ(node.bank().voices()[1].ratio, std::exp2(15.0 / 1200.0));
    EXPECT_EQ(node.bank().voices()[0].oscillator.pulse_width, 0.5f);
    EXPECT_EQ(node.bank().voices()[0].oscillator.sample_rate, 48000.0f);
    // Frequencies stop at 0.45 × rate.
    node.process(std::array<float, 6>{1.0e6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, c, out);
    // Unlimited, 1 MHz would advance about 20.8 cycles per sample; the limit here is 21600 Hz.
    EXPECT_NEAR(node.bank().voices()[1].oscillator.increment, 0.45f, 1e-7);
}

TEST(UnisonNodeDeathTest, TheOutputsHoldTwoPlusTheCount) {
    std::vector<float> c = controls_for(3);
    m::UnisonNode node(3, OscillatorShape::Sine, c, rate);
    // Three oscillators need 2 + 3 = 5 outputs; this span is one short, and process must stop
    // before it writes.
    std::array<float, 4> out{};
    EXPECT_DEATH(node.process(at_440, c, out), "a unison node has its 2 \\+ n outputs");
}

} // namespace modular_unison_test
} // namespace
