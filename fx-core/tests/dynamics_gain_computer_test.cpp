// The downward gain computer: its knee law, cap, hold, program-dependent
// release, sanitised settings and rate floor.
#include <fx_core/dynamics/gain_computer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dynamics_gain_computer_test {
namespace {

using fx_core::GainComputer;
using fx_core::GainHoldSettings;
using fx_core::GainSettings;

constexpr float rate = 48000.0F;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

float linear(float db) {
    // The inverse of 20 log10: step takes a linear level, while target_db takes decibels.
    return std::pow(10.0F, db / 20.0F);
}

// `frames` steps at a steady level of `db`.
void hold_level(GainComputer& computer, float db, int frames) {
    for (int n = 0; n < frames; ++n) {
        computer.step(linear(db));
    }
}

TEST(GainComputer, ARatioOfOneNeverReduces) {
    // The settings are, in order, threshold, ratio, attack ms, release ms, knee and makeup. A
    // ratio of 1 gives the slope 1/1 - 1 = 0, so even 1e30, 600 dB over full scale, asks for no
    // reduction.
    GainComputer computer({-40.0F, 1.0F, 0.01F, 1.0F, 6.0F, 0.0F}, rate);
    for (const float level : {0.0F, 1e-6F, 0.01F, 1.0F, 100.0F, 1e30F}) {
        computer.step(level);
        EXPECT_EQ(computer.reduction_db(), 0.0F) << level;
        // The added 1e-30 keeps the logarithm finite for a level of 0, which then reads as -600
        // dB.
        EXPECT_EQ(computer.target_db(20.0F * std::log10(level + 1e-30F)), 0.0F) << level;
    }
}

TEST(GainComputer, TheKneeLawAroundAThresholdOfMinus25) {
    // Ratio 4: slope M = -0.75; a 6 dB knee spans -28 ..= -22 dB.
    const GainSettings settings{-25.0F, 4.0F, 10.0F, 120.0F, 6.0F, 0.0F};
    constexpr float m = 1.0F / 4.0F - 1.0F;
    struct Case {
        const char* name;
        float level_db;
        float target_db;
    };
    // Inside the knee the target is M times the squared distance from the foot, over twice the
    // width: at -26.5 dB, -0.75 x 2.25 / 12 = -0.14 dB. At the top 36 / 12 = 3 dB, the same as the
    // straight line gives there, so the two parts meet without a step.
    const Case cases[] = {
        {"far below", -60.0F, 0.0F},
        {"at the knee's foot", -28.0F, 0.0F},
        {"half into the knee", -26.5F, m * 1.5F * 1.5F / 12.0F},
        {"at the threshold", -25.0F, m * 9.0F / 12.0F},
        {"at the knee's top", -22.0F, m * 3.0F},
        {"above the knee", -21.0F, m * 4.0F},
        {"at full scale", 0.0F, m * 25.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GainComputer computer(settings, rate);
        EXPECT_FLOAT_EQ(computer.target_db(c.level_db), c.target_db);
        // A steady level settles on the curve (within the few binary32 ulps
        // where a one-pole glide stops moving).
        hold_level(computer, c.level_db, 48000);
        EXPECT_NEAR(computer.reduction_db(), c.target_db, 1e-3F);
    }
}

TEST(GainComputer, TheCapHoldsTheTarget) {
    GainComputer computer({-40.0F, 100.0F, 0.01F, 120.0F, 0.0F, 0.0F}, rate);
    // The arguments are the cap in dB, the hold in frames and the program share. Uncapped, 40 dB
    // over at a ratio of 100 would ask for 39.6 dB. A cap of 0, as in the tests below, means none.
    computer.set_cap_hold(6.0F, 0, 0.0F);
    hold_level(computer, 0.0F, 4800);
    EXPECT_NEAR(computer.reduction_db(), -6.0F, 1e-5F);
}

TEST(GainComputer, AHoldOfNFramesKeepsTheReductionExactly) {
    constexpr std::uint64_t hold = 240;
    GainComputer computer({-30.0F, 4.0F, 1.0F, 50.0F, 0.0F, 0.0F}, rate);
    computer.set_cap_hold(0.0F, hold, 0.0F);
    hold_level(computer, -10.0F, 4800);
    const float held = computer.reduction_db();
    // 20 dB over the threshold at a slope of -0.75 settles near -15 dB, so this confirms there is
    // a reduction to hold.
    ASSERT_LT(held, -14.0F);
    for (std::uint64_t n = 0; n < hold; ++n) {
        computer.step(0.0F);
        ASSERT_EQ(computer.reduction_db(), held) << n;
    }
    // The hold has run out after exactly 240 silent frames, and this next one takes the first
    // release step: a one-pole move towards 0, compared bit for bit.
    computer.step(0.0F);
    EXPECT_GT(computer.reduction_db(), held);
    EXPECT_EQ(computer.reduction_db(), held + (0.0F - held) * computer.release_coefficient());
}

TEST(GainComputer, AShorterHoldLowersARunningCounter) {
    GainComputer computer({-30.0F, 4.0F, 1.0F, 50.0F, 0.0F, 0.0F}, rate);
    computer.set_cap_hold(0.0F, 1000, 0.0F);
    // Ten frames are well short of the 1 ms attack, 48 frames, so the reduction is still deepening
    // and the counter stands at the full 1000. The shorter hold then applies at once, without
    // waiting for a step.
    hold_level(computer, -10.0F, 10);
    EXPECT_EQ(computer.hold_counter(), 1000U);
    computer.set_cap_hold(0.0F, 10, 0.0F);
    EXPECT_EQ(computer.hold_counter(), 10U);
}

TEST(GainComputer, DeepProgramReleasesAtFourTimesTheReleaseTime) {
    const GainSettings settings{-40.0F, 4.0F, 5.0F, 100.0F, 0.0F, 0.0F};
    struct Case {
        const char* name;
        float amount;
    };
    for (const Case c : {Case{"program release off", 0.0F}, Case{"program release 1", 1.0F}}) {
        SCOPED_TRACE(c.name);
        GainComputer computer(settings, rate);
        computer.set_cap_hold(0.0F, 0, c.amount);
        // 0 dBFS is 30 dB of reduction, well past the 12 dB that fills the
        // program state.
        hold_level(computer, 0.0F, 5 * 48000);
        const float before = computer.reduction_db();
        computer.step(0.0F);
        const float state = computer.program_state();
        // The release coefficient is blended from the normal one towards the slow one by state
        // times amount. With the amount 0 the state stays 0 and the normal release remains; near 1
        // the blend almost reaches the slow one. The expected value must follow the same order of
        // operations to match exactly.
        const float coefficient =
            computer.release_coefficient() +
            state * c.amount *
                (computer.slow_release_coefficient() - computer.release_coefficient());
        EXPECT_EQ(computer.reduction_db(), before + (0.0F - before) * coefficient);
        if (c.amount == 0.0F) {
            EXPECT_EQ(state, 0.0F);
            EXPECT_EQ(coefficient, computer.release_coefficient());
        } else {
            EXPECT_GT(state, 0.999F);
            EXPECT_NEAR(coefficient, computer.slow_release_coefficient(), 1e-7F);
        }
    }
    const GainComputer computer(settings, rate);
    // The 100 ms release is 4800 frames and the slow one 19200.
    EXPECT_FLOAT_EQ(computer.slow_release_coefficient(),
                    1.0F - std::exp(-1.0F / (4.0F * 0.1F * rate)));
    EXPECT_FLOAT_EQ(computer.release_coefficient(), 1.0F - std::exp(-1.0F / (0.1F * rate)));
}

TEST(GainComputer, ARateBelow1000ActsAs1000) {
    const GainSettings settings{};
    const GainComputer at_1000(settings, 1000.0F);
    // Zero and negative rates are raised to 1000 as well, which keeps the time constants positive
    // and finite. NaN is the exception and falls back to 48000.
    for (const float low : {1.0F, 500.0F, 999.0F, 0.0F, -48000.0F}) {
        SCOPED_TRACE(low);
        const GainComputer computer(settings, low);
        EXPECT_EQ(computer.sample_rate(), 1000.0F);
        EXPECT_EQ(computer.attack_coefficient(), at_1000.attack_coefficient());
        EXPECT_EQ(computer.release_coefficient(), at_1000.release_coefficient());
        EXPECT_EQ(computer.slow_release_coefficient(), at_1000.slow_release_coefficient());
        EXPECT_EQ(computer.program_coefficient(), at_1000.program_coefficient());
    }
    EXPECT_EQ(GainComputer(settings, nan).sample_rate(), 48000.0F);
}

TEST(GainComputer, ConfigureKeepsTheRunningEnvelope) {
    GainComputer computer({-30.0F, 4.0F, 1.0F, 50.0F, 0.0F, 0.0F}, rate);
    computer.set_cap_hold(0.0F, 100, 1.0F);
    hold_level(computer, -5.0F, 2000);
    const float reduction = computer.reduction_db();
    const float state = computer.program_state();
    const std::uint64_t counter = computer.hold_counter();
    // New settings apply to the steps that follow; the reduction, program state and hold counter
    // carry on, so a change during sound causes no jump. Reset does the reverse: it clears these
    // three and keeps the settings.
    computer.configure({-10.0F, 2.0F, 20.0F, 300.0F, 12.0F, 6.0F});
    EXPECT_EQ(computer.reduction_db(), reduction);
    EXPECT_EQ(computer.program_state(), state);
    EXPECT_EQ(computer.hold_counter(), counter);
    EXPECT_FLOAT_EQ(computer.makeup_gain(), linear(6.0F));
    EXPECT_EQ(computer.settings().threshold_db, -10.0F);
    computer.reset();
    EXPECT_EQ(computer.reduction_db(), 0.0F);
    EXPECT_EQ(computer.program_state(), 0.0F);
    EXPECT_EQ(computer.hold_counter(), 0U);
    EXPECT_EQ(computer.settings().threshold_db, -10.0F);
}

TEST(GainComputer, SettingsAreSanitised) {
    // A NaN takes a fallback, here -20 dB for the threshold and 10 ms for the attack, while a
    // finite value outside its range goes to the nearest bound: a ratio of -3 becomes 1 and a
    // makeup of 100 becomes 48.
    const GainSettings wild{nan, -3.0F, nan, 1e9F, -1.0F, 100.0F};
    EXPECT_EQ(wild.sanitized(), (GainSettings{-20.0F, 1.0F, 10.0F, 5000.0F, 0.0F, 48.0F}));
    const GainSettings high{10.0F, 1000.0F, 0.0F, 0.0F, 99.0F, -99.0F};
    EXPECT_EQ(high.sanitized(), (GainSettings{0.0F, 100.0F, 0.01F, 1.0F, 48.0F, -24.0F}));
    // A level that is not finite reads as -120 dB, as silence does.
    const GainSettings quiet{-120.0F, 4.0F, 10.0F, 120.0F, 0.0F, 0.0F};
    for (const float level : {nan, std::numeric_limits<float>::infinity()}) {
        GainComputer computer(quiet, rate);
        computer.step(level);
        EXPECT_EQ(computer.reduction_db(), 0.0F);
    }
}

TEST(GainHoldSettings, LimitHoldAndProgramAreHeldToTheirRanges) {
    struct Case {
        const char* name;
        float limit;
        float hold_ms;
        float program;
        GainHoldSettings settings;
    };
    // The hold is limited to 500 ms first and then rounded to whole frames: 500 x 48 = 24000, and
    // 0.01 ms is 0.48 of a frame, so 0. A NaN in any of the three inputs gives 0, which turns that
    // feature off.
    const Case cases[] = {
        {"500 ms at 48 kHz", 0.0F, 500.0F, 0.0F, {0.0F, 24000, 0.0F}},
        {"600 ms acts as 500", 0.0F, 600.0F, 0.0F, {0.0F, 24000, 0.0F}},
        {"a NaN limit means none", nan, 0.0F, 0.0F, {0.0F, 0, 0.0F}},
        {"72 dB is the largest limit", 100.0F, 0.0F, 0.0F, {72.0F, 0, 0.0F}},
        {"the program share 0 ..= 1", 6.0F, nan, 1.5F, {6.0F, 0, 1.0F}},
        {"0.48 of a frame is none", 0.0F, 0.01F, nan, {0.0F, 0, 0.0F}},
        {"just over half a frame is one", 0.0F, 1.0F / 96.0F, nan, {0.0F, 1, 0.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GainHoldSettings::configure(c.limit, c.hold_ms, c.program, rate), c.settings);
    }
}

} // namespace
} // namespace dynamics_gain_computer_test
