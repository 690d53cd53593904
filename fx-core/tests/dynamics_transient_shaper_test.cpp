// The transient shaper: dry/wet 0 passes the input, the detector's low
// cut, the output gain, an attack lifted over its sustain, and the reset.
#include <fx_core/dynamics/transient_shaper.hpp>

#include "tone_measure.hpp"
#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace dynamics_transient_shaper_test {
namespace {

using fx_core::TransientShaper;
using fx_core::testing::tone_at;

constexpr float rate = 48000.0F;

using Values = std::array<double, TransientShaper::parameter_count>;
// The descriptor defaults: attack +4 dB, sustain 0, detectors 1.8 and 45
// ms, link 1, no detector low cut, output 0 dB, dry/wet 1.
constexpr Values defaults{4, 0, 1.8, 45, 1, 0, 0, 1};

using enum TransientShaper::Slot;

Values with(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

// A 200 Hz tone switched on at frame 2400.
float burst(int n) {
    return n < 2400 ? 0.0F : static_cast<float>(tone_at(n, 200.0, 0.5));
}

TEST(TransientShaper, DryWetZeroReturnsTheInputExactly) {
    TransientShaper shaper(with({{Mix, 0.0}, {AttackDb, 18.0}, {OutputDb, -12.0}}), rate);
    for (int n = 0; n < 9600; ++n) {
        const float x = burst(n);
        ASSERT_EQ(shaper.process(x, -0.5F * x), (std::array{x, -0.5F * x})) << n;
    }
    // The detectors ran all along.
    EXPECT_GT(shaper.envelopes(0).slow, 0.1F);
}

TEST(TransientShaper, WithoutALowCutTheDetectorSeesTheFullBand) {
    TransientShaper full(defaults, rate);
    EXPECT_EQ(full.low_cut_coefficient(), 0.0F);
    TransientShaper cut(with({{LowCutHz, 1000.0}}), rate);
    EXPECT_GT(cut.low_cut_coefficient(), 0.0F);
    for (int n = 0; n < 9600; ++n) {
        (void)full.process(burst(n), burst(n));
        (void)cut.process(burst(n), burst(n));
    }
    // A 200 Hz tone reaches the full-band detector; the low cut keeps most
    // of it out.
    EXPECT_NEAR(full.envelopes(0).slow, 0.5F * 2.0F / 3.14159265F, 0.02F);
    EXPECT_LT(cut.envelopes(0).slow, 0.5F * full.envelopes(0).slow);
}

TEST(TransientShaper, NeutralGainsLeaveOnlyTheOutputGain) {
    TransientShaper shaper(with({{AttackDb, 0.0}, {OutputDb, 6.0}}), rate);
    const float gain = std::pow(10.0F, 0.3F);
    for (int n = 0; n < 4800; ++n) {
        const float x = burst(n);
        ASSERT_NEAR(shaper.process(x, x)[0], x * gain, 1e-6F) << n;
    }
}

TEST(TransientShaper, AnAttackGainLiftsTheOnsetOverTheSustain) {
    TransientShaper shaper(with({{AttackDb, 12.0}}), rate);
    float onset = 0.0F;
    float sustain = 0.0F;
    for (int n = 0; n < 24000; ++n) {
        const float x = burst(n);
        const float y = std::fabs(shaper.process(x, x)[0]);
        if (n >= 2400 && n < 2400 + 240) {
            onset = std::max(onset, y / 0.5F);
        } else if (n >= 19200) {
            sustain = std::max(sustain, y / 0.5F);
        }
    }
    // The settled tone keeps some attack on each rise of its half waves;
    // the onset is lifted well beyond it.
    EXPECT_GT(onset, 1.5F);
    EXPECT_GT(onset, 1.3F * sustain);
    EXPECT_LT(sustain, 1.15F);
}

TEST(TransientShaper, ResetClearsItsDetectorsAndFramesNeverAllocate) {
    TransientShaper shaper(with({{LowCutHz, 200.0}}), rate);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            (void)shaper.process(burst(n), burst(n));
            shaper.update(with({{LowCutHz, 200.0 + n}}));
        }
    });
    EXPECT_EQ(allocations, 0U);
    shaper.reset();
    EXPECT_EQ(shaper.envelopes(0).fast, 0.0F);
    EXPECT_EQ(shaper.envelopes(1).slow, 0.0F);
    EXPECT_EQ(shaper.process(0.25F, 0.25F),
              (TransientShaper(with({{LowCutHz, 4999.0}}), rate).process(0.25F, 0.25F)));
}

} // namespace
} // namespace dynamics_transient_shaper_test
