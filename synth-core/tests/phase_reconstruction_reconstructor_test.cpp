// The Reconstructed20 phase reconstructor: its rate, phase and control
// rules, the priming fill, the steady tone it renders and its lag, the ramp
// path, reset, the shared tables, every variant's bits and a render that
// never allocates.
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/shared.hpp>
#include <fft_core/prepared/fft.hpp>

#include "phase_reconstruction_testing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace phase_reconstruction_reconstructor_test {

using phase_reconstruction_testing::everything;
using phase_reconstruction_testing::portable;
using phase_reconstruction_testing::same_bits;
using phase_reconstruction_testing::tables_for;
namespace pr = synth_core::phase_reconstruction;
using pr::PhaseControl32;
using pr::PhaseControl64;
using pr::PhaseReconstructor;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float nan32 = std::numeric_limits<float>::quiet_NaN();
class ReconstructorTest : public testing::Test {
protected:
    // Each test gets its own fixture object, so this is one share of the tables per test, and the
    // reconstructors built from it take further shares instead of building tables.
    std::shared_ptr<const pr::PhaseReconstructionTables> tables = tables_for(everything);
};

TEST_F(ReconstructorTest, TheSampleRateAndStartingPhaseAreCleaned) {
    // A non-finite rate falls back to 48000, while a finite one out of range is clamped to the
    // nearer end, 8000 or 1536000. The expected values are exactly representable as floats, so the
    // comparison can be exact.
    const std::pair<float, float> rates[] = {
        {std::numeric_limits<float>::infinity(), 48000.0f},
        {nan32, 48000.0f},
        {4000.0f, 8000.0f},
        {2'000'000.0f, 1'536'000.0f},
        {44100.0f, 44100.0f},
    };
    for (const auto& [rate, cleaned] : rates) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(PhaseReconstructor(tables, rate, 0.0).sample_rate(), cleaned);
    }
    // A starting phase is wrapped into one cycle, from 0 up to but not including 1: -0.25 becomes
    // 0.75 and 2.5 becomes 0.5. NaN has no fractional part to keep and becomes 0. The finite
    // values are exact in binary, so wrapping them leaves no rounding.
    const std::pair<double, double> phases[] = {
        {-0.25, 0.75}, {2.5, 0.5}, {nan, 0.0}, {0.125, 0.125}};
    for (const auto& [phase, cleaned] : phases) {
        SCOPED_TRACE(phase);
        const PhaseReconstructor reconstructor(tables, 48000.0f, phase);
        EXPECT_EQ(reconstructor.phase(), cleaned);
        // Construction alone records nothing: the history stays value-initialised until the first
        // render supplies a control to fill it from.
        EXPECT_FALSE(reconstructor.primed());
        EXPECT_EQ(reconstructor.history(), pr::PhaseHistory{});
    }
}

TEST_F(ReconstructorTest, TheFirstRenderFillsTheHistoryAsIfTheToneHadAlwaysRun) {
    PhaseReconstructor reconstructor(tables, 48000.0f, 0.0);
    (void)reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
    ASSERT_TRUE(reconstructor.primed());
    const double increment = 440.0 / 48000.0;
    // The phase now stands one increment past the start, because the newest record takes the phase
    // as it was before the advance.
    EXPECT_EQ(reconstructor.phase(), increment);
    for (std::size_t j = 0; j < pr::history_length; ++j) {
        SCOPED_TRACE(j);
        const pr::PhaseHistoryRecord& record = reconstructor.history()[j];
        // Record 19 is the newest and sits at the starting phase; record j lies 19 - j increments
        // earlier. The oldest is 19 · 440 / 48000, about 0.174 of a cycle back, so no record goes
        // back more than one cycle.
        const double back = 0.0 - static_cast<double>(19 - j) * increment;
        // fmod keeps the sign of its argument, so a negative phase needs the added 1: record 18 is
        // about -0.00917 and becomes about 0.99083. Zero is split off because the same sum would
        // give 1.0, which is outside the wrapped range.
        EXPECT_EQ(record.phase, back == 0.0 ? 0.0 : std::fmod(back, 1.0) + 1.0);
        EXPECT_EQ(record.increment, increment);
        EXPECT_EQ(record.frequency, 440.0);
        EXPECT_EQ(record.amplitude, 1.0);
        EXPECT_EQ(record.modulation, 0.0);
    }
    // Later renders shift by one record.
    (void)reconstructor.render_binary32({0.0, 440.0f, 0.5f, 0.0f});
    // The second render uses the phase left by the first, and its new amplitude goes into the
    // newest record. The starting phase 0 has moved down to record 18.
    EXPECT_EQ(reconstructor.history()[19].phase, increment);
    EXPECT_EQ(reconstructor.history()[19].amplitude, 0.5);
    EXPECT_EQ(reconstructor.history()[18].phase, 0.0);
}

TEST_F(ReconstructorTest, ASteadyToneLagsItsControlsByFiftySixSamples) {
    PhaseReconstructor reconstructor(tables, 48000.0f, 0.0);
    double worst = 0.0;
    for (int n = 0; n < 4800; ++n) {
        const double y = reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
        // The start-up is left out of the comparison. The first output compared is 75, which is
        // matched against sample 75 - 56 = 19 of the ideal sine.
        if (n >= 75) {
            const double expected =
                std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(n - 56) / 48000.0);
            // The worst error is gathered and checked once after the loop, so a failure reports
            // one figure for the whole run instead of thousands of lines.
            worst = std::max(worst, std::abs(y - expected));
        }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST_F(ReconstructorTest, AFrequencyChangeReturnsToTheRampOnItsTwentiethSample) {
    PhaseReconstructor reconstructor(tables, 48000.0f, 0.0);
    for (int n = 0; n < 50; ++n) {
        (void)reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
    }
    // The division is done in double from the float frequency because the loop below compares with
    // ==. A quotient rounded to float would differ in its low bits, no record would match, and the
    // loop would not end.
    const double increment = static_cast<double>(660.0f) / 48000.0;
    int samples = 0;
    bool all_equal = false;
    // A render shifts in one record, so after k renders k of the 20 records hold the new
    // increment. The last 440 Hz record leaves on the 20th, and from then on the increments are
    // uniform again.
    while (!all_equal) {
        (void)reconstructor.render_binary32({0.0, 660.0f, 1.0f, 0.0f});
        ++samples;
        all_equal = true;
        for (const pr::PhaseHistoryRecord& record : reconstructor.history()) {
            all_equal = all_equal && record.increment == increment;
        }
    }
    EXPECT_EQ(samples, 20);
}

TEST_F(ReconstructorTest, ControlsAreCleanedBeforeTheyAreRecorded) {
    const float rate = 48000.0f;
    // The product is formed in float and then widened, since the limit depends on that rounding:
    // in float it comes to 21600, while 0.45f multiplied in double would give about 21599.9994 and
    // fail the exact comparison.
    const double top = static_cast<double>(0.45f * rate);
    // The control is what the caller passes in; the four doubles after it are what record 19 must
    // hold once the control has been cleaned.
    struct Case {
        const char* name;
        PhaseControl32 control;
        double modulation;
        double frequency;
        double amplitude;
        double position;
    };
    // Each field has its own replacement for NaN: frequency 440, amplitude 1, position 0. Infinite
    // modulation becomes 0 instead of going to the limit, while finite modulation is clamped to
    // ±64000000. Frequency is limited by magnitude and keeps its sign, so -30000 becomes -21600;
    // amplitude is limited to 0 through 4.
    const Case cases[] = {
        {"in range", {2.0, 220.0f, 0.5f, 0.25f}, 2.0, 220.0, 0.5, 0.25},
        {"modulation +inf", {infinity, 440.0f, 1.0f, 0.0f}, 0.0, 440.0, 1.0, 0.0},
        {"modulation -inf", {-infinity, 440.0f, 1.0f, 0.0f}, 0.0, 440.0, 1.0, 0.0},
        {"modulation 1e9", {1e9, 440.0f, 1.0f, 0.0f}, 64'000'000.0, 440.0, 1.0, 0.0},
        {"modulation -1e9", {-1e9, 440.0f, 1.0f, 0.0f}, -64'000'000.0, 440.0, 1.0, 0.0},
        {"frequency above", {0.0, 30000.0f, 1.0f, 0.0f}, 0.0, top, 1.0, 0.0},
        {"frequency below", {0.0, -30000.0f, 1.0f, 0.0f}, 0.0, -top, 1.0, 0.0},
        {"frequency NaN", {0.0, nan32, 1.0f, 0.0f}, 0.0, 440.0, 1.0, 0.0},
        {"amplitude NaN", {0.0, 440.0f, nan32, 0.0f}, 0.0, 440.0, 1.0, 0.0},
        {"amplitude high", {0.0, 440.0f, 7.0f, 0.0f}, 0.0, 440.0, 4.0, 0.0},
        {"amplitude negative", {0.0, 440.0f, -1.0f, 0.0f}, 0.0, 440.0, 0.0, 0.0},
        {"position NaN", {0.0, 440.0f, 1.0f, nan32}, 0.0, 440.0, 1.0, 0.0},
        {"position high", {0.0, 440.0f, 1.0f, 3.0f}, 0.0, 440.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain 100 Hz render comes first so that the case under test arrives through the
        // ordinary one-record shift and not through the priming fill.
        PhaseReconstructor reconstructor(tables, rate, 0.0);
        (void)reconstructor.render_binary32({0.0, 100.0f, 1.0f, 0.0f});
        const double y = reconstructor.render_binary32(c.control);
        EXPECT_TRUE(std::isfinite(y));
        const pr::PhaseHistoryRecord& record = reconstructor.history()[19];
        EXPECT_EQ(record.modulation, c.modulation);
        EXPECT_EQ(record.frequency, c.frequency);
        EXPECT_EQ(record.amplitude, c.amplitude);
        EXPECT_EQ(record.position, c.position);
        // The increment must follow from the cleaned frequency, not the one passed in: -30000 Hz
        // is recorded as -21600 / 48000 = -0.45 cycles per sample.
        EXPECT_EQ(record.increment, c.frequency / static_cast<double>(rate));
    }
}

TEST_F(ReconstructorTest, ANonFiniteFrequencyRendersFourHundredForty) {
    PhaseReconstructor a(tables, 48000.0f, 0.3);
    PhaseReconstructor b(tables, 48000.0f, 0.3);
    for (int n = 0; n < 200; ++n) {
        // Comparing bits over 200 renders shows that the replacement reaches the phase advance as
        // well as the record: any difference in increment would accumulate and separate the two
        // outputs.
        ASSERT_TRUE(same_bits(a.render_binary32({0.0, nan32, 1.0f, 0.0f}),
                              b.render_binary32({0.0, 440.0f, 1.0f, 0.0f})));
    }
}

TEST_F(ReconstructorTest, SilenceDecaysToExactZero) {
    PhaseReconstructor reconstructor(tables, 48000.0f, 0.0);
    for (int n = 0; n < 100; ++n) {
        (void)reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
    }
    // Starting from a nonzero value lets the loop run at least once, and the cap of 1000 ends it
    // if the output never settles on zero.
    double y = 1.0;
    int samples = 0;
    while (y != 0.0 && samples < 1000) {
        y = reconstructor.render_binary32({0.0, 440.0f, 0.0f, 0.0f});
        ++samples;
    }
    // The loop condition treats -0.0 as zero, so the bit comparison is what demands positive zero.
    // It also fails if the loop stopped at its cap with a tiny residue left.
    EXPECT_TRUE(same_bits(y, 0.0));
    EXPECT_LT(samples, 200);
}

TEST_F(ReconstructorTest, BothControlPrecisionsRenderTheSameForTheSameValues) {
    PhaseReconstructor narrow(tables, 44100.0f, 0.1);
    PhaseReconstructor wide(tables, 44100.0f, 0.1);
    for (int n = 0; n < 400; ++n) {
        // The frequency climbs from 300 to 667.5 Hz and drops back every 50 samples, while the
        // amplitude cycles every 9, so the history rarely holds a steady tone. All these values
        // are exact in float, and widening them for the other control loses nothing.
        const float frequency = 300.0f + static_cast<float>(n % 50) * 7.5f;
        const float amplitude = 0.25f + static_cast<float>(n % 9) * 0.125f;
        const double modulation = 0.5 * std::sin(n * 0.05);
        const double a = narrow.render_binary32({modulation, frequency, amplitude, 0.5f});
        // The two control types order their fields differently: the 32-bit one begins with
        // modulation, the 64-bit one with frequency. Both are filled by position, so swapping the
        // first two values would still compile and render another tone.
        const double b = wide.render_binary64({frequency, modulation, amplitude, 0.5});
        ASSERT_TRUE(same_bits(a, b)) << n;
    }
}

TEST_F(ReconstructorTest, ResetReturnsToAFreshReconstructor) {
    PhaseReconstructor used(tables, 48000.0f, 0.0);
    for (int n = 0; n < 300; ++n) {
        (void)used.render_binary32({1.5, 523.25f, 0.8f, 0.0f});
    }
    // Reset cleans its phase as the constructor does, so -0.25 becomes 0.75. That is why the
    // reconstructor it is compared with is built at 0.75.
    used.reset(-0.25);
    EXPECT_EQ(used.phase(), 0.75);
    EXPECT_FALSE(used.primed());
    EXPECT_EQ(used.history(), pr::PhaseHistory{});
    // The decimator carries state between renders as well, so clearing only the phase history
    // would let the old tone leak into the first outputs after a reset.
    EXPECT_EQ(used.decimator().state(), pr::DecimatorState{});
    PhaseReconstructor fresh(tables, 48000.0f, 0.75);
    // Rendering both in lockstep covers state that the accessors above do not expose: anything
    // left over from the 300 earlier renders would show up as a differing bit.
    for (int n = 0; n < 200; ++n) {
        ASSERT_TRUE(same_bits(used.render_binary32({0.0, 330.0f, 1.0f, 0.0f}),
                              fresh.render_binary32({0.0, 330.0f, 1.0f, 0.0f})));
    }
}

// A phase-modulated, swept and shaped tone, as an FM pair plays it.
double frequency_modulated(PhaseReconstructor& carrier, PhaseReconstructor& modulator, int n) {
    // The modulator is rendered first because its output feeds the carrier's control for the same
    // sample. Both objects advance on every call, so a pair must be called once for each n, in
    // order.
    const double m = modulator.render_binary64({659.0 + 30.0 * std::sin(n * 0.01), 0.0, 1.0, 0.0});
    // The frequency sweeps between 240 and 640 Hz and the amplitude between 0 and 1, so
    // consecutive records differ and the ramp path is used along with the modulation.
    const auto frequency = static_cast<float>(440.0 + 200.0 * std::sin(n * 0.003));
    return carrier.render_binary32(
        {3.0 * m, frequency, static_cast<float>(0.5 + 0.5 * std::cos(n * 0.02)), 0.0f});
}

TEST(ReconstructorVariants, EveryVariantRendersThePortableBits) {
    const auto reference = tables_for(portable);
    const auto vector = tables_for(everything);
    // Each set of tables drives its own carrier and modulator. Sharing a modulator between the
    // pairs would advance it twice per sample and could hide a difference that arises in the
    // modulator itself.
    PhaseReconstructor a(reference, 48000.0f, 0.0);
    PhaseReconstructor am(reference, 48000.0f, 0.0);
    PhaseReconstructor b(vector, 48000.0f, 0.0);
    PhaseReconstructor bm(vector, 48000.0f, 0.0);
    for (int n = 0; n < 3000; ++n) {
        ASSERT_TRUE(same_bits(frequency_modulated(a, am, n), frequency_modulated(b, bm, n))) << n;
    }
    // Equal outputs could still leave different values waiting inside the decimator, so its final
    // state is compared too.
    EXPECT_EQ(a.decimator().state(), b.decimator().state());
}

// An FM pair whose sidebands run far past the output band, on exact FFT
// bins (both frequencies whole bins of a 32768-point transform at 48 kHz), so
// every component, in band or folded back, lands on one bin. The
// reconstructed tone keeps its folded sidebands at least 100 dB below the
// carrier's full amplitude; the same phase sampled once per output sample
// folds them back within 20 dB.
TEST_F(ReconstructorTest, FrequencyModulationDoesNotFoldBackIntoTheBand) {
    constexpr std::size_t size = 32768;
    constexpr std::size_t carrier_bin = 300;
    constexpr std::size_t modulator_bin = 2250; // ratio 7.5
    constexpr double index = 8.0;
    constexpr float rate = 48000.0f;
    // One bin is 48000 / 32768 = 1.46484375 Hz, so bin 300 is 439.453125 Hz and bin 2250 is
    // 3295.8984375 Hz. Both are exact in float; a rounded frequency would drift off its bin and
    // smear energy into the folded bins being measured.
    const auto bin_hz = [&](std::size_t bin) {
        return static_cast<float>(bin * 48000.0 / size);
    };

    PhaseReconstructor carrier(tables, rate, 0.0);
    PhaseReconstructor modulator(tables, rate, 0.0);
    std::vector<float> reconstructed(size);
    std::vector<float> sampled(size);
    // The first 2000 outputs are discarded to get past the start-up. The signal repeats every
    // 32768 samples, so any later stretch of that length holds whole periods and needs no window.
    for (std::size_t n = 0; n < 2000 + size; ++n) {
        const double m =
            index * modulator.render_binary32({0.0, bin_hz(modulator_bin), 1.0f, 0.0f});
        const double y = carrier.render_binary32({m, bin_hz(carrier_bin), 1.0f, 0.0f});
        if (n >= 2000) {
            // The directly sampled tone starts from t = 0 while the reconstructed one is already
            // under way. The offset does not matter, because each spectrum is judged on its own
            // bin magnitudes.
            const auto t = static_cast<double>(n - 2000);
            reconstructed[n - 2000] = static_cast<float>(y);
            const double turn = 2.0 * std::numbers::pi * t / size;
            sampled[n - 2000] = static_cast<float>(
                std::sin(turn * carrier_bin + index * std::sin(turn * modulator_bin)));
        }
    }

    // The bins of the sidebands 300 ± 2250 k, and where those beyond the band fold to.
    const auto fold = [&](long bin) {
        // C++'s remainder keeps the sign of the dividend, so size is added before the second
        // remainder to bring negative bins into 0 to size - 1. Bins above the middle are then
        // mirrored: 300 + 8 · 2250 = 18300 folds to 32768 - 18300 = 14468.
        const long wrapped =
            ((bin % static_cast<long>(size)) + static_cast<long>(size)) % static_cast<long>(size);
        return static_cast<std::size_t>(
            wrapped <= static_cast<long>(size / 2) ? wrapped : static_cast<long>(size) - wrapped);
    };
    std::vector<bool> in_band(size / 2 + 1, false);
    std::vector<bool> folded(size / 2 + 1, false);
    // Forty sidebands on either side are ample for index 8: their amplitudes follow Bessel
    // functions, which at order 40 are far below anything a float spectrum can resolve.
    for (long k = -40; k <= 40; ++k) {
        const long bin = static_cast<long>(carrier_bin) + k * static_cast<long>(modulator_bin);
        // A real signal shows a negative frequency at its positive mirror, so the sideband at 300
        // - 2250 = -1950 belongs to bin 1950.
        const long magnitude = bin < 0 ? -bin : bin;
        if (magnitude <= static_cast<long>(size / 2)) {
            in_band[static_cast<std::size_t>(magnitude)] = true;
        } else {
            folded[fold(bin)] = true;
        }
    }
    const fft_core::PreparedFft plan = fft_core::prepare_fft(size);
    // The spectrum is taken by value because the transform overwrites its input, which leaves the
    // caller's samples intact.
    const auto worst_fold_db = [&](std::vector<float> re) {
        std::vector<float> im(size, 0.0f);
        fft_core::FftCursor cursor;
        EXPECT_TRUE(plan.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max()));
        double worst = 0.0;
        // Bin 0 and bin size / 2 are skipped: they have no separate mirror bin, so the size / 2
        // scaling below does not fit them.
        for (std::size_t bin = 1; bin < size / 2; ++bin) {
            // A bin that also carries a genuine sideband is passed over, since its level would be
            // that of the wanted tone and not of folding.
            if (folded[bin] && !in_band[bin]) {
                // A sine of amplitude A on an exact bin gives a magnitude of A · size / 2, so this
                // division makes full amplitude read as 1, or 0 dB.
                const double amplitude = std::hypot(re[bin], im[bin]) / (size / 2);
                worst = std::max(worst, amplitude);
            }
        }
        // The floor keeps the logarithm finite when the folded bins are exactly zero; the lowest
        // possible reading is -600 dB.
        return 20.0 * std::log10(std::max(worst, 1e-30));
    };
    EXPECT_LT(worst_fold_db(reconstructed), -100.0);
    // This is the counter-check: it proves that the chosen pair really does fold and that the
    // measurement sees it, so the -100 dB result above cannot come from looking at empty bins.
    EXPECT_GT(worst_fold_db(sampled), -20.0);
}

TEST(ReconstructorTables, EachReconstructorHoldsTwoSharesOfEitherKind) {
    const auto pointer = tables_for(everything);
    {
        PhaseReconstructor reconstructor(pointer, 48000.0f, 0.0);
        // One share is the local pointer and two belong to the reconstructor. The count returns to
        // 1 after the scope, so the reconstructor gives back both.
        EXPECT_EQ(pointer.use_count(), 3);
    }
    EXPECT_EQ(pointer.use_count(), 1);

    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1 << 20, 4});
    // The reservation asks for exactly what one shared block needs, so the usage read at the end
    // can be compared with the same figure.
    const auto size = dsp_core::Shared<pr::PhaseReconstructionTables>::block_storage();
    auto reservation = budget.reserve(size.bytes, size.allocations);
    ASSERT_TRUE(reservation.has_value());
    auto shared = dsp_core::Shared<pr::PhaseReconstructionTables>::new_in_reservation(
        pr::PhaseReconstructionTables::build(), std::move(*reservation));
    {
        // The clone moves into the reconstructor as one of its two shares; with the local handle
        // that again makes three.
        PhaseReconstructor reconstructor(shared.clone(), 48000.0f, 0.0);
        EXPECT_EQ(shared.strong_count(), 3u);
        (void)reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
    }
    EXPECT_EQ(shared.strong_count(), 1u);
    // The local handle still keeps the block alive here, so its bytes stay charged to the budget,
    // and neither construction nor rendering has added to them.
    EXPECT_EQ(budget.used().bytes, size.bytes);
}

TEST_F(ReconstructorTest, RenderingAndResetNeverAllocate) {
    PhaseReconstructor carrier(tables, 48000.0f, 0.0);
    PhaseReconstructor modulator(tables, 48000.0f, 0.0);
    // Construction stays outside the counted region. Inside it, the first iteration primes both
    // histories, and the render after the reset primes the carrier again, so the filling path is
    // counted along with the ordinary one.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 500; ++n) {
            (void)frequency_modulated(carrier, modulator, n);
        }
        carrier.reset(0.5);
        (void)carrier.render_binary32({0.0, 440.0f, 1.0f, 0.0f});
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_reconstructor_test
