// The oscillator node's state for its four numerics laws, and the binary64
// tuning law its binary64 laws tune by.
#include <synth_core/synth/modular/nodes/oscillator/oscillator_node.hpp>
#include <synth_core/synth/modular/nodes/tuning64/binary64_tuning.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace modular_oscillator_node_test {
namespace {

namespace m = synth_core::modular;
using m::OscillatorNumerics;
using m::OscillatorShape;
using m::ParameterValue;
using N = OscillatorNumerics;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Tests that loop over this list expect the legacy oscillator for the first law and the precise
// one for the other three.
constexpr std::array<N, 4> all_laws{N::LegacyPhase, N::AccuratePhase, N::Binary64Tuning,
                                    N::Binary64Precision};

// The node's phase, whichever oscillator it holds.
[[nodiscard]] double phase_of(const m::OscillatorNode& node) {
    // A node holds one of two oscillator types, and the accessor of the type it does not hold
    // returns null. The legacy phase is a float, widened here without loss so that both kinds can
    // be compared as doubles.
    return node.legacy() ? static_cast<double>(node.legacy()->phase)
                         : node.precise()->phase.phase();
}

[[nodiscard]] double triangle_of(const m::OscillatorNode& node) {
    return node.legacy() ? static_cast<double>(node.legacy()->triangle_state)
                         : node.precise()->triangle_state;
}

TEST(OscillatorNode, ANonFiniteRateBuildsAt8000Hz) {
    for (const N law : all_laws) {
        SCOPED_TRACE(static_cast<int>(law));
        const m::OscillatorNode node(OscillatorShape::Saw, law, nan_f,
                                     ParameterValue::binary32(0.0f));
        EXPECT_EQ(node.numerics(), law);
        if (law == N::LegacyPhase) {
            ASSERT_NE(node.legacy(), nullptr);
            EXPECT_EQ(node.legacy()->sample_rate, 8000.0f);
            // 440 / 8000 = 0.055 cycles per sample. The node has not been tuned yet, so the
            // increment comes from the placeholder frequency.
            EXPECT_EQ(node.legacy()->increment, 0.055f) << "the 440 Hz placeholder";
            // 0.01375 equals a quarter of the increment 0.055 and exceeds 1/1200 ≈ 0.00083, so it
            // wins the max.
            EXPECT_FLOAT_EQ(node.legacy()->leak, 0.98625f) << "1 − max(1/1200, 0.01375)";
            EXPECT_EQ(node.legacy()->pulse_width, 0.5f);
        } else {
            ASSERT_NE(node.precise(), nullptr);
            EXPECT_EQ(node.precise()->sample_rate, 8000.0);
            EXPECT_EQ(node.precise()->frequency, 440.0);
            EXPECT_EQ(node.precise()->increment, 0.055);
            // The precise oscillator stores the loss, 1 minus the leak, where the legacy one
            // stores the leak itself, so the loss is converted before comparing.
            EXPECT_DOUBLE_EQ(1.0 - node.precise()->leak_loss, 0.98625);
            EXPECT_EQ(node.precise()->pulse_width, 0.5);
        }
    }
}

TEST(OscillatorNode, RunsAtItsRateAbove8000HzAndRaisesLowerOnes) {
    struct Case {
        float rate;
        float runs_at;
    };
    // 8000 Hz is a lower limit only: 7000 is raised to it, while 1.6 MHz is kept as it is.
    const Case cases[] = {
        {7000.0f, 8000.0f}, {8000.0f, 8000.0f}, {96000.0f, 96000.0f}, {1.6e6f, 1.6e6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const m::OscillatorNode legacy(OscillatorShape::Sine, N::LegacyPhase, c.rate,
                                       ParameterValue::binary32(0.0f));
        EXPECT_EQ(legacy.legacy()->sample_rate, c.runs_at);
        const m::OscillatorNode precise(OscillatorShape::Sine, N::Binary64Precision, c.rate,
                                        ParameterValue::binary64(0.0));
        EXPECT_EQ(precise.precise()->sample_rate, static_cast<double>(c.runs_at));
    }
}

TEST(OscillatorNode, StartsAtItsNoteStartPhaseWithTheTriangleOnItsWave) {
    struct Case {
        std::string name;
        float start;
        double phase;
        double triangle; // the triangle's value there
    };
    // The triangle is 1 - 4·|p - 0.5|, so it is -1 at phase 0, 0 at 0.25 and 0.75, and 1 at 0.5.
    // Starting its state there avoids a jump from a state that does not fit the phase. Starts
    // outside [0, 1) are wrapped and those that are not finite become 0.
    const Case cases[] = {
        {"-0.25 wraps up to 0.75", -0.25f, 0.75, 0.0},
        {"1.25 reduces to 0.25", 1.25f, 0.25, 0.0},
        {"0.5 is the crest", 0.5f, 0.5, 1.0},
        {"1 is phase 0", 1.0f, 0.0, -1.0},
        {"NaN is phase 0", nan_f, 0.0, -1.0},
        {"infinity is phase 0", std::numeric_limits<float>::infinity(), 0.0, -1.0},
    };
    for (const Case& c : cases) {
        for (const N law : all_laws) {
            SCOPED_TRACE(c.name + ", law " + std::to_string(static_cast<int>(law)));
            // The start phase is given in the width that belongs to the law. The values in the
            // table are exact in both widths, so one expected phase serves all four laws.
            const ParameterValue start = law == N::Binary64Precision
                                             ? ParameterValue::binary64(c.start)
                                             : ParameterValue::binary32(c.start);
            const m::OscillatorNode node(OscillatorShape::Triangle, law, 48000.0f, start);
            EXPECT_EQ(phase_of(node), c.phase);
            EXPECT_EQ(triangle_of(node), c.triangle);
            if (node.precise() != nullptr) {
                EXPECT_EQ(node.precise()->triangle_compensation, 0.0);
                EXPECT_EQ(node.precise()->shape, OscillatorShape::Triangle);
            } else {
                EXPECT_EQ(node.legacy()->shape, OscillatorShape::Triangle);
            }
        }
    }
}

TEST(OscillatorNode, OnlyBinary64PrecisionKeepsABinary64StartPhase) {
    const ParameterValue tenth = ParameterValue::binary64(0.1);
    const m::OscillatorNode precise(OscillatorShape::Saw, N::Binary64Precision, 48000.0f, tenth);
    // Doubles near 0.1 are about 1.4e-17 apart, so a tolerance of 1e-17 demands the very same
    // value. The binary64 tuning law rounds the start to 0.1f instead, which is about 1.5e-9
    // higher.
    EXPECT_NEAR(precise.precise()->phase.phase(), 0.1, 1e-17);
    const m::OscillatorNode tuned(OscillatorShape::Saw, N::Binary64Tuning, 48000.0f, tenth);
    EXPECT_NEAR(tuned.precise()->phase.phase(), static_cast<double>(0.1f), 1e-17);
    EXPECT_NE(tuned.precise()->phase.phase(), precise.precise()->phase.phase());
}

TEST(Binary64Tuning, TunesRatioTransposeFineAndOffsets) {
    struct Case {
        std::string name;
        std::array<double, 3> inputs;   // base, pitch, linear offset
        std::array<double, 3> controls; // ratio, transpose, fine
        double frequency;
    };
    // The frequency is base × ratio × 2^(semitones / 12) + linear offset, with fine in cents. For
    // the third case -24 + 1200 / 100 = -12 semitones gives 220. In the fifth, 96 + 96 + 12 = 204
    // is clamped to 192, or 16 octaves, giving 65536. Whole octaves are used so that results can
    // be compared exactly.
    const Case cases[] = {
        {"the base", {440.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 440.0},
        {"an octave of pitch input", {440.0, 12.0, 0.0}, {1.0, 0.0, 0.0}, 880.0},
        {"transpose and fine add up", {440.0, 0.0, 0.0}, {1.0, -24.0, 1200.0}, 220.0},
        {"ratio and linear offset", {100.0, 0.0, 5.0}, {3.0, 0.0, 0.0}, 305.0},
        {"the semitone sum clamps at 192", {1.0, 96.0, 0.0}, {1.0, 96.0, 1200.0}, 65536.0},
        {"and at -192", {65536.0, -200.0, 0.0}, {1.0, 0.0, 0.0}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::Binary64TuningCache wide;
        EXPECT_EQ(m::Binary64Tuning::frequency(wide, c.inputs, c.controls), c.frequency);
        // The binary32 operand forms widen their operands exactly.
        const std::array<float, 3> inputs32{static_cast<float>(c.inputs[0]),
                                            static_cast<float>(c.inputs[1]),
                                            static_cast<float>(c.inputs[2])};
        const std::array<float, 3> controls32{static_cast<float>(c.controls[0]),
                                              static_cast<float>(c.controls[1]),
                                              static_cast<float>(c.controls[2])};
        // Each operand form gets a cache of its own, so it has to compute its power itself and
        // cannot reuse that of the form before it.
        m::Binary64TuningCache mixed;
        m::Binary64TuningCache narrow;
        EXPECT_EQ(m::Binary64Tuning::frequency(mixed, c.inputs, controls32), c.frequency);
        EXPECT_EQ(m::Binary64Tuning::frequency(narrow, inputs32, controls32), c.frequency);
    }
}

TEST(Binary64Tuning, ComputesItsPowerOnlyWhenTheOctaveValueChanges) {
    m::Binary64TuningCache cache;
    // An all-ones pattern is a NaN, so the first call finds no match and computes the power.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cache.octaves), ~std::uint64_t{0})
        << "a key no sum gives";
    const std::array<double, 3> inputs{440.0, 7.0, 0.0};
    const std::array<double, 3> controls{1.0, 0.0, 0.0};
    const double first = m::Binary64Tuning::frequency(cache, inputs, controls);
    EXPECT_EQ(cache.octaves, 7.0 / 12.0);
    EXPECT_EQ(first, std::fma(440.0, std::exp2(7.0 / 12.0), 0.0));
    // The same octave value reuses the stored power.
    cache.power = 2.0;
    EXPECT_EQ(m::Binary64Tuning::frequency(cache, inputs, controls), 880.0);
    const std::array<double, 3> other{440.0, 12.0, 0.0};
    // 12 semitones are one octave, whose true power is also 2, so the key changing to 1.0 is what
    // shows that the cache was updated.
    EXPECT_EQ(m::Binary64Tuning::frequency(cache, other, controls), 880.0);
    EXPECT_EQ(cache.power, 2.0);
    EXPECT_EQ(cache.octaves, 1.0);
}

} // namespace
} // namespace modular_oscillator_node_test
