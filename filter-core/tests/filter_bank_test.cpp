// Fourteen-band filter bank: tuning, selective retuning, sanitising and the
// bands' responses.
#include <filter_core/filter_bank.hpp>

#include "spectrum.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace filter_core {
namespace {
namespace filter_bank_test {

// Tests the bank through its public calls and by reading the bands inside it. A typical test takes
// the current parameters, edits a field, passes them back through set_params and then compares
// frequencies, stage coefficients or whole bands, often against a copy made beforehand. The
// response tests run cosines through process and hold the settled amplitude of a band against an
// analog formula built from that band's own g, k and gain.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// The Q of each band-pass stage at the default quality of 7, about 4.505. It is computed in float
// so that exact comparisons with the bank's own float results can hold.
constexpr float band_q = 0.64359426f * 7.0f;

using Frequencies = std::array<float, filter_bank_band_count>;

// Compares tuning, coefficients and running state bit for bit in effect, with no tolerance. A NaN
// in either stage makes the result false, even for a stage compared with itself.
bool same_stage(const Svf32& a, const Svf32& b) {
    return a.sample_rate == b.sample_rate && a.g == b.g && a.cutoff_hz == b.cutoff_hz &&
           a.k == b.k && a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.ic1eq == b.ic1eq &&
           a.ic2eq == b.ic2eq && a.response == b.response;
}

bool same_band(const FilterBand& a, const FilterBand& b) {
    return a.gain == b.gain && same_stage(a.stage_a, b.stage_a) && same_stage(a.stage_b, b.stage_b);
}

// Band 0 is the low edge, band 13 the high edge, and bands 1 to 12 take the twelve centres in
// order, so centre_hz[n] belongs to band n + 1.
TEST(FilterBank, NewBankAt48kHz) {
    const FilterBank bank(48000.0f);
    EXPECT_EQ(bank.sample_rate(), 48000.0f);
    EXPECT_EQ(bank.params(), FilterBankParams{});
    const Frequencies expected{100.0f,  125.0f,  175.0f,  250.0f,  350.0f,  500.0f,  700.0f,
                               1000.0f, 1400.0f, 2000.0f, 2800.0f, 4000.0f, 5600.0f, 7500.0f};
    EXPECT_EQ(bank.frequencies(), expected);
    for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
        SCOPED_TRACE(i);
        const FilterBand& band = bank.bands()[i];
        EXPECT_EQ(band.stage_a.cutoff_hz, expected[i]);
        EXPECT_EQ(band.stage_b.cutoff_hz, expected[i]);
        const SvfResponse response = i == 0    ? SvfResponse::LowPass
                                     : i == 13 ? SvfResponse::HighPass
                                               : SvfResponse::BandPass;
        EXPECT_EQ(band.stage_a.response, response);
        EXPECT_EQ(band.stage_b.response, response);
        if (i == 0 || i == 13) {
            EXPECT_EQ(band.gain, 1.0f);
            // The two edge stages differ on purpose: their Qs are those of a fourth-order
            // Butterworth filter, and their product, 0.5412 x 1.3066 = 0.7071, is the cascade's
            // magnitude at the cutoff.
            EXPECT_EQ(band.stage_a.k, 1.0f / 0.5411961f);
            EXPECT_EQ(band.stage_b.k, 1.0f / 1.306563f);
            // The checks below hold for band-pass bands only.
            continue;
        }
        // A band-pass stage peaks at Q, so a gain of 1 / Q for each stage brings the band to unity
        // at its centre.
        EXPECT_EQ(band.gain, 1.0f / band_q);
        // Ties the constant to an independently written number, since the other checks would share
        // an error in it.
        EXPECT_NEAR(band_q, 4.505, 1e-3);
        EXPECT_EQ(band.stage_a.k, 1.0f / band_q);
        EXPECT_EQ(band.stage_b.k, 1.0f / band_q);
    }
}

struct RateCase {
    const char* name;
    float rate;
    float expected;
};

// A NaN rate takes the default, whereas finite rates are moved to the nearer bound.
TEST(FilterBank, RateIsSanitisedAndDefaultsClampedToIt) {
    const RateCase cases[] = {
        {"NaN", nan_f, 48000.0f},
        {"1000 raised to 8000", 1000.0f, 8000.0f},
        {"above 1536000", 1e7f, 1536000.0f},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterBank bank(c.rate);
        EXPECT_EQ(bank.sample_rate(), c.expected);
        // The stages must hold the sanitised rate as well, because their tangents are computed
        // from it.
        EXPECT_EQ(bank.bands()[0].stage_a.sample_rate, c.expected);
    }
    // At 8 kHz the limit is 3600 Hz: the two highest centres and the high edge stop there.
    const FilterBank low(8000.0f);
    EXPECT_EQ(low.frequencies()[11], 3600.0f);
    EXPECT_EQ(low.frequencies()[12], 3600.0f);
    EXPECT_EQ(low.frequencies()[13], 3600.0f);
    // The clamp shows up in the stored parameters too, not just in the frequencies derived from
    // them.
    EXPECT_EQ(low.params().high_cutoff_hz, 3600.0f);
}

// The expected value is the frequency a band is really tuned to, after spacing, shift and
// clamping, and not the stored parameter.
struct TuningCase {
    const char* name;
    float rate;
    float shift;
    float spacing;
    std::size_t band;
    float expected;
};

// Spacing scales a centre's distance from 1 kHz in octaves, then the shift multiplies by
// 2^(semitones / 12). With spacing 2, 250 Hz goes from two octaves below to four, 62.5 Hz, and a
// shift of 12 then gives 125 Hz. The clamp comes last: -192 semitones is 16 octaves down, which
// takes 7500 Hz to about 0.11 Hz and so to the 20 Hz floor.
TEST(FilterBank, ShiftAndSpacingMoveTheActualFrequencies) {
    const TuningCase cases[] = {
        {"octave up doubles the low edge", 48000.0f, 12.0f, 1.0f, 0, 200.0f},
        {"octave up doubles a centre", 48000.0f, 12.0f, 1.0f, 7, 2000.0f},
        {"octave up doubles the high edge", 48000.0f, 12.0f, 1.0f, 13, 15000.0f},
        {"octave up clamps 5600 Hz at 22 kHz rate", 22000.0f, 12.0f, 1.0f, 12, 0.45f * 22000.0f},
        {"octave up at 8 kHz clamps the high edge", 8000.0f, 12.0f, 1.0f, 13, 3600.0f},
        {"octave down halves", 48000.0f, -12.0f, 1.0f, 4, 175.0f},
        {"spacing 2 moves 250 Hz to 62.5 Hz", 48000.0f, 0.0f, 2.0f, 3, 62.5f},
        {"spacing 2 moves 4000 Hz to 16000 Hz", 48000.0f, 0.0f, 2.0f, 11, 16000.0f},
        {"spacing 2 at 32 kHz clamps to 14400 Hz", 32000.0f, 0.0f, 2.0f, 11, 14400.0f},
        {"spacing keeps 1 kHz", 48000.0f, 0.0f, 3.0f, 7, 1000.0f},
        {"spacing 0.5 moves 4000 Hz to 2000 Hz", 48000.0f, 0.0f, 0.5f, 11, 2000.0f},
        {"spacing then shift", 48000.0f, 12.0f, 2.0f, 3, 125.0f},
        {"huge shift clamps to 20 Hz", 48000.0f, -192.0f, 1.0f, 13, 20.0f},
    };
    for (const TuningCase& c : cases) {
        SCOPED_TRACE(c.name);
        FilterBank bank(c.rate);
        FilterBankParams p = bank.params();
        p.shift_semitones = c.shift;
        p.spacing = c.spacing;
        bank.set_params(p);
        // Exact equality requires whole octaves to come out as exact powers of two, with no
        // rounding left from the exponent.
        EXPECT_EQ(bank.frequencies()[c.band], c.expected);
        // The reported frequency and both stages have to agree, as a band is only right when its
        // two sections are tuned alike.
        EXPECT_EQ(bank.bands()[c.band].stage_a.cutoff_hz, c.expected);
        EXPECT_EQ(bank.bands()[c.band].stage_b.cutoff_hz, c.expected);
    }
}

TEST(FilterBank, QualityChangesOnlyTheBandPassBands) {
    FilterBank bank(48000.0f);
    // A full copy, used below as the reference for what must not move.
    const FilterBank before = bank;
    FilterBankParams p = bank.params();
    p.quality = 12.0f;
    bank.set_params(p);
    // The edges keep their fixed Butterworth damping, so a new quality must leave them equal in
    // every field.
    EXPECT_TRUE(same_band(bank.bands()[0], before.bands()[0]));
    EXPECT_TRUE(same_band(bank.bands()[13], before.bands()[13]));
    const float q = 0.64359426f * 12.0f;
    for (std::size_t i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        // Gain and damping have to change together; otherwise the peak would no longer be 1.
        EXPECT_EQ(bank.bands()[i].gain, 1.0f / q);
        EXPECT_EQ(bank.bands()[i].stage_a.k, 1.0f / q);
        EXPECT_EQ(bank.bands()[i].stage_b.k, 1.0f / q);
        EXPECT_EQ(bank.bands()[i].stage_a.cutoff_hz, before.bands()[i].stage_a.cutoff_hz);
    }
}

TEST(FilterBank, MovingOneCentreRetunesOneBand) {
    FilterBank bank(48000.0f);
    const FilterBank before = bank;
    FilterBankParams p = bank.params();
    // Index 4 among the centres is band 5, because band 0 is the low edge.
    p.centre_hz[4] = 555.0f;
    bank.set_params(p);
    for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
        SCOPED_TRACE(i);
        // Works in both directions: band 5 must differ and the other thirteen must match exactly.
        EXPECT_EQ(same_band(bank.bands()[i], before.bands()[i]), i != 5);
    }
    EXPECT_EQ(bank.frequencies()[5], 555.0f);
    EXPECT_EQ(bank.bands()[5].stage_a.cutoff_hz, 555.0f);
}

// Plain function pointers suffice because the lambdas capture nothing. Both receive the same
// starting parameters, so expected describes only the fields that should end up different.
struct ParamsCase {
    const char* name;
    FilterBankParams (*edit)(FilterBankParams);
    FilterBankParams (*expected)(FilterBankParams);
};

// Looks at the stored parameters alone. Finite values stop at the nearer bound and NaN takes the
// default: a centre of 1e9 becomes 21600 Hz at 48 kHz, while a NaN in centre_hz[3] becomes 350 Hz.
TEST(FilterBank, SetParamsSanitises) {
    const ParamsCase cases[] = {
        {"stored values again", [](FilterBankParams p) { return p; },
         [](FilterBankParams p) {
             return p;
         }},
        {"NaN centre restores its default",
         [](FilterBankParams p) {
             p.centre_hz[3] = nan_f;
             return p;
         },
         [](FilterBankParams p) {
             p.centre_hz[3] = 350.0f;
             return p;
         }},
        {"every NaN restores every default",
         [](FilterBankParams) {
             // Ignores its argument and starts afresh, as every field is overwritten with NaN.
             FilterBankParams p;
             p.centre_hz.fill(nan_f);
             p.shift_semitones = p.quality = p.spacing = nan_f;
             p.low_cutoff_hz = p.high_cutoff_hz = nan_f;
             return p;
         },
         [](FilterBankParams) {
             // Valid at 48 kHz only because the default high edge of 7500 Hz lies below the limit;
             // at 8 kHz the result would be clamped.
             return FilterBankParams{};
         }},
        {"ranges",
         [](FilterBankParams p) {
             p.centre_hz[0] = 1.0f;
             p.centre_hz[1] = 1e9f;
             p.shift_semitones = 500.0f;
             p.quality = 0.1f;
             p.spacing = 10.0f;
             p.low_cutoff_hz = -5.0f;
             p.high_cutoff_hz = 30000.0f;
             return p;
         },
         [](FilterBankParams p) {
             p.centre_hz[0] = 20.0f;
             // Written as a float product, so that it rounds the same way as the bank's own limit.
             p.centre_hz[1] = 0.45f * 48000.0f;
             p.shift_semitones = 192.0f;
             p.quality = 0.5f;
             p.spacing = 4.0f;
             p.low_cutoff_hz = 20.0f;
             p.high_cutoff_hz = 0.45f * 48000.0f;
             return p;
         }},
        {"lower ranges",
         [](FilterBankParams p) {
             p.shift_semitones = -500.0f;
             p.quality = 100.0f;
             p.spacing = 0.0f;
             return p;
         },
         [](FilterBankParams p) {
             p.shift_semitones = -192.0f;
             p.quality = 32.0f;
             p.spacing = 0.25f;
             return p;
         }},
    };
    for (const ParamsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FilterBank bank(48000.0f);
        FilterBankParams moved = bank.params();
        moved.centre_hz[3] = 900.0f; // so that restoring a default is a change
        bank.set_params(moved);
        bank.set_params(c.edit(moved));
        // Fields that a case does not edit must keep their values, including the 900 Hz centre set
        // above.
        EXPECT_EQ(bank.params(), c.expected(moved));
    }
}

// Adds to the parameter test that the band itself is retuned to the default, not just the stored
// value corrected.
TEST(FilterBank, NanCentreRestoresItsDefaultFrequency) {
    FilterBank bank(48000.0f);
    FilterBankParams p = bank.params();
    p.centre_hz[3] = 900.0f;
    bank.set_params(p);
    EXPECT_EQ(bank.frequencies()[4], 900.0f);
    p.centre_hz[3] = nan_f;
    bank.set_params(p);
    EXPECT_EQ(bank.frequencies()[4], 350.0f);
    EXPECT_EQ(bank.params().centre_hz[3], 350.0f);
}

// A NaN sample has to act as silence. If it reached the integrator states it would feed back into
// every later output, so the test looks at the states as well as at the outputs.
TEST(FilterBank, NanInputYieldsZeros) {
    FilterBank bank(48000.0f);
    const FilterBank::Outputs out = bank.process(nan_f);
    for (const float v : out) {
        EXPECT_EQ(v, 0.0f);
    }
    for (const FilterBand& band : bank.bands()) {
        EXPECT_EQ(band.stage_a.ic1eq, 0.0f);
        EXPECT_EQ(band.stage_b.ic2eq, 0.0f);
    }
}

// A large finite input stops at the limit, but an infinite one becomes 0. Both banks have had the
// same history by the second call, so its outputs also confirm that the states matched after the
// first.
TEST(FilterBank, InputIsClampedToAMillion) {
    FilterBank clamped(48000.0f);
    FilterBank reference(48000.0f);
    EXPECT_EQ(clamped.process(1e9f), reference.process(1e6f));
    EXPECT_EQ(clamped.process(-std::numeric_limits<float>::infinity()), reference.process(0.0f));
}

// Steady-state amplitude of every band for a sine at `hz`; one second of
// settling, then one second (a whole number of periods for integer hz).
Frequencies band_amplitudes(FilterBank& bank, double hz) {
    // The rate is fixed at 48 kHz, so the bank passed in has to run at that rate too. The bank's
    // states are advanced, which is why callers use a new one for each tone.
    const double w = testing::radians_per_sample(hz, 48000.0);
    std::array<std::vector<double>, filter_bank_band_count> tails;
    for (int n = 0; n < 96000; ++n) {
        const FilterBank::Outputs out = bank.process(static_cast<float>(std::cos(w * n)));
        if (n < 48000) {
            continue;
        }
        for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
            tails[i].push_back(out[i]);
        }
    }
    Frequencies amplitudes{};
    for (std::size_t i = 0; i < filter_bank_band_count; ++i) {
        amplitudes[i] = static_cast<float>(testing::tone_amplitude(tails[i], w));
    }
    return amplitudes;
}

// The analog response a band is the bilinear image of: two sections
// 1/(s^2 + k s + 1) for the low edge, s^2/(...) for the high edge, and the
// gain-scaled band-pass k s/(s^2 + k s + 1) twice for the centre bands.
double analog_band(const FilterBand& band, double w) {
    double magnitude = 1.0;
    // The stages are in series, so their magnitudes multiply.
    for (const Svf32* stage : {&band.stage_a, &band.stage_b}) {
        // Uses the g the stage actually holds, which puts s = j at the frequency it is tuned to.
        const testing::Complex s = testing::bilinear_s(w, stage->g);
        const double k = stage->k;
        const testing::Complex d = s * s + k * s + 1.0;
        switch (stage->response) {
        case SvfResponse::LowPass:
            magnitude *= std::abs(1.0 / d);
            break;
        case SvfResponse::BandPass:
            // The gain stands in for k in the numerator; the two are equal in a band-pass band, so
            // at s = j the quotient is 1.
            magnitude *= std::abs(static_cast<double>(band.gain) * s / d);
            break;
        case SvfResponse::HighPass:
            magnitude *= std::abs(s * s / d);
            break;
        }
    }
    return magnitude;
}

// A NaN in expected marks a tone with no design goal, for which only the analog comparison
// applies.
struct ToneCase {
    const char* name;
    double hz;
    std::size_t band;
    double expected; // the design goal at this frequency, where there is one
};

// Each tone is checked against the analog formula, and the centres and cutoffs also against fixed
// goals. The second check matters because the formula takes g, k and gain from the bank itself and
// would follow a wrong tuning.
TEST(FilterBank, BandsHaveUnityPeaksAndButterworthEdges) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const ToneCase cases[] = {
        {"125 Hz band at its centre", 125.0, 1, 1.0},
        {"1 kHz band at its centre", 1000.0, 7, 1.0},
        {"4 kHz band at its centre", 4000.0, 11, 1.0},
        {"low edge at its cutoff", 100.0, 0, std::sqrt(0.5)},
        {"high edge at its cutoff", 7500.0, 13, std::sqrt(0.5)},
        {"low edge an octave above", 200.0, 0, none},
        {"high edge an octave below", 3750.0, 13, none},
        {"1 kHz band two octaves up", 4000.0, 7, none},
        {"700 Hz band next door", 1000.0, 6, none},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        FilterBank bank(48000.0f);
        const double measured = band_amplitudes(bank, c.hz)[c.band];
        const double w = testing::radians_per_sample(c.hz, 48000.0);
        // The tolerance is far wider than in a double-precision test because the samples and the
        // filter states are float.
        EXPECT_NEAR(measured, analog_band(bank.bands()[c.band], w), 2e-5);
        if (!std::isnan(c.expected)) {
            EXPECT_NEAR(measured, c.expected, 2e-5);
        }
    }
}

TEST(FilterBank, ResetClearsStatesAndKeepsTuning) {
    FilterBank bank(48000.0f);
    // An alternating input with a non-zero mean leaves values in the states, so the reset has
    // something to clear.
    for (int n = 0; n < 64; ++n) {
        (void)bank.process(n % 2 == 0 ? 1.0f : -0.5f);
    }
    const Frequencies tuned = bank.frequencies();
    bank.reset();
    for (const FilterBand& band : bank.bands()) {
        EXPECT_EQ(band.stage_a.ic1eq, 0.0f);
        EXPECT_EQ(band.stage_a.ic2eq, 0.0f);
        EXPECT_EQ(band.stage_b.ic1eq, 0.0f);
        EXPECT_EQ(band.stage_b.ic2eq, 0.0f);
    }
    EXPECT_EQ(bank.frequencies(), tuned);
    // With zero input only left-over state could produce output, so all-zero outputs confirm the
    // reset through the public interface.
    EXPECT_EQ(bank.process(0.0f), FilterBank::Outputs{});
}

// The target starts at another rate and with default parameters, so the rate, tuning, coefficients
// and states all have to come across for the two banks to agree.
TEST(FilterBank, AssignmentTakesOverARunningBank) {
    FilterBank running(44100.0f);
    FilterBankParams p = running.params();
    p.shift_semitones = 3.0f;
    p.quality = 2.0f;
    running.set_params(p);
    // Runs the source first so that its states are not zero when it is assigned.
    for (int n = 0; n < 100; ++n) {
        (void)running.process(std::sin(0.05f * static_cast<float>(n)));
    }
    FilterBank twin(96000.0f);
    twin = running;
    EXPECT_EQ(twin.sample_rate(), 44100.0f);
    EXPECT_EQ(twin.params(), running.params());
    EXPECT_EQ(twin.frequencies(), running.frequencies());
    for (int n = 0; n < 100; ++n) {
        const float x = std::cos(0.03f * static_cast<float>(n));
        // Exact equality over 100 samples shows that the states were copied, and since both banks
        // advance on their own, that neither disturbs the other.
        EXPECT_EQ(twin.process(x), running.process(x));
    }
}

} // namespace filter_bank_test
} // namespace
} // namespace filter_core
