// The acoustic room's early reflections, three-band decay and ducking.
#include <fx_core/spatial/acoustic/acoustic_room_extension.hpp>

#include <base_core/same_bits.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/spatial/crossfaded_reads.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace fx_core {
namespace {

using base_core::same_bits;

// ln(0.001): a gain of exp(ln(0.001) x t / RT60) is -60 dB after RT60.
constexpr double ln_thousandth = -6.907755278982137;
// The level at which the ducking detector is half way to full scale.
constexpr double duck_knee = 0.125;

// The delays of a channel's two early reflections, in milliseconds at a room size of 1.
struct EarlyTaps {
    double first_ms;
    double second_ms;
};
// Indexed by channel. The times differ between left and right, so the two sides do not receive
// identical reflections.
constexpr std::array<EarlyTaps, 2> early_taps{{{7.9, 15.6}, {9.1, 20.6}}};
constexpr double first_weight = 0.24;
constexpr double second_weight = -0.12;

// k = g / (1 + g), g = tan(pi f / fs): the one-pole's coefficient.
float one_pole_coefficient(double frequency_hz, double sample_rate) noexcept {
    // The frequency must stay below half the sample rate, where the tangent has its pole. At a
    // quarter of the rate g is 1 and the coefficient 0.5.
    const double g = std::tan(std::numbers::pi * frequency_hz / sample_rate);
    return static_cast<float>(g / (1.0 + g));
}

} // namespace

// Splits the sample into three bands with two one-poles and weights each by its gain. The return
// value is low x low_gain + (below_treble - low) x mid_gain + (x - below_treble) x high_gain,
// regrouped, so equal gains simply scale x.
double RoomLane::process(double x, const LaneCoefficients& k) noexcept {
    const double low_step = (x - low_state) * k.low;
    const double low = low_state + low_step;
    // The state moves by twice the step while the output moves by one. From state 0 with k.low =
    // 0.5, an input of 1 outputs 0.5 and stores 1.
    low_state = flush_subnormal(static_cast<float>(low + low_step));
    const double high_step = (x - high_state) * k.high;
    const double below_treble = high_state + high_step;
    high_state = flush_subnormal(static_cast<float>(below_treble + high_step));
    return low * (static_cast<double>(low_gain) - mid_gain) +
           below_treble * (static_cast<double>(mid_gain) - high_gain) + x * high_gain;
}

AcousticRoomExtension::AcousticRoomExtension(float sample_rate,
                                             const AcousticSettings& settings) noexcept
    : sample_rate_(sample_rate), attack_(1.0 - std::exp(-1.0 / (attack_seconds * sample_rate))) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN fields differ in bits from ordinary settings, so the first set_duck() computes both the
    // factor and the release.
    settings_ = {nan, nan, nan, nan, nan};
    set_duck(settings);
}

// Recomputes only what changed, so the old settings must be compared before they are replaced. It
// also stores the bass crossover and ratio that design_decay() reads, and so has to run first when
// those change.
void AcousticRoomExtension::set_duck(const AcousticSettings& settings) noexcept {
    if (!same_bits(settings.duck_db, settings_.duck_db)) {
        duck_factor_ = std::pow(10.0, settings.duck_db / 20.0) - 1.0;
    }
    if (!same_bits(settings.duck_release_ms, settings_.duck_release_ms)) {
        release_ = 1.0 - std::exp(-1000.0 / (sample_rate_ * settings.duck_release_ms));
    }
    settings_ = settings;
}

double AcousticRoomExtension::early_pair(const HistoryBuffer& early_line, std::size_t channel,
                                         const Crossfade<double>& size,
                                         double samples_per_ms) noexcept {
    LUTMORA_INVARIANT(channel < early_taps.size(), "a room channel is left or right");
    const EarlyTaps& taps = early_taps[channel];
    // With size 1 and 48 samples per ms, the left taps read 379.2 and 748.8 samples back. The
    // second reflection is inverted and half as strong.
    return first_weight * crossfaded_scaled(early_line, size, taps.first_ms, samples_per_ms) +
           second_weight * crossfaded_scaled(early_line, size, taps.second_ms, samples_per_ms);
}

// Sets each lane's gain per pass so that repeated passes fall 60 dB in rt60_s. A 50 ms line at
// 48000 Hz with an RT60 of 2 s gives m = -0.173 and a gain of 0.841, which after 40 passes is
// 0.001. A bass ratio of 2 halves m, so the low band takes twice as long. Filter states are kept.
void AcousticRoomExtension::design_decay(std::span<const double, lane_count> line_ms, double size,
                                         double rt60_s, double treble_ratio,
                                         double treble_hz) noexcept {
    coefficients_ = {one_pole_coefficient(settings_.bass_crossover_hz, sample_rate_),
                     one_pole_coefficient(treble_hz, sample_rate_)};
    for (std::size_t i = 0; i < lane_count; ++i) {
        const double delay = std::round(line_ms[i] * size * sample_rate_ / 1000.0);
        const double m = ln_thousandth * delay / (sample_rate_ * rt60_s);
        RoomLane& lane = lanes_[i];
        lane.mid_gain = static_cast<float>(std::exp(m));
        lane.low_gain = static_cast<float>(std::exp(m / settings_.bass_ratio));
        lane.high_gain = static_cast<float>(std::exp(m / treble_ratio));
    }
}

std::array<double, 2> AcousticRoomExtension::duck(std::array<double, 2> input,
                                                  std::array<double, 2> signal) noexcept {
    // fmax passes over a NaN channel.
    double level = std::fmax(std::fabs(input[0]), std::fabs(input[1]));
    if (std::isnan(level)) {
        level = 0.0;
    }
    // Compresses the level into 0 to 1: 0.125 maps to 0.5, and a full-scale 1 to about 0.89.
    level = level / (duck_knee + level);
    envelope_ = flush_subnormal(static_cast<float>(
        envelope_ + (level - envelope_) * (envelope_ < level ? attack_ : release_)));
    // An envelope of 0 leaves the signal unchanged. A duck_db of 6 makes the factor about 0.995,
    // so an envelope near 1 roughly halves the signal. The level comes from input, but the gain is
    // applied to signal.
    const double gain = 1.0 / (envelope_ * duck_factor_ + 1.0);
    return {signal[0] * gain, signal[1] * gain};
}

// Clears only the running state; gains, coefficients and settings stay valid.
void AcousticRoomExtension::reset() noexcept {
    for (RoomLane& lane : lanes_) {
        lane.reset();
    }
    envelope_ = 0.0F;
}

bool AcousticRoomExtension::is_silent() const noexcept {
    return envelope_ == 0.0F && room_tail_is_silent(lanes_);
}

} // namespace fx_core
