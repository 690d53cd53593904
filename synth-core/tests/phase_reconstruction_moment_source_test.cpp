// The Moment20 source: the checks before a sample (the lookup rate, then
// the arithmetic), the trajectory and the output radius of a step, a 440 Hz
// sine rendered within its enclosures at its level, the aliasing of a
// 3520 Hz saw against the point read of the level banks, a failing sample
// leaving the state as it was, and no allocation per sample.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/phase_reconstruction/moment20.hpp>

#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>

#include "moment_geometry_testing.hpp"
#include "phase_reconstruction_testing.hpp"
#include "scoped_control_word.hpp"
#include "wavetable_mixture_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace phase_reconstruction_moment_source_test {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;
using dsp_core::Enclosure;
using moment_geometry_testing::BoxGeometry;
using phase_reconstruction_testing::same_bits;

// The smallest positive subnormal. It lets the radius cases check a distance that normal doubles
// cannot represent.
constexpr double denorm = std::numeric_limits<double>::denorm_min();

// Builds a one-frame template, prepares its geometry at the lookup rate, binds a plan to it and
// moves the plan into a shared bank. The default rate, 32 × 48000 = 1536000 Hz, is the one a
// source at 48000 Hz asks for, so a test that changes one of the two rates must change the other
// or the preflight refuses each sample.
std::shared_ptr<const wt::MomentBankGeometry> bank_of(std::vector<float> frame,
                                                      double rate = 32.0 * 48000.0) {
    const auto t = wavetable_mixture_testing::built({std::move(frame)});
    auto geometry = wt::MixtureGeometry::prepare(t, rate);
    EXPECT_TRUE(geometry);
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    EXPECT_TRUE(plan);
    return wt::MomentBankGeometry::share(std::move(*plan));
}

pr::Moment20Source
source_of(std::shared_ptr<const pr::MomentMixtureGeometry> bank,
          pr::IntegrationSettings settings = pr::IntegrationSettings::for_processor(),
          float rate = 48000.0f) {
    // The tables and the prefilter kernel are function statics: the first call builds them and
    // later sources share the same objects. Sources in these tests therefore differ only in bank,
    // settings, rate and running state.
    static const auto tables =
        phase_reconstruction_testing::tables_for(phase_reconstruction_testing::everything);
    static const auto kernel =
        std::make_shared<const pr::MomentPrefilterKernel>(pr::prefilter::build_kernel_tables());
    return pr::Moment20Source(tables, kernel, std::move(bank), settings, rate, 0.0);
}

// A source at rate r needs a bank prepared at 32 × r, and that comparison comes before the look at
// the floating-point controls. The order decides which error a caller sees when both are wrong.
TEST(MomentSourcePreflight, TheLookupRateFirstThenTheArithmetic) {
    BoxGeometry bank;
    bank.rate = 1536000.0;
    EXPECT_TRUE(pr::moment_source_preflight(bank, 48000.0f));

    // 32 × 44100 = 1411200 is required while the bank has 1536000. The error carries the required
    // rate first and the received rate second, and the message prints them in that order.
    const auto mismatch = pr::moment_source_preflight(bank, 44100.0f);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(
        mismatch.error(),
        (pr::MomentSourceError{pr::MomentSourceError::LookupRateMismatch{1411200.0, 1536000.0}}));
    EXPECT_EQ(pr::message(mismatch.error()),
              "moment source requires lookup rate 1411200 Hz, received 1536000 Hz");

    // A NaN compares false with everything, so a check that only looked for a larger or smaller
    // rate would let it through. The good rate is put back afterwards because the cases below need
    // a bank that passes.
    bank.rate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pr::moment_source_preflight(bank, 48000.0f));
    bank.rate = 1536000.0;

#if defined(__x86_64__) || defined(__i386__)
    // One setting of the SSE control and status word. 0x1F80 masks every exception, rounds to
    // nearest and keeps subnormals; the other rows change one aspect of it. The low six bits are
    // sticky flags that ordinary arithmetic raises, the inexact flag 0x20 for instance, so they
    // must not count as a changed mode. Rounding, flushing and masks do count.
    struct Case {
        const char* what;
        unsigned word;
        bool supported;
    };
    const std::vector<Case> cases{
        {"the default", 0x1F80, true},
        {"an exception flag raised", 0x1F80 | 0x20, true},
        {"every exception flag raised", 0x1F80 | 0x3F, true},
        {"flush to zero", 0x1F80 | 0x8000, false},
        {"denormals are zero", 0x1F80 | 0x40, false},
        {"rounding toward zero", 0x1F80 | 0x6000, false},
        {"rounding down", 0x1F80 | 0x2000, false},
        {"an exception unmasked", 0x1F80 & ~0x0200u, false},
    };
    // Both results are copied into plain bools inside the inner scope and asserted after it, so
    // that the test framework's own code does not run under an altered rounding or flushing mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool passed = false;
        bool mismatch_first = false;
        {
            const synth_core_testing::ScopedControlWord word(c.word);
            passed = pr::moment_source_preflight(bank, 48000.0f).has_value();
            // With the 44100 Hz rate the mismatch has to be reported in every row, including those
            // whose control word would be refused as well. This is what fixes the order of the two
            // checks.
            const auto both = pr::moment_source_preflight(bank, 44100.0f);
            mismatch_first =
                !both && std::holds_alternative<pr::MomentSourceError::LookupRateMismatch>(
                             both.error().value);
        }
        EXPECT_EQ(passed, c.supported);
        EXPECT_TRUE(mismatch_first);
    }
    {
        const synth_core_testing::ScopedControlWord word(0x1F80 | 0x8000);
        const auto refused = pr::moment_source_preflight(bank, 48000.0f);
        ASSERT_FALSE(refused);
        EXPECT_EQ(pr::message(refused.error()),
                  "moment source requires supported IEEE rounding and underflow controls");
    }
#endif
}

TEST(MomentSourcePreflight, AFlushingSourceDoesNoWork) {
#if defined(__x86_64__) || defined(__i386__)
    pr::Moment20Source source = source_of(bank_of(wavetable_mixture_testing::render(64, {{1}})));
    // A default-constructed std::expected holds a value, so out starts as a success and has to be
    // overwritten by the refused render for the assertions below to pass. It is declared outside
    // the scope so that it can be examined there.
    std::expected<pr::MomentSample, pr::MomentSourceError> out;
    {
        const synth_core_testing::ScopedControlWord word(0x1F80 | 0x8000);
        out = pr::render_moment_sample(source, {0.0, 440.0f, 1.0f, 0.0f});
    }
    ASSERT_FALSE(out);
    EXPECT_TRUE(
        std::holds_alternative<pr::MomentSourceError::UnsupportedArithmetic>(out.error().value));
    // The source is new, so still being unprimed shows that the refusal came before the phase
    // history was filled.
    EXPECT_FALSE(source.reconstructor().primed());
#endif
}

TEST(MomentPrefilterTrajectory, UnwrapsAroundPointNineAndFlagsAConstantIncrement) {
    pr::PhaseHistory history{};
    // Each record steps 0.125 of a cycle and its phase is wrapped into [0, 1). Record 8 is at 0.9
    // and record 9 at 0.025, so the wrap falls right beside the point the trajectory is anchored
    // on.
    for (std::size_t k = 0; k < 20; ++k) {
        history[k] = {0.5, 0.75, 0.25, 880.0, std::fmod(0.9 + 0.125 * k, 1.0), 0.125};
    }
    struct Case {
        const char* what;
        std::size_t changed; // 20: none
        bool constant;
    };
    // One changed increment anywhere must clear the flag. Record 19 matters especially: its
    // increment enters none of the twenty point phases, yet it still has to be compared with the
    // current one.
    const std::vector<Case> cases{
        {"every increment the current one", 20, true},
        {"the oldest differs", 0, false},
        {"record 9 differs", 9, false},
        {"the newest differs", 19, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pr::PhaseHistory h = history;
        if (c.changed < 20) {
            h[c.changed].increment = 0.0625;
        }
        // Point 9 keeps its wrapped phase and the others are reached by adding or subtracting
        // increments, without wrapping again. With equal increments point 8 becomes 0.025 - 0.125
        // = -0.1, not 0.9, so interpolation across the points sees no jump.
        const pr::MixtureTrajectory t = pr::MomentPrefilter::trajectory(h, 0.125);
        EXPECT_EQ(t.constant_increment, c.constant);
        EXPECT_EQ(t.increment, 0.125);
        EXPECT_EQ(t.points[9].phase, h[9].phase);
        // The index is unsigned, so the test decrements after comparing: the body runs for 8 down
        // to 0 and stops without a negative index. Going down, the step comes from the record
        // itself; going up, it comes from the record before, because increment k leads from point
        // k to point k + 1.
        for (std::size_t k = 9; k-- > 0;) {
            EXPECT_EQ(t.points[k].phase, t.points[k + 1].phase - h[k].increment) << k;
        }
        for (std::size_t k = 10; k < 20; ++k) {
            EXPECT_EQ(t.points[k].phase, t.points[k - 1].phase + h[k - 1].increment) << k;
        }
        EXPECT_EQ(t.points[4].phase_modulation, 0.5);
        EXPECT_EQ(t.points[4].amplitude, 0.75);
        EXPECT_EQ(t.points[4].position, 0.25);
        EXPECT_EQ(t.points[4].frequency, 880.0);
    }
}

// The radius is the distance from the sample to the farther bound, moved one double up unless it
// is zero, so that a rounded subtraction cannot make it too small.
TEST(MomentPrefilterRadius, ExactBoundsGiveZeroAndTheDifferenceIsSteppedOutward) {
    struct Case {
        const char* what;
        double x;
        double lower;
        double upper;
        double radius;
    };
    // For 0.5 in [0, 0.625] the distances are 0.5 and 0.125, so the result is the double after
    // 0.5. In the subnormal row the distance is one denorm and the next double is two. The first
    // row must stay exactly zero: stepping it up would give a radius to a sample known exactly.
    const std::vector<Case> cases{
        {"both bounds the sample", 0.25, 0.25, 0.25, 0.0},
        {"zero within two subnormals", 0.0, -denorm, denorm, 2 * denorm},
        {"above", 1.0, 0.5, 0.75, std::nextafter(0.5, 1.0)},
        {"below", 0.0, 0.5, 0.75, std::nextafter(0.75, 1.0)},
        {"off centre", 0.5, 0.0, 0.625, std::nextafter(0.5, 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same_bits(pr::MomentPrefilter::radius(c.x, c.lower, c.upper), c.radius));
    }
}

TEST(DenseAlignment, DelaysTheStreamByTwentyEightIntervals) {
    // The stored values are negative and their enclosures are points, while the new ones are
    // non-negative with a width of 1, so an element taken from the wrong side shows up in the
    // comparison.
    pr::DenseAlignmentHistory history;
    for (std::size_t n = 0; n < 28; ++n) {
        history.values[n] = -1.0 - static_cast<double>(n);
        history.enclosures[n] = {history.values[n], history.values[n]};
    }
    pr::DenseRow values{};
    std::array<Enclosure, 32> enclosures{};
    for (std::size_t n = 0; n < 32; ++n) {
        values[n] = static_cast<double>(n);
        enclosures[n] = {values[n] - 0.5, values[n] + 0.5};
    }
    // Each block of 32 sends out the 28 stored values followed by new values 0 to 3, and keeps new
    // values 4 to 31 as the next history. Values and enclosures must move by the same delay, or an
    // enclosure would end up beside another sample.
    const pr::AlignedBlock block = pr::dense_alignment::align(history, values, enclosures);
    for (std::size_t n = 0; n < 32; ++n) {
        const double expected = n < 28 ? history.values[n] : static_cast<double>(n - 28);
        EXPECT_EQ(block.values[n], expected) << n;
        EXPECT_EQ(block.enclosures[n], n < 28 ? history.enclosures[n] : enclosures[n - 28]) << n;
    }
    for (std::size_t n = 0; n < 28; ++n) {
        EXPECT_EQ(block.history.values[n], static_cast<double>(n + 4));
        EXPECT_EQ(block.history.enclosures[n], enclosures[n + 4]);
    }
}

// |Σ x_n e^(-2πi f n / r)| over the samples.
double goertzel(std::span<const double> x, double frequency, double rate = 48000.0) {
    // A direct sum with a sine and cosine per term. For a sine of amplitude A over a whole number
    // of cycles in N samples the result is A × N / 2, which the level check below inverts. With a
    // fractional number of cycles energy leaks into neighbouring lines.
    std::complex<double> sum{};
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double angle = -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
        sum += x[n] * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    return std::abs(sum);
}

TEST(Moment20Source, ASineRendersWithinItsEnclosuresAtItsLevel) {
    pr::Moment20Source source = source_of(bank_of(wavetable_mixture_testing::render(64, {{1}})));
    std::vector<double> out;
    // The first half of the 4800 samples lets the histories and filters settle. The enclosure
    // checks cover that stretch too, while the level and spectrum are taken from the second half
    // only.
    for (int n = 0; n < 4800; ++n) {
        const auto sample = pr::render_moment_sample(source, {0.0, 440.0f, 1.0f, 0.0f});
        ASSERT_TRUE(sample) << n << ": " << pr::message(sample.error());
        ASSERT_LE(sample->enclosure.lower, sample->sample) << n;
        ASSERT_GE(sample->enclosure.upper, sample->sample) << n;
        ASSERT_LE(sample->enclosure.upper - sample->enclosure.lower, 1e-5) << n;
        ASSERT_LE(sample->radius, 1e-5) << n;
        out.push_back(sample->sample);
    }
    // The last 2400 samples hold exactly 22 cycles.
    const std::span<const double> steady(out.data() + 2400, 2400);
    const double peak = goertzel(steady, 440.0);
    for (double f = 300.0; f <= 600.0; f += 20.0) {
        if (f != 440.0) {
            EXPECT_LT(goertzel(steady, f), peak * 1e-3) << f;
        }
    }
    const double level_db = 20.0 * std::log10(2.0 * peak / 2400.0);
    EXPECT_NEAR(level_db, 0.0, 0.01);
    double largest = 0.0;
    for (const double v : steady) {
        largest = std::max(largest, std::abs(v));
    }
    // The 22 cycles visit 1200 distinct phases, so some sample lies within π/1200 of a crest,
    // where the cosine falls short of 1 by about 3.4e-6. The tolerance of 1e-3 is therefore about
    // the source, not the sampling.
    EXPECT_NEAR(largest, 1.0, 1e-3);
}

// The point read of the level banks: the first level whose harmonics stay
// below 0.45 × the rate at the frequency, faded towards the next between
// the band edges, read by the bank's interpolation.
class PointRead {
public:
    explicit PointRead(const wt::WavetableTemplate& t) : banks_(wt::mip_banks(t)) {}

    double read(double phase, double frequency, double rate) const {
        const double limit = 0.45 * rate;
        // The last level is the fallback when no level fits under the limit. Otherwise the first
        // fit wins, which picks the richest usable level as long as the harmonic limits fall from
        // one level to the next.
        std::size_t o = banks_.size() - 1;
        for (std::size_t l = 0; l < banks_.size(); ++l) {
            if (limit >= static_cast<double>(banks_[l].harmonic_limit) * frequency) {
                o = l;
                break;
            }
        }
        const double value = banks_[o].bank.read_morph(phase, 0.0f);
        // The first level has no previous band edge to start a fade from and the last has no next
        // level to fade into, so both are read alone.
        if (o == 0 || o + 1 >= banks_.size()) {
            return value;
        }
        // The fade runs from the frequency where the previous level stops fitting to the one where
        // this level does. If the limits were 8 and 4 at 48000 Hz, start would be 21600 / 8 = 2700
        // and end 5400, and at 3520 Hz the fade would be 820 / 2700, about 0.30.
        const double start = limit / static_cast<double>(banks_[o - 1].harmonic_limit);
        const double end = limit / static_cast<double>(banks_[o].harmonic_limit);
        const double fade = std::clamp((frequency - start) / (end - start), 0.0, 1.0);
        return (1.0 - fade) * value + fade * banks_[o + 1].bank.read_morph(phase, 0.0f);
    }

private:
    std::vector<wt::LevelBank> banks_;
};

// The strongest line below 20 kHz that is not a harmonic, in dB against the
// fundamental: 2400 samples of a steady 3520 Hz tone are 176 whole cycles,
// so every harmonic and every alias falls on a bin.
double strongest_alias_db(std::span<const double> x) {
    const double fundamental = goertzel(x, 3520.0);
    double strongest = 0.0;
    // Bins are 20 Hz apart and the fundamental is bin 176, so multiples of 176 are harmonics.
    // Harmonic 8, at 28160 Hz, would fold to 19840 Hz, bin 992, which is not a multiple and is
    // counted. The constant term, bin 0, is left out.
    for (int bin = 1; bin * 20 < 20000; ++bin) {
        if (bin % 176 == 0) {
            continue;
        }
        strongest = std::max(strongest, goertzel(x, bin * 20.0));
    }
    // If no off-harmonic line has any energy, the logarithm of zero gives minus infinity, which
    // still passes a "below" threshold.
    return 20.0 * std::log10(strongest / fundamental);
}

// The point read's level at 3520 Hz keeps three harmonics, which cannot
// alias; the Moment20 source keeps every harmonic below the band edge and
// suppresses what lies above it.
TEST(Moment20Source, ASawKeepsItsHarmonicsAndSuppressesItsAliases) {
    const std::vector<float> frame = wavetable_mixture_testing::saw(2048, 64, 0.5);
    const auto t = wavetable_mixture_testing::built({frame});
    pr::Moment20Source source = source_of(bank_of(frame));
    std::vector<double> moment;
    for (int n = 0; n < 2500; ++n) {
        const auto sample = pr::render_moment_sample(source, {0.0, 3520.0f, 1.0f, 0.0f});
        ASSERT_TRUE(sample) << n << ": " << pr::message(sample.error());
        // Dropping 100 of 2500 samples leaves exactly the 2400 that strongest_alias_db needs for
        // whole cycles. The point read drops the same 100, so both spectra cover the same length.
        // Changing either count alone breaks the bins.
        if (n >= 100) {
            moment.push_back(sample->sample);
        }
    }
    const PointRead point(*t);
    std::vector<double> legacy;
    pr::PhaseAccumulator phase(0.0);
    for (int n = 0; n < 2500; ++n) {
        const double at = phase.advance_hz(3520.0, 48000.0f);
        if (n >= 100) {
            legacy.push_back(point.read(at, 3520.0, 48000.0));
        }
    }
    const double moment_db = strongest_alias_db(moment);
    const double legacy_db = strongest_alias_db(legacy);
    std::printf("strongest off-harmonic line below 20 kHz: Moment20 %.1f dB, point read %.1f dB\n",
                moment_db, legacy_db);
    EXPECT_LT(moment_db, -110.0);
    EXPECT_LT(legacy_db, -110.0);
    // Harmonics 2 … 5 against the fundamental: 1/k for the source, gone
    // above the third for the point read.
    const double moment_fundamental = goertzel(moment, 3520.0);
    const double legacy_fundamental = goertzel(legacy, 3520.0);
    // Harmonic 5 is at 17600 Hz. Dividing by each path's own fundamental cancels its overall
    // level, leaving 1/k to compare: about -6.02 dB for k = 2 and -13.98 dB for k = 5.
    for (int k = 2; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const double expected_db = 20.0 * std::log10(1.0 / k);
        const double moment_k =
            20.0 * std::log10(goertzel(moment, 3520.0 * k) / moment_fundamental);
        const double legacy_k =
            20.0 * std::log10(goertzel(legacy, 3520.0 * k) / legacy_fundamental);
        std::printf("harmonic %d: Moment20 %.2f dB, point read %.2f dB (the saw's %.2f dB)\n", k,
                    moment_k, legacy_k, expected_db);
        EXPECT_NEAR(moment_k, expected_db, 0.5);
        if (k > 3) {
            EXPECT_LT(legacy_k, -100.0);
        }
    }
}

TEST(Moment20Source, AFailingSampleLeavesTheStateAsItWas) {
    const auto bank = bank_of(wavetable_mixture_testing::render(64, {{1}}));
    pr::Moment20Source good = source_of(bank);
    // The frequency changes with each sample, so the twenty phase records differ from one another,
    // and 40 samples are enough to replace them all.
    for (int n = 0; n < 40; ++n) {
        ASSERT_TRUE(pr::render_moment_sample(good, {0.0, 440.0f + n, 1.0f, 0.0f}));
    }
    // The same state under a tolerance no sample can meet.
    pr::IntegrationSettings settings = pr::IntegrationSettings::for_processor();
    settings.tolerance = 0.0;
    pr::Moment20Source failing = source_of(bank, settings);
    // With a zero tolerance the failing source could not reach a filled state by rendering. The
    // step is therefore computed from the good source with process, and store writes it into the
    // failing one.
    const auto step = pr::MomentPrefilter::process(good, {0.0, 500.0f, 1.0f, 0.0f}, *bank);
    ASSERT_TRUE(step);
    pr::MomentPrefilter::store(failing, *step);

    // These are copies, not references, so later changes in the source cannot change what it is
    // compared with.
    const pr::PhaseHistory history = failing.reconstructor().history();
    const double phase = failing.reconstructor().phase();
    const pr::DecimatorState decimator = failing.reconstructor().decimator().state();
    const pr::PrefilterPointHistory points = failing.prefilter_history();
    const pr::PrefilterBoundHistory bounds = failing.bound_history();
    const auto bound_target = std::make_unique<pr::BoundTargetState>(failing.bound_target());
    const pr::DenseAlignmentHistory alignment = failing.alignment();
    for (int n = 0; n < 8; ++n) {
        const auto out = pr::render_moment_sample(failing, {0.0, 440.0f + 3 * n, 1.0f, 0.0f});
        ASSERT_FALSE(out);
        const auto* integration =
            std::get_if<pr::MomentSourceError::Integration>(&out.error().value);
        ASSERT_NE(integration, nullptr);
        // The reason matters as much as the failure: AccuracyNotMet shows that the samples got
        // past the preflight to the integration, so there was work under way that could have
        // touched the state.
        EXPECT_EQ(integration->error.failure, pr::PhaseMixtureFailure::AccuracyNotMet);
    }
    // Comparing bytes also catches a change from 0.0 to -0.0, which == would accept.
    EXPECT_EQ(std::memcmp(failing.reconstructor().history().data(), history.data(),
                          sizeof(pr::PhaseHistory)),
              0);
    EXPECT_TRUE(same_bits(failing.reconstructor().phase(), phase));
    EXPECT_TRUE(failing.reconstructor().primed());
    EXPECT_EQ(failing.reconstructor().decimator().state(), decimator);
    EXPECT_EQ(failing.prefilter_history(), points);
    EXPECT_EQ(failing.bound_history(), bounds);
    EXPECT_EQ(failing.bound_target(), *bound_target);
    EXPECT_EQ(failing.alignment(), alignment);
}

TEST(Moment20Source, ResetZeroesEveryHistory) {
    pr::Moment20Source source = source_of(bank_of(wavetable_mixture_testing::render(64, {{1}})));
    for (int n = 0; n < 4; ++n) {
        ASSERT_TRUE(pr::render_moment_sample(source, {0.0, 440.0f, 1.0f, 0.0f}));
    }
    // A few samples are rendered first so that reset has something to clear. The phase takes the
    // argument, everything else returns to its default value, and the source is unprimed again.
    source.reset(0.25);
    EXPECT_FALSE(source.reconstructor().primed());
    EXPECT_EQ(source.reconstructor().phase(), 0.25);
    EXPECT_EQ(source.prefilter_history(), pr::PrefilterPointHistory{});
    EXPECT_EQ(source.bound_history(), pr::PrefilterBoundHistory{});
    EXPECT_EQ(source.bound_target(), pr::BoundTargetState{});
    EXPECT_EQ(source.alignment(), pr::DenseAlignmentHistory{});
    EXPECT_EQ(source.reconstructor().decimator().state(), pr::DecimatorState{});
}

TEST(Moment20Source, RenderingAllocatesNothing) {
    pr::Moment20Source source = source_of(bank_of(wavetable_mixture_testing::render(64, {{1}})));
    // The source is built before counting starts, so only rendering is measured. The first sample
    // of the unprimed source is inside the count, so priming must not allocate either.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 64; ++n) {
            // A steady stretch (the carrier), then a glide (the general path).
            const float f = n < 32 ? 440.0f : 440.0f + 2.0f * static_cast<float>(n - 32);
            EXPECT_TRUE(pr::render_moment_sample(source, {0.0, f, 0.8f, 0.0f}));
        }
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_moment_source_test
} // namespace
