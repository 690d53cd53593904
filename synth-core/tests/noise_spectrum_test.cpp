// The noise generator's seed, the tilt settings' sanitizing, and the two
// spectrum forms: the retuned bank (its counts, geometry, retunes and
// cascade) and the tilt shelves, with the state that holds either and the
// proof that following a law allocates nothing.
#include <synth_core/synth/noise/noise_rng.hpp>
#include <synth_core/synth/noise/spectrum/law.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace noise_spectrum_test {
namespace {

using namespace synth_core;

// Both special values serve only as inputs in these tests. NaN compares unequal even to itself, so
// an expected value has to be the finite number that replaces it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The four words are the known SplitMix64 sequence for seed 0, so even a zero seed gives a nonzero
// state, which the xoshiro family needs because an all-zero state would stay zero.
TEST(NoiseRng, ASeedFillsTheStateWithTheFirstFourSplitMix64Outputs) {
    const NoiseRng rng = NoiseRng::seed_from_u64(0);
    EXPECT_EQ(rng.state[0], 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(rng.state[1], 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(rng.state[2], 0x06C45D188009454FULL);
    EXPECT_EQ(rng.state[3], 0xF88BB8A8724C81ECULL);
    // Repeating one word as a static assertion requires the seeding to stay usable in constant
    // expressions; a change that needs run time would stop the build here.
    static_assert(NoiseRng::seed_from_u64(0).state[0] == 0xE220A8397B1DCDAFULL);
    EXPECT_NE(NoiseRng::seed_from_u64(1), rng);
}

TEST(NoiseTiltSettings, SanitizingReplacesWhatIsNotFiniteAndClampsToTheRate) {
    struct Case {
        std::string label;
        double rate;
        NoiseTiltSettings in;
        NoiseTiltSettings out;
    };
    // The upper bound in these rows is the smaller of 20000 Hz and 0.45 times the rate: 8000 gives
    // 3600 and 2000 gives 900, while 48000 would give 21600, so 20000 holds. The pivot obeys the
    // same bound, hence 900 in the last row. A low above the high is exchanged with it, not
    // clamped, and a value that is not finite takes its default before the bounds apply.
    const Case cases[] = {
        {"tilt NaN",
         48000.0,
         {nan, 20.0f, 20000.0f, 1000.0f},
         {-3.0103f, 20.0f, 20000.0f, 1000.0f}},
        {"low 0.2",
         48000.0,
         {-3.0103f, 0.2f, 20000.0f, 1000.0f},
         {-3.0103f, 1.0f, 20000.0f, 1000.0f}},
        {"high 30000",
         48000.0,
         {-3.0103f, 20.0f, 30000.0f, 1000.0f},
         {-3.0103f, 20.0f, 20000.0f, 1000.0f}},
        {"pivot infinite",
         48000.0,
         {-3.0103f, 20.0f, 20000.0f, inf},
         {-3.0103f, 20.0f, 20000.0f, 1000.0f}},
        {"low 5000 with high 100",
         48000.0,
         {-3.0103f, 5000.0f, 100.0f, 1000.0f},
         {-3.0103f, 100.0f, 5000.0f, 1000.0f}},
        {"at 8 kHz high 20000",
         8000.0,
         {-3.0103f, 20.0f, 20000.0f, 1000.0f},
         {-3.0103f, 20.0f, 3600.0f, 1000.0f}},
        {"tilt steeper than 6",
         48000.0,
         {-9.0f, 20.0f, 20000.0f, 1000.0f},
         {-6.0f, 20.0f, 20000.0f, 1000.0f}},
        {"every value NaN at 8 kHz",
         8000.0,
         {nan, nan, nan, nan},
         {-3.0103f, 20.0f, 3600.0f, 1000.0f}},
        {"at 2000 Hz the defaults shrink to the bound",
         2000.0,
         {nan, nan, nan, nan},
         {-3.0103f, 20.0f, 900.0f, 900.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.in.sanitized(c.rate), c.out);
    }
}

TEST(NoiseTiltSettingsDeathTest, ARateWithoutOneHertzOfRangeIsAProgramFault) {
    // At a rate of 2 Hz the bound would be 0.45 × 2 = 0.9 Hz, below the 1 Hz floor of the range,
    // so no valid range is left and the call ends the process.
    EXPECT_DEATH((void)NoiseTiltSettings{}.sanitized(2.0),
                 "a noise spectrum's upper bound is at least 1 Hz");
}

TEST(RetunedNoiseBank, TheRequestedCountAndTheRateAreKeptInRange) {
    struct Case {
        std::uint8_t requested;
        float rate;
        std::size_t count;
        double kept_rate;
    };
    // The count is held to 1 through 32 and the rate to 8000 through 1536000 Hz. A rate of NaN
    // becomes 48000 instead of moving to either end.
    const Case cases[] = {
        {0, 48000.0f, 1, 48000.0}, {100, 48000.0f, 32, 48000.0}, {7, nan, 7, 48000.0},
        {32, 4000.0f, 32, 8000.0}, {1, 3.0e6f, 1, 1536000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " at " + std::to_string(c.rate));
        const RetunedNoiseBank bank(c.requested, NoiseTiltSettings{}, c.rate);
        EXPECT_EQ(bank.section_count(), c.count);
        EXPECT_EQ(bank.sample_rate(), c.kept_rate);
        // The kernel must match the count that was kept, not the one requested: a request for 100
        // sections selects the kernel for 32.
        EXPECT_EQ(bank.kernel(), noise_kernel::select(c.count));
    }
}

TEST(RetunedNoiseBank, TheDefaultLawStartsFiveOctavesBelowTheRange) {
    const RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    // Five octaves on each side widen 20 to 20000 Hz into 0.625 to 640000 Hz, a ratio of 1000 × 32
    // × 32 = 1024000. Its natural logarithm, about 13.839, divided among 32 bands gives a step of
    // about 0.4325.
    const double log_step = std::log(1024.0 * 1000.0) / 32.0;
    EXPECT_DOUBLE_EQ(bank.geometry().log_step, log_step);
    // Each band is represented by its middle on the logarithmic scale, so the first lies half a
    // step above the lower edge: 0.625 × e^0.2162 is about 0.7759 Hz.
    EXPECT_DOUBLE_EQ(bank.geometry().frequencies[0], 20.0 / 32.0 * std::exp(log_step / 2.0));
    EXPECT_NEAR(bank.geometry().frequencies[0], 0.7759, 5e-5);
    // The last band's middle lies five octaves above the range's end, half
    // a band down.
    EXPECT_NEAR(bank.geometry().frequencies[31], 20000.0 * 32.0 * std::exp(-log_step / 2.0), 1e-6);
    for (const NoiseSection& section : bank.sections()) {
        EXPECT_EQ(section.s1, 0.0);
        EXPECT_EQ(section.s2, 0.0);
    }
}

// With no tilt the numerator of each section equals its denominator, so the two cancel and the
// section's response is exactly 1. The comparisons are exact on purpose, since a rounding
// difference in one section would pass through the whole cascade.
TEST(RetunedNoiseBank, ATiltOf0PassesEverySectionUnchanged) {
    NoiseTiltSettings flat;
    flat.tilt = 0.0f;
    const RetunedNoiseBank bank(32, flat, 48000.0f);
    for (std::size_t i = 0; i < bank.section_count(); ++i) {
        SCOPED_TRACE(i);
        const NoiseSection& section = bank.sections()[i];
        EXPECT_EQ(section.b0, 1.0);
        EXPECT_EQ(section.b1, section.a1);
        EXPECT_EQ(section.b2, section.a2);
    }
}

TEST(RetunedNoiseBank, RetuningRedoesOnlyWhatChangedAndKeepsTheStates) {
    RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    // Running the bank first puts signal into the section states. On a fresh bank they are zero,
    // and the later checks that a retune keeps them could not tell keeping from clearing.
    for (int i = 0; i < 64; ++i) {
        (void)bank.process(i % 3 == 0 ? 1.0f : -0.5f);
    }
    // This copy is the reference for the steps below. No sample is processed after it, so a state
    // that differs from it later can only have been changed by a retune.
    const RetunedNoiseBank before = bank;

    NoiseTiltSettings same = bank.law();
    bank.retune(same);
    EXPECT_EQ(bank.sections(), before.sections()) << "an identical law changes nothing";

    NoiseTiltSettings pivot = bank.law();
    pivot.pivot = 440.0f;
    bank.retune(pivot);
    EXPECT_EQ(bank.prototypes(), before.prototypes()) << "the range did not move";
    EXPECT_EQ(bank.geometry(), before.geometry());
    // The pivot only sets where the gain is unity, so it moves the numerator (b0) of every section
    // while the poles (a1) and the running states stay as they were.
    for (std::size_t i = 0; i < bank.section_count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(bank.sections()[i].b0, before.sections()[i].b0);
        EXPECT_EQ(bank.sections()[i].a1, before.sections()[i].a1);
        EXPECT_EQ(bank.sections()[i].s1, before.sections()[i].s1);
        EXPECT_EQ(bank.sections()[i].s2, before.sections()[i].s2);
    }

    NoiseTiltSettings range = bank.law();
    range.high = 12000.0f;
    bank.retune(range);
    EXPECT_NE(bank.geometry(), before.geometry());
    EXPECT_NE(bank.prototypes(), before.prototypes());
    EXPECT_EQ(bank.sections()[5].s1, before.sections()[5].s1) << "states survive a new range";

    // A retune to a fresh bank's law reaches that bank's coefficients.
    NoiseTiltSettings other{-4.5f, 50.0f, 9000.0f, 300.0f};
    // This bank arrives after three earlier retunes, the fresh one directly, and the coefficients
    // must agree exactly: they depend on the current law alone, not on the path to it. The states
    // are left out, because only this bank has processed samples.
    bank.retune(other);
    const RetunedNoiseBank fresh(32, other, 48000.0f);
    for (std::size_t i = 0; i < bank.section_count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bank.sections()[i].b0, fresh.sections()[i].b0);
        EXPECT_EQ(bank.sections()[i].b2, fresh.sections()[i].b2);
        EXPECT_EQ(bank.sections()[i].a2, fresh.sections()[i].a2);
    }
}

TEST(RetunedNoiseBank, InputIsReadWithinItsReachAndAFaultClearsTheCascade) {
    NoiseTiltSettings flat;
    flat.tilt = 0.0f;
    RetunedNoiseBank passing(8, flat, 48000.0f);
    EXPECT_EQ(passing.process(5.0e7f), 1.0e6f) << "5e7 is read as 1e6, then passes";
    EXPECT_EQ(passing.process(-5.0e7f), -1.0e6f);
    // An ordinary sample straight after the two limited ones comes back exact, so the large values
    // leave no remainder in the states of a flat bank.
    EXPECT_EQ(passing.process(0.25f), 0.25f);

    RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    (void)bank.process(1.0f);
    // The twin is copied after the first sample, so both start from the same nonzero states. Each
    // comparison below advances both by one sample, and they stay in step only if the bad input
    // counts as 0 in the states as well as in the output.
    RetunedNoiseBank twin = bank;
    EXPECT_EQ(bank.process(inf), twin.process(0.0f)) << "+infinity is processed as 0";
    EXPECT_EQ(bank.process(nan), twin.process(0.0f));
    EXPECT_EQ(bank.sections(), twin.sections());
    bank.reset();
    for (const NoiseSection& section : bank.sections()) {
        EXPECT_EQ(section.s1, 0.0);
        EXPECT_EQ(section.s2, 0.0);
    }
}

TEST(TiltShelves, BuiltOverThePrewarpedRangeWithUnityAtThePivot) {
    const TiltShelves shelves(16, NoiseTiltSettings{}, 48000.0f);
    EXPECT_EQ(shelves.count(), 16u);
    // The bilinear transform bends the frequency axis, so the edges are prewarped into analogue
    // radians per second: 20000 Hz becomes about 358277 where plain 2πf would give 125664. The
    // factors of 16 then add four octaves on each side, against the bank's five.
    const double lo = 2.0 * 48000.0 * std::tan(std::numbers::pi * 20.0 / 48000.0) / 16.0;
    const double hi = 2.0 * 48000.0 * std::tan(std::numbers::pi * 20000.0 / 48000.0) * 16.0;
    EXPECT_DOUBLE_EQ(shelves.geometry().log_step, std::log(hi / lo) / 16.0);
    EXPECT_DOUBLE_EQ(shelves.geometry().frequencies[0],
                     lo * std::exp(shelves.geometry().log_step / 2.0));
    EXPECT_EQ(TiltShelves(0, NoiseTiltSettings{}, 48000.0f).count(), 1u);
    EXPECT_EQ(TiltShelves(200, NoiseTiltSettings{}, 48000.0f).count(), 32u);
}

TEST(TiltShelves, ATiltOf0IsAPassThrough) {
    NoiseTiltSettings flat;
    flat.tilt = 0.0f;
    TiltShelves shelves(32, flat, 48000.0f);
    for (std::size_t i = 0; i < shelves.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shelves.sections()[i].b0, 1.0);
        EXPECT_EQ(shelves.sections()[i].b1, shelves.sections()[i].a1);
    }
    // The order matters: the NaN follows a sample limited to 1e6 and must still give exactly 0,
    // which shows that nothing of the large sample lingers in the states.
    EXPECT_EQ(shelves.process(0.75f), 0.75f);
    EXPECT_EQ(shelves.process(5.0e7f), 1.0e6f);
    EXPECT_EQ(shelves.process(nan), 0.0f);
}

TEST(TiltShelves, ANewPivotKeepsThePolesAndStatesAndRescalesTheGains) {
    TiltShelves shelves(12, NoiseTiltSettings{}, 48000.0f);
    for (int i = 0; i < 32; ++i) {
        (void)shelves.process(i % 2 == 0 ? 1.0f : -1.0f);
    }
    const TiltShelves before = shelves;
    NoiseTiltSettings same = shelves.settings();
    shelves.update(same);
    EXPECT_EQ(shelves.sections(), before.sections());

    NoiseTiltSettings pivot = shelves.settings();
    pivot.pivot = 250.0f;
    shelves.update(pivot);
    EXPECT_EQ(shelves.geometry(), before.geometry());
    for (std::size_t i = 0; i < shelves.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shelves.sections()[i].state, before.sections()[i].state);
        EXPECT_EQ(shelves.sections()[i].a1, before.sections()[i].a1);
        // b0 and b1 scale together by the new l.
        EXPECT_NEAR(shelves.sections()[i].b1 / shelves.sections()[i].b0,
                    before.sections()[i].b1 / before.sections()[i].b0, 1e-12);
        EXPECT_NE(shelves.sections()[i].b0, before.sections()[i].b0);
    }

    // Moving one end of the range recomputes the geometry, yet the state is carried over so that
    // the sound can go on through the change. Only the reset afterwards clears it.
    NoiseTiltSettings range = shelves.settings();
    range.low = 80.0f;
    shelves.update(range);
    EXPECT_NE(shelves.geometry(), before.geometry());
    EXPECT_EQ(shelves.sections()[3].state, before.sections()[3].state);
    shelves.reset();
    EXPECT_EQ(shelves.sections()[3].state, 0.0);
}

TEST(NoiseSpectrumLaw, HoldsTheChosenFormAndCopiesCheckpointsOfTheSameForm) {
    NoiseSpectrumLaw tilt(8, NoiseTiltSettings{}, false, 48000.0f);
    NoiseSpectrumLaw physical(8, NoiseTiltSettings{}, true, 48000.0f);
    ASSERT_NE(tilt.shelves(), nullptr);
    EXPECT_FALSE(tilt.is_physical());
    ASSERT_NE(physical.bank(), nullptr);
    EXPECT_TRUE(physical.is_physical());

    NoiseSpectrumLaw played(8, NoiseTiltSettings{}, true, 48000.0f);
    // A tilt of −6 sits right on the limit and the other values lie inside theirs, so sanitizing
    // leaves this law unchanged and it can be compared whole after the copy.
    NoiseTiltSettings darker{-6.0f, 40.0f, 16000.0f, 500.0f};
    played.update(darker);
    for (int i = 0; i < 100; ++i) {
        (void)played.process(0.5f);
    }
    // The first argument is the destination. It was built with the default law, so matching
    // coefficients, states and law show that the copy carries all three, and the next sample from
    // each then agrees exactly.
    NoiseSpectrumLaw::copy_checkpoint(physical, played);
    EXPECT_EQ(physical.bank()->sections(), played.bank()->sections());
    EXPECT_EQ(physical.bank()->law(), darker);
    EXPECT_EQ(physical.process(0.1f), played.process(0.1f));

    NoiseSpectrumLaw shelved(8, darker, false, 48000.0f);
    (void)shelved.process(1.0f);
    NoiseSpectrumLaw::copy_checkpoint(tilt, shelved);
    EXPECT_EQ(tilt.shelves()->sections(), shelved.shelves()->sections());
    tilt.reset();
    EXPECT_EQ(tilt.shelves()->sections()[0].state, 0.0);
}

TEST(NoiseSpectrumLawDeathTest, ACheckpointBetweenFormsStopsWithItsText) {
    NoiseSpectrumLaw tilt(8, NoiseTiltSettings{}, false, 48000.0f);
    const NoiseSpectrumLaw physical(8, NoiseTiltSettings{}, true, 48000.0f);
    // The copy is defined only between two laws of the same form, here shelves against a bank. The
    // mismatch ends the process with this text instead of converting.
    EXPECT_DEATH(NoiseSpectrumLaw::copy_checkpoint(tilt, physical),
                 "internal error: entered unreachable code: checkpoint construction law");
}

TEST(NoiseSpectrumRealTime, ProcessRetuneAndUpdateAllocateNothing) {
    // Construction stays outside the counted lambda, because only processing and following a new
    // law must avoid allocation; the assertions stay outside too, so that the test framework's own
    // allocations are not counted.
    RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    TiltShelves shelves(32, NoiseTiltSettings{}, 48000.0f);
    NoiseSpectrumLaw law(32, NoiseTiltSettings{}, true, 48000.0f);
    float sink = 0.0f;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int block = 0; block < 16; ++block) {
            // Tilt, low end and pivot all move in each block, from −3.0, 20 and 900 to −1.5, 35
            // and 915, so the counted work includes the full recomputation of the geometry and not
            // just the shortcut for an unchanged law.
            const NoiseTiltSettings settings{-3.0f + 0.1f * static_cast<float>(block),
                                             20.0f + static_cast<float>(block), 20000.0f,
                                             900.0f + static_cast<float>(block)};
            bank.retune(settings);
            shelves.update(settings);
            law.update(settings);
            for (int i = 0; i < 256; ++i) {
                const float x = (i % 7 == 0) ? 1.0f : -0.125f;
                sink += bank.process(x) + shelves.process(x) + law.process(x);
            }
        }
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace noise_spectrum_test
