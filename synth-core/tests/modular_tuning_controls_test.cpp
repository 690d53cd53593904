// The master tuning controls: resolution against the current controls,
// validation, the master pitch offset and the rest state a written patch
// leaves out.
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace modular_tuning_controls_test {
namespace {

using synth_core::modular::TuningControls;

// A non-finite request has no nearest limit to clamp to, so it takes a different path from one
// that is merely out of range. `nan_f` serves the two float fields and `inf_d` the optional double
// reference.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double inf_d = std::numeric_limits<double>::infinity();

TEST(TuningControls, ResolveClampsOrKeepsTheCurrentValue) {
    const TuningControls current{
        .reference_hz = 432.0, .transpose_semitones = 3.0f, .fine_cents = -7.0f};
    // These requests are finite but out of range, so they move to the nearest limit: 100 to 96
    // semitones, 5000 to 1200 cents, 0 Hz to 1e-6. The values in `current` differ from the limits,
    // so falling back to them would show.
    const TuningControls clamped = TuningControls::resolve(
        {.reference_hz = 0.0, .transpose_semitones = 100.0f, .fine_cents = 5000.0f}, current);
    EXPECT_EQ(clamped.transpose_semitones, 96.0f);
    EXPECT_EQ(clamped.fine_cents, 1200.0f);
    EXPECT_EQ(clamped.reference_hz, 1e-6);

    // Here each field falls back to its own counterpart, giving 432 Hz, 3 semitones and -7 cents
    // again.
    const TuningControls kept = TuningControls::resolve(
        {.reference_hz = inf_d, .transpose_semitones = nan_f, .fine_cents = nan_f}, current);
    EXPECT_EQ(kept, current);

    // A non-finite reference keeps the current option, absent as well.
    const TuningControls none{};
    EXPECT_EQ(TuningControls::resolve({.reference_hz = inf_d}, none).reference_hz, std::nullopt);
    // A request without a reference has none.
    EXPECT_EQ(TuningControls::resolve({}, current).reference_hz, std::nullopt);
    // Finite but too high: 2e6 is clamped to 1e6, and the current 432 is not consulted.
    EXPECT_EQ(TuningControls::resolve({.reference_hz = 2e6}, current).reference_hz, 1e6);
}

TEST(TuningControls, ValidateHoldsTheRanges) {
    struct Case {
        TuningControls controls;
        bool valid;
    };
    // The limits themselves are valid. Each refused row breaks one field and leaves the others at
    // their defaults, so a refusal can be traced to that field.
    const Case cases[] = {
        {{}, true},
        {{.transpose_semitones = -96.0f}, true},
        {{.fine_cents = 1200.0f}, true},
        {{.reference_hz = 1e-6}, true},
        {{.reference_hz = 1e6}, true},
        {{.transpose_semitones = 96.5f}, false},
        {{.fine_cents = -1200.5f}, false},
        {{.transpose_semitones = nan_f}, false},
        {{.fine_cents = nan_f}, false},
        {{.reference_hz = 2e6}, false},
        {{.reference_hz = inf_d}, false},
        {{.reference_hz = 0.0}, false},
    };
    for (const Case& c : cases) {
        // An absent reference is printed as -1, which no row uses as a real value.
        SCOPED_TRACE(testing::Message()
                     << c.controls.transpose_semitones << " " << c.controls.fine_cents << " "
                     << c.controls.reference_hz.value_or(-1.0));
        const auto result = c.controls.validate();
        EXPECT_EQ(result.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(message(result.error()),
                      "master controls require finite transpose +/-96, fine +/-1200 cents and "
                      "valid reference Hz");
        }
    }
}

TEST(TuningControls, MasterPitchOffsetInSemitones) {
    // With no reference set, only the transpose and the cents count: 50 / 100 = 0.5.
    EXPECT_EQ((TuningControls{.fine_cents = 50.0f}).master_pitch_offset(440.0), 0.5);
    EXPECT_EQ((TuningControls{.transpose_semitones = 12.0f}).master_pitch_offset(440.0), 12.0);
    // The reference adds 12 × log2(880 / 440) = 12 semitones to the transpose of 12.
    EXPECT_EQ((TuningControls{.reference_hz = 880.0, .transpose_semitones = 12.0f})
                  .master_pitch_offset(440.0),
              24.0);
}

TEST(TuningControls, RestStateIsTheBitPatternOfPositiveZero) {
    EXPECT_TRUE(TuningControls{}.is_at_rest());
    // -0.0f == 0.0f holds, so an ordinary comparison would call this the rest state; the sign bit
    // sets it apart.
    EXPECT_FALSE((TuningControls{.fine_cents = -0.0f}).is_at_rest());
    EXPECT_FALSE((TuningControls{.transpose_semitones = -0.0f}).is_at_rest());
    EXPECT_FALSE((TuningControls{.reference_hz = 440.0}).is_at_rest());
}

} // namespace
} // namespace modular_tuning_controls_test
