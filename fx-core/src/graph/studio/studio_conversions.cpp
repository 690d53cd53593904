// The studio dispatch's value conversions.
#include "graph/studio/studio_conversions.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core::studio {
namespace {

// Descriptor order of the stereo chorus.
enum ChorusSlot : std::size_t {
    // These are positions in the 15 values that stereo_chorus_values receives, so a shifted number
    // would feed one control into another without a compile error.
    Voices = 0,
    LfoRateHz = 1,
    ModDepthMs = 2,
    BaseDelayMs = 3,
    TapSpreadMs = 4,
    Spread = 5,
    StereoPhase = 6,
    WaveShape = 7,
    Drift = 8,
    LowCutHz = 9,
    HighCutHz = 10,
    Width = 11,
    GainDb = 12,
    Mix = 13,
    CycleBeats = 14,
};

// Entry n names the slot that output n is read from: output 1 takes slot 14 and output 3 takes
// slot 2. Voices is absent because it leaves as a separate integer.
constexpr std::array<std::size_t, 14> chorus_order{
    LfoRateHz, CycleBeats, BaseDelayMs, ModDepthMs, TapSpreadMs, Spread, StereoPhase,
    WaveShape, Drift,      LowCutHz,    HighCutHz,  Width,       GainDb, Mix};

// Descriptor slots of the limiter, in the order its processor takes them:
// the gain contour (slot 5) moves behind the two links.
constexpr std::array<std::size_t, 8> limiter_order{0, 1, 2, 3, 4, 6, 7, 5};

constexpr std::size_t division_slot = 4;

} // namespace

// The range is tested on the double before the cast, so a negative index or a NaN fails as well. A
// fraction is dropped: 2.7 reads division 2.
double tremolo_beats_per_cycle(double index) noexcept {
    LUTMORA_INVARIANT(index >= 0.0 && index < static_cast<double>(tremolo_divisions.size()),
                      "a tremolo division is one of eight");
    return tremolo_divisions[static_cast<std::size_t>(index)].beats;
}

std::array<double, 17> harmonic_tremolo_values(std::span<const double, 17> values) noexcept {
    std::array<double, 17> converted{};
    std::ranges::copy(values, converted.begin());
    converted[division_slot] = tremolo_beats_per_cycle(values[division_slot]);
    return converted;
}

StereoChorusValues stereo_chorus_values(std::span<const double, 15> values) noexcept {
    StereoChorusValues converted;
    std::ranges::transform(chorus_order, converted.values.begin(),
                           [&](std::size_t slot) { return values[slot]; });
    // The clamp comes before the cast because converting a double outside the target's range is
    // undefined. 3.9 gives 3 voices and 300 gives 255.
    converted.voices = static_cast<std::uint8_t>(std::clamp(values[Voices], 0.0, 255.0));
    return converted;
}

// Inputs 5, 6 and 7 come out at positions 7, 5 and 6; the first five keep their places.
std::array<float, 8> limiter_values(std::span<const double, 8> values) noexcept {
    std::array<float, 8> converted{};
    std::ranges::transform(limiter_order, converted.begin(),
                           [&](std::size_t slot) { return static_cast<float>(values[slot]); });
    return converted;
}

} // namespace fx_core::studio
