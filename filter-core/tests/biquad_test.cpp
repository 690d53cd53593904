// Biquad stage: request sanitising, the request cache, the direct-form step
// and each design's response against its analog prototype.
#include <filter_core/biquad.hpp>

#include "spectrum.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace filter_core {
namespace {
namespace biquad_test {

using testing::Complex;

// Checks the biquad from the outside in: what a stage stores for a bad request, what the free
// design functions return at their limits, and how the coefficients behave as a filter. Expected
// designs come from calling the design functions with already clean arguments, while the response
// tests compare against analog formulas written out here. Stage tests write coefficients and
// channel state directly, so they can tell a redesign from a cached result and a state change from
// none.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The rate goes in as float and is compared as double, so the expected rates are whole numbers
// that both types hold exactly.
struct SanitiseCase {
    const char* name;
    BiquadParams request;
    float rate;
    double expected_rate;
    BiquadParams expected;
};

// Covers each parameter on its own at a bound or with a value that is not finite. An infinite
// request takes the default, not the nearest bound: a gain of minus infinity becomes 0 dB, not
// -24. The frequency limit follows the sanitised rate, so 30 kHz at a requested rate of 1000 ends
// at 0.45 x 8000 = 3600 Hz.
TEST(Biquad, ConstructionSanitisesRateAndRequest) {
    const SanitiseCase cases[] = {
        {"all NaN at 48 kHz",
         {nan, nan, nan, BiquadKind::Peaking},
         48000.0f,
         48000.0,
         {1000.0, 0.0, 0.707, BiquadKind::Peaking}},
        {"30 kHz at 48 kHz",
         {30000.0, 3.0, 2.0, BiquadKind::LowPass},
         48000.0f,
         48000.0,
         {0.45 * 48000.0, 3.0, 2.0, BiquadKind::LowPass}},
        {"5 Hz",
         {5.0, 0.0, 1.0, BiquadKind::HighPass},
         48000.0f,
         48000.0,
         {20.0, 0.0, 1.0, BiquadKind::HighPass}},
        {"gain above range",
         {1000.0, 100.0, 1.0, BiquadKind::LowShelf},
         48000.0f,
         48000.0,
         {1000.0, 24.0, 1.0, BiquadKind::LowShelf}},
        {"gain below range",
         {1000.0, -100.0, 1.0, BiquadKind::HighShelf},
         48000.0f,
         48000.0,
         {1000.0, -24.0, 1.0, BiquadKind::HighShelf}},
        {"infinite gain",
         {1000.0, -inf, 1.0, BiquadKind::Peaking},
         48000.0f,
         48000.0,
         {1000.0, 0.0, 1.0, BiquadKind::Peaking}},
        {"Q below range",
         {1000.0, 0.0, 0.01, BiquadKind::Peaking},
         48000.0f,
         48000.0,
         {1000.0, 0.0, 0.1, BiquadKind::Peaking}},
        {"Q above range",
         {1000.0, 0.0, 100.0, BiquadKind::Peaking},
         48000.0f,
         48000.0,
         {1000.0, 0.0, 24.0, BiquadKind::Peaking}},
        {"infinite Q",
         {1000.0, 0.0, inf, BiquadKind::Peaking},
         48000.0f,
         48000.0,
         {1000.0, 0.0, 0.707, BiquadKind::Peaking}},
        {"rate 1000 raised to 8000",
         {30000.0, 0.0, 1.0, BiquadKind::Peaking},
         1000.0f,
         8000.0,
         {0.45 * 8000.0, 0.0, 1.0, BiquadKind::Peaking}},
        {"infinite rate",
         {1000.0, 0.0, 1.0, BiquadKind::Peaking},
         std::numeric_limits<float>::infinity(),
         48000.0,
         {1000.0, 0.0, 1.0, BiquadKind::Peaking}},
        {"NaN rate",
         {1000.0, 0.0, 1.0, BiquadKind::Peaking},
         std::numeric_limits<float>::quiet_NaN(),
         48000.0,
         {1000.0, 0.0, 1.0, BiquadKind::Peaking}},
        {"rate 500000 lowered to 384000",
         {1000.0, 0.0, 1.0, BiquadKind::Peaking},
         500000.0f,
         384000.0,
         {1000.0, 0.0, 1.0, BiquadKind::Peaking}},
        {"rate 44100 kept",
         {1000.0, 0.0, 1.0, BiquadKind::Peaking},
         44100.0f,
         44100.0,
         {1000.0, 0.0, 1.0, BiquadKind::Peaking}},
    };
    for (const SanitiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Biquad stage(c.request, c.rate);
        EXPECT_EQ(stage.sample_rate, c.expected_rate);
        EXPECT_EQ(stage.params, c.expected);
        // Designing from the expected values proves that the coefficients were built from the
        // sanitised request and rate, not from the raw ones.
        EXPECT_EQ(stage.coefficients, biquad::design(c.expected, c.expected_rate));
        EXPECT_TRUE(stage.is_all_zero());
    }
}

TEST(Biquad, AllNanRequestIsTheIdentityPeakingFilter) {
    // The defaults give a gain of 0 dB, and only that makes a peaking filter neutral; the default
    // frequency and Q do not matter for the result.
    Biquad stage({nan, nan, nan, BiquadKind::Peaking}, 48000.0f);
    const BiquadCoefficients& c = stage.coefficients;
    // A = 1 makes numerator and denominator the same polynomial.
    EXPECT_EQ(c.b0, 1.0);
    // Exact equality is fair, because at unity gain each pair comes from the same expression and
    // the same normalisation.
    EXPECT_EQ(c.b1, c.a1);
    EXPECT_EQ(c.b2, c.a2);
    // So the stage passes a signal through, up to rounding.
    const std::array<double, 6> input{1.0, -0.5, 0.25, 3.0, 0.0, -7.0};
    for (const double x : input) {
        // The recursion adds and subtracts the same products of past inputs and outputs, which
        // cancel only up to rounding, hence a tolerance here and not equality.
        EXPECT_NEAR(biquad::step(c, stage.channels[0], x), x, 1e-13);
    }
}

// The value 7 names none of the five kinds. The design falls back to peaking, yet the stored
// request keeps the raw value, so a later request is still compared with what was asked for.
TEST(Biquad, UnknownKindDesignsPeaking) {
    const auto seven = static_cast<BiquadKind>(7);
    const Biquad odd({2000.0, 6.0, 1.5, seven}, 48000.0f);
    const Biquad peaking({2000.0, 6.0, 1.5, BiquadKind::Peaking}, 48000.0f);
    EXPECT_EQ(odd.coefficients, peaking.coefficients);
    EXPECT_EQ(odd.params.kind, seven);
}

// Both designs are computed while the table is built; the loop only compares them.
struct GuardCase {
    const char* name;
    BiquadCoefficients actual;
    BiquadCoefficients expected;
};

// The free design functions have wider limits than a stage. A frequency of 30 kHz at 48 kHz stops
// at 0.499 x 48000 = 23952 Hz here, where a Biquad would stop at 21600 Hz. An argument that is not
// finite gives the identity and not a default.
TEST(BiquadDesign, GuardsGiveIdentityOrClampedDesigns) {
    // Default-constructed coefficients are the value that the guards have to return.
    const BiquadCoefficients identity{};
    const GuardCase cases[] = {
        {"peaking NaN rate", biquad::design_peaking(1000.0, 3.0, 1.0, nan), identity},
        {"peaking NaN gain", biquad::design_peaking(1000.0, nan, 1.0, 48000.0), identity},
        {"low shelf NaN frequency", biquad::design_low_shelf(nan, 3.0, 1.0, 48000.0), identity},
        {"high shelf infinite Q", biquad::design_high_shelf(1000.0, 3.0, inf, 48000.0), identity},
        {"low-pass NaN Q", biquad::design_low_pass(1000.0, nan, 48000.0), identity},
        {"high-pass infinite rate", biquad::design_high_pass(1000.0, 1.0, inf), identity},
        {"frequency above 0.499 x rate", biquad::design_low_pass(30000.0, 1.0, 48000.0),
         biquad::design_low_pass(0.499 * 48000.0, 1.0, 48000.0)},
        {"frequency below 1e-6 x rate", biquad::design_high_pass(1e-9, 1.0, 1e6),
         biquad::design_high_pass(1.0, 1.0, 1e6)},
        {"Q above 1e4", biquad::design_peaking(1000.0, 6.0, 1e9, 48000.0),
         biquad::design_peaking(1000.0, 6.0, 1e4, 48000.0)},
        {"gain above 120 dB", biquad::design_low_shelf(1000.0, 500.0, 1.0, 48000.0),
         biquad::design_low_shelf(1000.0, 120.0, 1.0, 48000.0)},
        {"rate below 1", biquad::design_low_pass(0.2, 1.0, 0.25),
         biquad::design_low_pass(0.2, 1.0, 1.0)},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// |H(e^jw)| straight from the normalised coefficients.
double digital_magnitude(const BiquadCoefficients& c, double w) {
    // This is z to the power -1 on the unit circle, a delay of one sample at w radians per sample.
    const Complex z1 = std::polar(1.0, -w);
    const Complex z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// The analog prototypes the designs are bilinear transforms of, with s
// normalised to the design frequency.
Complex analog_response(BiquadKind kind, double gain_db, double q, Complex s) {
    // Dividing by 40 makes a the square root of the linear gain. At s = j the peaking form reduces
    // to (a / q) / (1 / (a q)) = a * a, the full gain; the low shelf reaches a * a at s = 0 and
    // the high shelf towards infinity, and both tend to 1 at the other end.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double root = std::sqrt(a);
    switch (kind) {
    case BiquadKind::Peaking:
        return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    case BiquadKind::LowShelf:
        return a * (s * s + s * (root / q) + a) / (a * s * s + s * (root / q) + 1.0);
    case BiquadKind::HighShelf:
        return a * (a * s * s + s * (root / q) + 1.0) / (s * s + s * (root / q) + a);
    case BiquadKind::LowPass:
        return 1.0 / (s * s + s / q + 1.0);
    case BiquadKind::HighPass:
        return s * s / (s * s + s / q + 1.0);
    }
    // Reached only for a value outside the enumerators; the NaN makes any EXPECT_NEAR on it fail
    // instead of passing unnoticed.
    return Complex{nan, nan};
}

// The rate is a double handed straight to the design functions, so no stage sanitising takes part
// in these cases.
struct ResponseCase {
    const char* name;
    BiquadParams params;
    double rate;
};

TEST(BiquadDesign, MagnitudeMatchesTheAnalogPrototype) {
    const ResponseCase cases[] = {
        {"peaking boost", {1000.0, 9.0, 1.4, BiquadKind::Peaking}, 48000.0},
        {"peaking cut, narrow", {3500.0, -12.0, 8.0, BiquadKind::Peaking}, 44100.0},
        {"low shelf boost", {200.0, 6.0, 0.707, BiquadKind::LowShelf}, 48000.0},
        {"low shelf cut", {800.0, -10.0, 1.2, BiquadKind::LowShelf}, 96000.0},
        {"high shelf boost", {5000.0, 4.5, 0.707, BiquadKind::HighShelf}, 48000.0},
        {"high shelf cut", {2500.0, -18.0, 0.5, BiquadKind::HighShelf}, 44100.0},
        {"low-pass Butterworth", {1200.0, 0.0, 0.7071067811865476, BiquadKind::LowPass}, 48000.0},
        {"low-pass resonant", {300.0, 0.0, 6.0, BiquadKind::LowPass}, 48000.0},
        {"high-pass Butterworth", {80.0, 0.0, 0.7071067811865476, BiquadKind::HighPass}, 48000.0},
        {"high-pass resonant", {6000.0, 0.0, 3.0, BiquadKind::HighPass}, 96000.0},
    };
    // All probes lie below 22050 Hz, half the lowest rate in the table, so none of them folds
    // over.
    const std::array<double, 6> probe_hz{31.0, 250.0, 999.0, 2600.0, 9000.0, 19000.0};
    for (const ResponseCase& c : cases) {
        const BiquadCoefficients coefficients = biquad::design(c.params, c.rate);
        // The tangent of half the design angle is the prewarping factor. Passing it to bilinear_s
        // lines the analog curve up with the digital one, so the two should agree at every probe
        // and not just near the design frequency.
        const double g = std::tan(testing::radians_per_sample(c.params.frequency_hz, c.rate) / 2.0);
        // The design frequency joins the fixed probes because a narrow peak could fall between
        // them.
        for (const double hz : {probe_hz[0], probe_hz[1], probe_hz[2], probe_hz[3], probe_hz[4],
                                probe_hz[5], c.params.frequency_hz}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(hz) + " Hz");
            const double w = testing::radians_per_sample(hz, c.rate);
            const double expected = std::abs(analog_response(
                c.params.kind, c.params.gain_db, c.params.q, testing::bilinear_s(w, g)));
            // Comparing the ratio makes the tolerance relative, so an error deep in a stop band
            // counts as much as one at a peak.
            EXPECT_NEAR(digital_magnitude(coefficients, w) / expected, 1.0, 1e-9);
        }
    }
}

TEST(BiquadDesign, CentreAndCornerGains) {
    const double rate = 48000.0;
    const double w = testing::radians_per_sample(1000.0, rate);
    // The gain argument has no effect on the low-pass and high-pass results, which is why those
    // calls pass 0.
    const auto at_1k = [&](BiquadKind kind, double gain_db) {
        return 20.0 * std::log10(digital_magnitude(
                          biquad::design({1000.0, gain_db, 0.7071067811865476, kind}, rate), w));
    };
    EXPECT_NEAR(at_1k(BiquadKind::Peaking, 9.0), 9.0, 1e-9);
    EXPECT_NEAR(at_1k(BiquadKind::LowShelf, 8.0), 4.0, 1e-9); // half the shelf at f0
    EXPECT_NEAR(at_1k(BiquadKind::HighShelf, -8.0), -4.0, 1e-9);
    // At its corner a second-order low-pass or high-pass has magnitude Q, and 20 log10(0.70711) is
    // -3.0103 dB.
    EXPECT_NEAR(at_1k(BiquadKind::LowPass, 0.0), -3.0103, 1e-4);
    EXPECT_NEAR(at_1k(BiquadKind::HighPass, 0.0), -3.0103, 1e-4);
}

// Every coefficient is a power of two and every input a small whole number, so no step rounds and
// exact equality is valid. The last row is 0.5 + 0.25 x 4 + 0.125 x 2 - 0.5 x 2 - 0.25 x 1 = 0.5.
TEST(BiquadStep, DirectFormOneOnExactCoefficients) {
    const BiquadCoefficients c{0.5, 0.25, 0.125, 0.5, 0.25};
    struct Row {
        double x;
        double y;
    };
    // y = 0.5 x + 0.25 x1 + 0.125 x2 - 0.5 y1 - 0.25 y2
    const Row rows[] = {{1.0, 0.5}, {0.0, 0.0}, {0.0, 0.0}, {2.0, 1.0}, {4.0, 2.0}, {1.0, 0.5}};
    std::array<BiquadChannel, 2> channels{};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(biquad::step(c, channels[0], rows[i].x), rows[i].y);
    }
    // The history holds the last two inputs, 1 then 4, and the last two outputs, 0.5 then 2,
    // newest first.
    EXPECT_EQ(channels[0].x1, 1.0);
    EXPECT_EQ(channels[0].x2, 4.0);
    EXPECT_EQ(channels[0].y1, 0.5);
    EXPECT_EQ(channels[0].y2, 2.0);
    // The other channel is untouched.
    EXPECT_EQ(channels[1].x1, 0.0);
    EXPECT_EQ(channels[1].y1, 0.0);
}

// The first request builds the stage and the second goes to set_params; redesigns says whether the
// coefficients must be replaced.
struct CacheCase {
    const char* name;
    BiquadParams first;
    BiquadParams second;
    bool redesigns;
};

// The cache compares sanitised requests. Frequencies 30000 and 40000 both become 21600 Hz, gains
// 30 and 99 both become 24 dB and Qs 50 and 30 both become 24, so that pair counts as no change.
// An unknown kind after peaking does count as one, although both lead to the same design.
TEST(Biquad, SetParamsRedesignsOnlyOnASanitisedDifference) {
    const CacheCase cases[] = {
        {"same request",
         {1000.0, 3.0, 1.0, BiquadKind::Peaking},
         {1000.0, 3.0, 1.0, BiquadKind::Peaking},
         false},
        {"same after sanitising",
         {30000.0, 30.0, 50.0, BiquadKind::LowPass},
         {40000.0, 99.0, 30.0, BiquadKind::LowPass},
         false},
        {"NaN request after the defaults",
         {1000.0, 0.0, 0.707, BiquadKind::Peaking},
         {nan, nan, nan, BiquadKind::Peaking},
         false},
        {"only the kind",
         {1000.0, 3.0, 1.0, BiquadKind::Peaking},
         {1000.0, 3.0, 1.0, BiquadKind::HighShelf},
         true},
        {"unknown kind byte after peaking",
         {1000.0, 3.0, 1.0, BiquadKind::Peaking},
         {1000.0, 3.0, 1.0, static_cast<BiquadKind>(9)},
         true},
        {"frequency",
         {1000.0, 3.0, 1.0, BiquadKind::Peaking},
         {1001.0, 3.0, 1.0, BiquadKind::Peaking},
         true},
        {"gain",
         {1000.0, 3.0, 1.0, BiquadKind::LowShelf},
         {1000.0, 3.5, 1.0, BiquadKind::LowShelf},
         true},
        {"Q",
         {1000.0, 0.0, 1.0, BiquadKind::LowPass},
         {1000.0, 0.0, 2.0, BiquadKind::LowPass},
         true},
    };
    // Values that none of the requests would produce: if they survive set_params, no redesign took
    // place.
    const BiquadCoefficients sentinel{9.0, 9.0, 9.0, 9.0, 9.0};
    const std::array<BiquadChannel, 2> history{BiquadChannel{0.1, 0.2, 0.3, 0.4},
                                               BiquadChannel{-0.1, -0.2, -0.3, -0.4}};
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        Biquad stage(c.first, 48000.0f);
        // Planted after construction, which has already run a design of its own.
        stage.coefficients = sentinel;
        stage.channels = history;
        stage.set_params(c.second);
        if (c.redesigns) {
            EXPECT_EQ(stage.coefficients, biquad::design(stage.params, 48000.0));
            // The raw kind has to be stored even when it is not a known one.
            EXPECT_EQ(stage.params.kind, c.second.kind);
        } else {
            EXPECT_EQ(stage.coefficients, sentinel);
        }
        // A design change never touches the state.
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(stage.channels[ch].x1, history[ch].x1);
            EXPECT_EQ(stage.channels[ch].x2, history[ch].x2);
            EXPECT_EQ(stage.channels[ch].y1, history[ch].y1);
            EXPECT_EQ(stage.channels[ch].y2, history[ch].y2);
        }
    }
}

struct SilenceCase {
    const char* name;
    BiquadChannel left;
    BiquadChannel right;
    bool silent;
};

// The expected results follow floating-point equality with zero: negative zero counts as zero, NaN
// does not, and even the smallest subnormal, 4.9e-324, keeps a stage from being silent. A
// threshold test in place of equality would fail the last two rows.
TEST(Biquad, IsAllZeroWantsEveryStateWordExactlyZero) {
    const SilenceCase cases[] = {
        {"cleared", {}, {}, true},
        {"negative zeros", {-0.0, -0.0, -0.0, -0.0}, {0.0, -0.0, 0.0, -0.0}, true},
        {"NaN", {}, {0.0, 0.0, nan, 0.0}, false},
        {"one subnormal", {0.0, 0.0, 0.0, 4.9e-324}, {}, false},
        {"left input", {1e-300, 0.0, 0.0, 0.0}, {}, false},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Biquad stage({}, 48000.0f);
        // Replaces both channels at once, so each row fully decides the state under test.
        stage.channels = {c.left, c.right};
        EXPECT_EQ(stage.is_all_zero(), c.silent);
    }
}

TEST(Biquad, FiltersARealSignalOnEachChannelAsDesigned) {
    // A 1 kHz low-pass stage with a 100 Hz tone on the left and 8 kHz on the
    // right; the second half second holds whole periods of both.
    Biquad stage({1000.0, 0.0, 0.7071067811865476, BiquadKind::LowPass}, 48000.0f);
    const double rate = 48000.0;
    const double w_low = testing::radians_per_sample(100.0, rate);
    const double w_high = testing::radians_per_sample(8000.0, rate);
    std::vector<double> left;
    std::vector<double> right;
    for (int n = 0; n < 48000; ++n) {
        // Both channels share one set of coefficients but keep their own history; any leak between
        // them would add the other tone to the result.
        const double l = biquad::step(stage.coefficients, stage.channels[0], std::sin(w_low * n));
        const double r = biquad::step(stage.coefficients, stage.channels[1], std::sin(w_high * n));
        // The first 24000 samples let the start-up transient die away. The rest hold 50 periods of
        // 480 samples on the left and 4000 periods of 6 samples on the right.
        if (n >= 24000) {
            left.push_back(l);
            right.push_back(r);
        }
    }
    EXPECT_NEAR(testing::tone_amplitude(left, w_low), digital_magnitude(stage.coefficients, w_low),
                1e-9);
    EXPECT_NEAR(testing::tone_amplitude(right, w_high),
                digital_magnitude(stage.coefficients, w_high), 1e-9);
    // An absolute check beside the relative ones: the tangent ratio tan(pi / 6) / tan(pi / 48) is
    // about 8.81, which gives 1 / sqrt(1 + 8.81^4), or about 0.013.
    EXPECT_LT(testing::tone_amplitude(right, w_high), 0.02);
}

} // namespace biquad_test
} // namespace
} // namespace filter_core
