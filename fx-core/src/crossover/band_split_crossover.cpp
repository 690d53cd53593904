// The three-band crossover.
#include <fx_core/crossover/band_split_crossover.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

constexpr double lowest_high_hz = 80.0;
constexpr double lowest_low_hz = 30.0;
constexpr double highest_low_hz = 18000.0;
constexpr double default_low_hz = 180.0;
constexpr double default_high_hz = 2800.0;

} // namespace

SplitFrequencies BandSplitCrossover::frequencies(double sample_rate, double low_hz,
                                                 double high_hz) noexcept {
    // Held between 8000 and 384000, the rate gives a limit of at least 0.45 x 8000 = 3600 Hz
    // before the fixed ceiling applies; a non-finite rate leaves that ceiling alone.
    const double limit =
        std::isfinite(sample_rate)
            ? std::min(0.45 * std::clamp(sample_rate, 8000.0, 384000.0), highest_split_hz)
            : highest_split_hz;
    // Settled before the low split, whose upper bound depends on it. The finite test comes first
    // because a NaN would pass through the clamp.
    const double high =
        std::clamp(std::isfinite(high_hz) ? high_hz : default_high_hz, lowest_high_hz, limit);
    // The low split yields when the two come too close: it is pushed down to high / sixth_octave,
    // and the high one stays put.
    const double low = std::clamp(std::isfinite(low_hz) ? low_hz : default_low_hz, lowest_low_hz,
                                  std::min(high / sixth_octave, highest_low_hz));
    return {low, high};
}

BandSplitCrossover::BandSplitCrossover(float sample_rate, SplitFrequencies split) noexcept
    : low_(sample_rate), high_(sample_rate), phase_(sample_rate) {
    set(split);
}

// Takes the frequencies as given; the limits are applied only in frequencies().
void BandSplitCrossover::set(SplitFrequencies split) noexcept {
    low_.set(split.low);
    high_.set(split.high);
    // Follows the high split, so both must change together.
    phase_.set_cutoff_q(split.high, butterworth_q);
}

// Advances all filter states, so call it once per sample. The low band skips the second split and
// gets an all-pass at that frequency instead, to keep it in phase with the other two when the
// bands are summed.
ThreeBands BandSplitCrossover::split(double x) noexcept {
    const BandPair lower = low_.split(x);
    const BandPair upper = high_.split(lower.high);
    const filter_core::SvfOutputs phase = flushed_step(phase_, lower.low);
    return {allpass_of(phase_, lower.low, phase), upper.low, upper.high};
}

void BandSplitCrossover::reset() noexcept {
    low_.reset();
    high_.reset();
    clear(phase_);
}

bool BandSplitCrossover::is_silent() const noexcept {
    // The all-pass counts too, as it holds state of its own that feeds the low band.
    return low_.is_silent() && high_.is_silent() && is_clear(phase_);
}

} // namespace fx_core
