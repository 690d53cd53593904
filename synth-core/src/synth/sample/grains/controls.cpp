// The grain control record: its lanes and its sanitizer.
#include <synth_core/synth/sample/grains/controls.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace grain_controls_detail {

// Turns flat lanes of floats into one record of grain settings. from_lanes picks each control by
// its lane index, adds the modulation inputs, and reduces the seed, shape, boundary mode and
// switches to discrete values. It leaves the continuous fields unbounded, so sanitize must run
// afterwards wherever ranges matter. sanitize works on a copy, clamps each continuous field, and
// puts the record's own default in place of a non-finite value.
constexpr float high = 0.5f;
// The largest binary32 below 2^32.
constexpr float largest_seed_below = 4294967040.0f;

// These values index the controls span directly, so renumbering one silently reads another lane.
// The highest, 26, is the last of the 27 controls that from_lanes requires.
enum Control : std::size_t {
    Position = 5,
    SampleStart = 6,
    SampleEnd = 7,
    Rate = 8,
    GrainSize = 9,
    GrainPositionSpread = 10,
    GrainPitchSpread = 11,
    Pan = 12,
    GrainPanSpread = 13,
    GrainGainSpread = 14,
    GrainSizeSpread = 15,
    GrainTimingSpread = 16,
    GrainReverseChance = 17,
    GrainWindowShapeLane = 18,
    GrainWindowWidth = 19,
    GrainWindowSkew = 20,
    ScanRate = 21,
    Retrigger = 22,
    Freeze = 23,
    GrainBoundaryModeLane = 24,
    RandomSeed = 25,
    PositionCvAmount = 26,
};

// FreezeIn is the largest index here, which is why from_lanes checks the input count against it
// alone.
enum Input : std::size_t {
    PositionIn = 4,
    RateIn = 5,
    SizeIn = 6,
    PanIn = 9,
    FreezeIn = 10,
};

// The finite test comes first because clamping would let NaN through. An infinity also takes the
// fallback rather than the nearer bound, so an infinite pan becomes the default pan, not 1.
[[nodiscard]] float sanitized(float value, float fallback, float low, float high_end) noexcept {
    return std::isfinite(value) ? std::clamp(value, low, high_end) : fallback;
}

} // namespace grain_controls_detail

std::uint32_t GrainControls::seed_of(float control) noexcept {
    using namespace grain_controls_detail;
    // A float above this limit is at least 2^32, and converting it to 32 bits would be undefined,
    // so it saturates. Infinity ends here too.
    if (control > largest_seed_below) {
        return 4294967295u;
    }
    // The negated comparison catches NaN as well as negative values. What remains is truncated, so
    // 3.9 gives seed 3.
    if (!(control >= 0.0f)) {
        return 0;
    }
    return static_cast<std::uint32_t>(control);
}

std::uint8_t GrainControls::byte_of(float control) noexcept {
    if (std::isnan(control)) {
        return 0;
    }
    // Clamping keeps the cast defined, and the fraction is dropped: 2.7 gives 2 and 300 gives 255.
    return static_cast<std::uint8_t>(std::clamp(control, 0.0f, 255.0f));
}

GrainControls GrainControls::from_lanes(std::span<const float> inputs,
                                        std::span<const float> controls) noexcept {
    using namespace grain_controls_detail;
    LUTMORA_INVARIANT(inputs.size() > FreezeIn && controls.size() >= control_count,
                      "a granular node has its 27 controls and its inputs up to the freeze input");
    GrainControls c;
    c.start = controls[SampleStart];
    c.end = controls[SampleEnd];
    // Only this input is scaled by an amount lane; the rate, size and pan inputs are added as they
    // are. A control of 0.5, an input of 0.4 and an amount of 0.5 give 0.7.
    c.position = controls[Position] + inputs[PositionIn] * controls[PositionCvAmount];
    c.scan_rate = controls[ScanRate];
    c.grain_rate = controls[Rate] + inputs[RateIn];
    c.timing_spread = controls[GrainTimingSpread];
    c.size_ms = controls[GrainSize] + inputs[SizeIn];
    c.size_spread = controls[GrainSizeSpread];
    c.position_spread = controls[GrainPositionSpread];
    c.pitch_spread = controls[GrainPitchSpread];
    c.reverse_chance = controls[GrainReverseChance];
    c.pan = controls[Pan] + inputs[PanIn];
    c.pan_spread = controls[GrainPanSpread];
    c.gain_spread = controls[GrainGainSpread];
    c.window_width = controls[GrainWindowWidth];
    c.window_skew = controls[GrainWindowSkew];
    c.seed = seed_of(controls[RandomSeed]);
    c.window_shape = std::min(byte_of(controls[GrainWindowShapeLane]), grain_tukey);
    c.boundary_mode = std::min(byte_of(controls[GrainBoundaryModeLane]), grain_ping_pong);
    c.retrigger = controls[Retrigger] >= high;
    c.freeze = controls[Freeze] >= high || inputs[FreezeIn] >= high;
    return c;
}

GrainControls GrainControls::sanitize(const GrainControls& raw) noexcept {
    using namespace grain_controls_detail;
    const GrainControls d;
    // Starting from the raw copy carries the seed, shape, boundary mode and switches through
    // unchanged.
    GrainControls c = raw;
    c.start = sanitized(raw.start, d.start, 0.0f, 1.0f);
    c.end = sanitized(raw.end, d.end, 0.0f, 1.0f);
    c.position = sanitized(raw.position, d.position, 0.0f, 1.0f);
    c.scan_rate = sanitized(raw.scan_rate, d.scan_rate, -4.0f, 4.0f);
    c.grain_rate = sanitized(raw.grain_rate, d.grain_rate, 0.0f, 1000.0f);
    c.timing_spread = sanitized(raw.timing_spread, d.timing_spread, 0.0f, 1.0f);
    c.size_ms = sanitized(raw.size_ms, d.size_ms, 1.0f, 2000.0f);
    c.size_spread = sanitized(raw.size_spread, d.size_spread, 0.0f, 1.0f);
    c.position_spread = sanitized(raw.position_spread, d.position_spread, 0.0f, 1.0f);
    c.pitch_spread = sanitized(raw.pitch_spread, d.pitch_spread, 0.0f, 2400.0f);
    c.reverse_chance = sanitized(raw.reverse_chance, d.reverse_chance, 0.0f, 1.0f);
    c.pan = sanitized(raw.pan, d.pan, -1.0f, 1.0f);
    c.pan_spread = sanitized(raw.pan_spread, d.pan_spread, 0.0f, 1.0f);
    c.gain_spread = sanitized(raw.gain_spread, d.gain_spread, 0.0f, 24.0f);
    // The window law divides by the width, by the skew and by one minus the skew, so these bounds
    // keep all three divisors above zero.
    c.window_width = sanitized(raw.window_width, d.window_width, 0.05f, 1.0f);
    c.window_skew = sanitized(raw.window_skew, d.window_skew, 0.05f, 0.95f);
    return c;
}

} // namespace synth_core
