// The ADSR envelope and the contour settings: both settings laws, the stage
// timings at 48 kHz in the envelope's binary32 arithmetic (attack, decay,
// release, the sustain-1 shortcut), that new settings keep the value and the
// stage, the rate law, and that a step allocates nothing.
#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/envelope/dahdsr.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace envelope_adsr_test {
namespace {

using namespace synth_core;

// Checks the ADSR envelope and the DAHDSR settings and initial state against expected numbers,
// many of them exact. The settings tests run tables of raw and corrected values. The envelope
// tests call start(), step() and release() themselves and read the public `value` and `stage` in
// between. Stage lengths come from frames_in(), which carries on from the envelope's current
// state, so the order of the checks matters.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Steps until the stage leaves `stage`; the steps taken (the frame on which
// it left), or `limit`.
std::uint64_t frames_in(AdsrEnvelope& envelope, AdsrStage stage, std::uint64_t limit) {
    // The step that leaves the stage is counted too. An envelope already in another stage gives 0,
    // and `limit` keeps a stage that never ends from hanging the test.
    std::uint64_t frames = 0;
    while (envelope.stage == stage && frames < limit) {
        (void)envelope.step();
        ++frames;
    }
    return frames;
}

TEST(AdsrSettings, NonFiniteFieldsTakeDefaultsThenClampAndAreWrittenBack) {
    struct Case {
        std::string label;
        AdsrSettings given;
        AdsrSettings expected;
    };
    // Infinity is replaced, not clamped: an infinite decay becomes the default 150 ms, while 1e6
    // is cut to 20000.
    const std::vector<Case> cases{
        {"defaults", {}, {5.0f, 150.0f, 0.7f, 250.0f}},
        {"non-finite", {nan_f, inf_f, -inf_f, nan_f}, {5.0f, 150.0f, 0.7f, 250.0f}},
        {"below", {0.0f, 0.0f, -1.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 2.0f}},
        {"above", {1e6f, 1e6f, 2.0f, 1e6f}, {20000.0f, 20000.0f, 1.0f, 30000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.given.sanitized(), c.expected);
        // The constructor and configure() write the corrected settings back into their argument,
        // so each gets its own copy of the raw ones.
        AdsrSettings written = c.given;
        AdsrEnvelope envelope(written, 48000.0f);
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(envelope.settings, c.expected);
        AdsrSettings again = c.given;
        envelope.configure(again);
        EXPECT_EQ(again, c.expected);
    }
}

TEST(AdsrEnvelope, StagesTakeTheirTimesAt48kHz) {
    AdsrSettings settings; // 5 ms, 150 ms, 0.7, 250 ms
    AdsrEnvelope envelope(settings, 48000.0f);
    EXPECT_EQ(envelope.stage, AdsrStage::Idle);
    // One millisecond is 48 frames, so the 5 ms attack is 240 frames and the 150 ms decay 7200,
    // both inside the tolerances below.
    envelope.start();
    // The attack aims at 1.3 and is cut at exactly 1 after 5 ms.
    EXPECT_NEAR(static_cast<double>(frames_in(envelope, AdsrStage::Attack, 100000)), 240.0, 1.0);
    EXPECT_EQ(envelope.value, 1.0f);
    EXPECT_EQ(envelope.stage, AdsrStage::Decay);
    // The decay reaches the sustain of 0.7 after 150 ms and holds there.
    EXPECT_NEAR(static_cast<double>(frames_in(envelope, AdsrStage::Decay, 100000)), 7201.0, 1.0);
    EXPECT_EQ(envelope.stage, AdsrStage::Sustain);
    EXPECT_LE(envelope.value, 0.7f);
    EXPECT_GT(envelope.value, 0.699f);
    for (int i = 0; i < 48000; ++i) {
        (void)envelope.step();
    }
    EXPECT_NEAR(envelope.value, 0.7f, 1e-6f);
    // Released from 1 it is idle at exactly 0 after about 250 ms.
    envelope.value = 1.0f;
    envelope.release();
    // 11098 frames are about 231 ms, somewhat under the 12000 frames of the 250 ms setting.
    EXPECT_NEAR(static_cast<double>(frames_in(envelope, AdsrStage::Release, 100000)), 11098.0, 1.0);
    EXPECT_EQ(envelope.value, 0.0f);
    EXPECT_EQ(envelope.stage, AdsrStage::Idle);
    // From a lower level the release ends sooner.
    envelope.value = 0.3f;
    envelope.release();
    // Multiplied before the integer division: the bound is 9988 frames, a tenth below the release
    // from 1.
    EXPECT_LT(frames_in(envelope, AdsrStage::Release, 100000), 11098u * 9 / 10);
    // Idle holds its value.
    EXPECT_EQ(envelope.step(), 0.0f);
}

TEST(AdsrEnvelope, ASustainOfOneSkipsTheDecay) {
    AdsrSettings settings{.sustain = 1.0f};
    AdsrEnvelope envelope(settings, 48000.0f);
    // The decay exponent is the 2^−23 floor: its coefficient rounds to 0.
    EXPECT_EQ(envelope.decay_coefficient, 0.0f);
    envelope.start();
    (void)frames_in(envelope, AdsrStage::Attack, 100000);
    // The attack hands over to the decay even here. One step then ends the decay, and with a
    // coefficient of 0 the value stays at exactly 1.
    ASSERT_EQ(envelope.stage, AdsrStage::Decay);
    EXPECT_EQ(envelope.step(), 1.0f);
    EXPECT_EQ(envelope.stage, AdsrStage::Sustain);
}

TEST(AdsrEnvelope, NewSettingsKeepTheValueAndTheStage) {
    AdsrSettings settings;
    AdsrEnvelope envelope(settings, 48000.0f);
    envelope.start();
    // 100 of the attack's 240 frames leave the envelope in mid-stage, where a restart or a jump in
    // value would show.
    for (int i = 0; i < 100; ++i) {
        (void)envelope.step();
    }
    const float value = envelope.value;
    AdsrSettings slower{
        .attack_ms = 500.0f, .decay_ms = 10.0f, .sustain = 0.2f, .release_ms = 9.0f};
    const float before = envelope.attack_coefficient;
    envelope.configure(slower);
    EXPECT_EQ(envelope.value, value);
    EXPECT_EQ(envelope.stage, AdsrStage::Attack);
    EXPECT_LT(envelope.attack_coefficient, before);
    EXPECT_EQ(envelope.settings, slower);
}

TEST(AdsrEnvelope, RateIsDefaultedAndRaised) {
    struct Case {
        float given;
        float rate;
    };
    for (const Case& c : {Case{nan_f, 48000.0f}, Case{inf_f, 48000.0f}, Case{1000.0f, 8000.0f},
                          Case{96000.0f, 96000.0f}}) {
        SCOPED_TRACE(c.given);
        AdsrSettings settings;
        const AdsrEnvelope envelope(settings, c.given);
        EXPECT_EQ(envelope.sample_rate, c.rate);
        const float frames = 0.005f * c.rate;
        // 1.466337 is ln(1.3 / 0.3): an attack aimed at 1.3 has 0.3 left to go when it crosses 1,
        // after `frames` steps (40 at 8000 Hz, 240 at 48000). The comparison is exact, so the
        // formula has to stay in float.
        EXPECT_EQ(envelope.attack_coefficient, 1.0f - std::exp(-1.466337f / frames));
    }
}

TEST(DahdsrSettings, NonFiniteFieldsTakeDefaultsThenClamp) {
    struct Case {
        std::string label;
        DahdsrSettings given;
        DahdsrSettings expected;
    };
    // Unlike the ADSR times, these may go down to 0. The last three fields are held between -8 and
    // 8.
    const std::vector<Case> cases{
        {"defaults", {}, {0.0f, 5.0f, 0.0f, 150.0f, 0.7f, 250.0f, 0.0f, 0.0f, 0.0f}},
        {"non-finite",
         {nan_f, nan_f, inf_f, -inf_f, nan_f, nan_f, nan_f, inf_f, -inf_f},
         {0.0f, 5.0f, 0.0f, 150.0f, 0.7f, 250.0f, 0.0f, 0.0f, 0.0f}},
        {"below",
         {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -9.0f, -9.0f, -9.0f},
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -8.0f, -8.0f, -8.0f}},
        {"above",
         {1e6f, 1e6f, 1e6f, 1e6f, 2.0f, 1e6f, 9.0f, 9.0f, 9.0f},
         {20000.0f, 20000.0f, 20000.0f, 20000.0f, 1.0f, 30000.0f, 8.0f, 8.0f, 8.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.given.sanitized(), c.expected);
    }
}

TEST(DahdsrState, StartsIdleAndClearedAtItsRate) {
    struct Case {
        double given;
        double rate;
    };
    // Two fields need correcting: the state has to store an attack of 5 ms and a sustain of 1 in
    // their place.
    const DahdsrSettings raw{.attack_ms = nan_f, .sustain = 3.0f};
    // A rate that is not a number becomes 48000; finite ones are held between 8000 and 1536000.
    for (const Case& c : {Case{std::numeric_limits<double>::quiet_NaN(), 48000.0},
                          Case{100.0, 8000.0}, Case{1e7, 1536000.0}, Case{44100.0, 44100.0}}) {
        SCOPED_TRACE(c.given);
        const DahdsrState state(raw, c.given);
        EXPECT_EQ(state.sample_rate, c.rate);
        EXPECT_EQ(state.settings, raw.sanitized());
        EXPECT_EQ(state.stage, DahdsrStage::Idle);
        EXPECT_EQ(state.level, 0.0);
        EXPECT_EQ(state.elapsed, 0u);
        EXPECT_EQ(state.length, 0u);
        EXPECT_EQ(state.ramp_total, 0.0);
        EXPECT_EQ(state.gate, 0);
    }
}

TEST(AdsrEnvelope, AStepAllocatesNothing) {
    // Attack and decay take about 48 frames each and the release at most about 96, so 1000 steps
    // per loop run through every stage.
    AdsrSettings settings{.attack_ms = 1.0f, .decay_ms = 1.0f, .release_ms = 2.0f};
    AdsrEnvelope envelope(settings, 48000.0f);
    float sum = 0.0f;
    const auto counts = base_core::testing::real_time_counts_in([&] {
        envelope.start();
        for (int i = 0; i < 1000; ++i) {
            sum += envelope.step();
        }
        envelope.release();
        for (int i = 0; i < 1000; ++i) {
            sum += envelope.step();
        }
    });
    // The checks stand outside the measured lambda, so that what the test framework allocates is
    // not counted.
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_EQ(envelope.stage, AdsrStage::Idle);
    EXPECT_GT(sum, 0.0f);
}

} // namespace
} // namespace envelope_adsr_test
