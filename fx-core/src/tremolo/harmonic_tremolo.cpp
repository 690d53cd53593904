// The harmonic tremolo's waveform, detector, bands and coefficients.
#include <fx_core/tremolo/harmonic_tremolo.hpp>

#include <fx_core/modulation/warped_lfo.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

// The values, in descriptor order.
namespace tremolo_slot {
// Splits each channel into a low and a high band and modulates their gains with four phase-shifted
// readings of one LFO. The enumerators index the value array, so their order must match the
// caller's. set_parameters turns changed values into coefficients; process_frame then reads the
// LFO, smooths it into the lamps, updates a detector shared by both channels and applies the gains
// in band_channel. The detector reduces the modulation depth when the peak level jumps above its
// running average.
enum Slot : std::size_t {
    RateHz = 0,
    LowDepth = 1,
    HighDepth = 2,
    Mix = 3,
    BeatsPerCycle = 4,
    Shape = 5,
    Symmetry = 6,
    LampMs = 7,
    BandPhase = 8,
    StereoPhase = 9,
    CrossoverHz = 10,
    LowTrimDb = 11,
    HighTrimDb = 12,
    GainDb = 13,
    Protection = 14,
    ThresholdDb = 15,
    ReleaseMs = 16,
};
} // namespace tremolo_slot

constexpr double state_floor = 1e-25;
constexpr double lamp_fall_ratio = 2.35;
constexpr double peak_decay_ms = 7.0;
constexpr double average_ms = 29.0;
constexpr double average_weight = 1.28;

double floored(double x) noexcept {
    return std::fabs(x) < state_floor ? 0.0 : x;
}

double tremolo_gain_of_db(double db) noexcept {
    return std::pow(10.0, db / 20.0);
}

} // namespace

HarmonicTremolo::HarmonicTremolo(Values values, float sample_rate) noexcept
    : sample_rate_(sample_rate) {
    // NaN compares unequal to everything, itself included, so the first set_parameters call sees
    // each slot as changed and computes every derived coefficient.
    values_.fill(std::nan(""));
    set_fixed_coefficients();
    set_parameters(values);
}

HarmonicTremolo::LampCoefficients HarmonicTremolo::lamp_coefficients(double ms,
                                                                     float sample_rate) noexcept {
    if (ms == 0.0) {
        return {};
    }
    // This is milliseconds times rate, a thousand times the frame count, hence the -1000 below: 10
    // ms at 48000 gives 480000 and an exponent of -1/480. The fall takes 2.35 times as long, 1128
    // frames.
    const auto frames = static_cast<float>(ms) * sample_rate;
    return {static_cast<double>(1.0F - std::exp(-1000.0F / frames)),
            static_cast<double>(
                1.0F - std::exp(-1000.0F / (static_cast<float>(lamp_fall_ratio) * frames)))};
}

void HarmonicTremolo::set_fixed_coefficients() noexcept {
    // The peak is multiplied by its factor each frame, so it takes the exponential itself; the
    // average moves toward a target, so it takes one minus it.
    peak_decay_ = static_cast<double>(
        std::exp(-1000.0F / (static_cast<float>(peak_decay_ms) * sample_rate_)));
    average_coefficient_ = static_cast<double>(
        1.0F - std::exp(-1000.0F / (static_cast<float>(average_ms) * sample_rate_)));
}

void HarmonicTremolo::set_parameters(Values values) noexcept {
    if (std::ranges::equal(values, values_)) {
        return;
    }
    const auto changed = [&](tremolo_slot::Slot slot) {
        // Compares with the stored values, so the copy into values_ has to stay the last step.
        return values[slot] != values_[slot];
    };
    const double rate = sample_rate_;
    if (changed(tremolo_slot::LampMs)) {
        lamp_ = lamp_coefficients(values[tremolo_slot::LampMs], sample_rate_);
    }
    if (changed(tremolo_slot::CrossoverHz)) {
        const double t = std::tan(std::numbers::pi * values[tremolo_slot::CrossoverHz] / rate);
        crossover_ = t / (1.0 + t);
    }
    if (changed(tremolo_slot::LowTrimDb) || changed(tremolo_slot::HighTrimDb) ||
        changed(tremolo_slot::GainDb)) {
        // Adding decibels multiplies gains: a trim of 6 dB with a gain of -6 dB gives 1.
        const double low =
            tremolo_gain_of_db(values[tremolo_slot::LowTrimDb] + values[tremolo_slot::GainDb]);
        const double high =
            tremolo_gain_of_db(values[tremolo_slot::GainDb] + values[tremolo_slot::HighTrimDb]);
        for (Channel& channel : channels_) {
            channel.low_gain = low;
            channel.high_gain = high;
        }
    }
    if (changed(tremolo_slot::ThresholdDb)) {
        floor_gain_ = tremolo_gain_of_db(values[tremolo_slot::ThresholdDb]);
    }
    if (changed(tremolo_slot::ReleaseMs)) {
        // For 100 ms at 48000 x is -1/4800. expm1 keeps the digits of so small a step, which a
        // float exponential close to 1 would round away.
        const auto x = static_cast<float>(-1000.0 / (values[tremolo_slot::ReleaseMs] * rate));
        recovery_ = 1.0 + static_cast<double>(std::expm1(x));
    }
    std::ranges::copy(values, values_.begin());
}

double HarmonicTremolo::rate_hz(double tempo_bpm) const noexcept {
    const double beats = values_[tremolo_slot::BeatsPerCycle];
    // A positive beat count overrides the rate in hertz: a clamped tempo of 120 with 2 beats per
    // cycle gives 1 Hz.
    if (beats > 0.0) {
        return std::clamp(tempo_bpm, slowest_bpm, fastest_bpm) / (60.0 * beats);
    }
    return values_[tremolo_slot::RateHz];
}

double HarmonicTremolo::lfo_shape(double offset) const noexcept {
    return shaped_lfo(wrapped_phase(phase_ + offset), values_[tremolo_slot::Symmetry],
                      values_[tremolo_slot::Shape]);
}

HarmonicTremolo::Bands HarmonicTremolo::lfo_values() const noexcept {
    const double b = values_[tremolo_slot::BandPhase] / 360.0;
    const double t = values_[tremolo_slot::StereoPhase] / 360.0;
    // The order is left low, left high, right low, right high, as band_channel expects when it
    // reads lamps 2c and 2c + 1. The offsets are in turns, so 90 degrees is 0.25.
    return {lfo_shape(0.0), lfo_shape(b), lfo_shape(t), lfo_shape(b + t)};
}

float HarmonicTremolo::band_channel(std::size_t c, float x, double depth_scale) noexcept {
    Channel& channel = channels_[c];
    const double in = x;
    const double v = (in - channel.state) * crossover_;
    const double low = channel.state + v;
    channel.state = floored(low + v);
    // Taking the high band as the remainder makes the two bands add up to the input when both
    // gains are 1.
    const double high = in - low;
    const double lamp_low = lamps_[2 * c];
    const double lamp_high = lamps_[2 * c + 1];
    // With depth 0.6 and a depth_scale of 1, a lamp of 1 gives 1, 0 gives 0.7 and -1 gives 0.4,
    // before the trim.
    const double gain_low =
        (1.0 - (1.0 - lamp_low) * 0.5 * depth_scale * values_[tremolo_slot::LowDepth]) *
        channel.low_gain;
    const double gain_high =
        (1.0 - (1.0 - lamp_high) * 0.5 * depth_scale * values_[tremolo_slot::HighDepth]) *
        channel.high_gain;
    const double d = low * gain_low + high * gain_high - in;
    const double mix = values_[tremolo_slot::Mix];
    // Returns the input bit for bit. The filter state has already moved on, so raising the mix
    // later finds it up to date.
    if (mix == 0.0 || d == 0.0) {
        return x;
    }
    return x + static_cast<float>(mix) * static_cast<float>(d);
}

std::array<float, 2> HarmonicTremolo::process_frame(float left, float right,
                                                    double tempo_bpm) noexcept {
    const double increment = rate_hz(tempo_bpm) / static_cast<double>(sample_rate_);
    // Read before the phase advances, so the first frame after a reset uses phase 0.
    waveform_ = lfo_values();
    phase_ = wrapped_phase(phase_ + increment);

    // The first frame copies the waveform, as do instant lamps; otherwise the lamps would glide up
    // from their cleared values.
    if ((lamp_.rise != 1.0 || lamp_.fall != 1.0) && initialised_ != 0) {
        for (std::size_t i = 0; i < lamps_.size(); ++i) {
            const double k = waveform_[i] >= lamps_[i] ? lamp_.rise : lamp_.fall;
            lamps_[i] += (waveform_[i] - lamps_[i]) * k;
        }
    } else {
        lamps_ = waveform_;
    }
    initialised_ = 1;

    // The louder side drives the detector, so both channels are ducked alike.
    const double k =
        std::max(std::fabs(static_cast<double>(left)), std::fabs(static_cast<double>(right)));
    peak_ = floored(std::max(peak_ * peak_decay_, k));
    average_ = floored(average_ + (peak_ - average_) * average_coefficient_);
    // Peak 0.5, average 0.3 and floor 0.01 give 0.212 / 0.51, about 0.42. On a steady level the
    // average catches up with the peak, the numerator turns negative and the pick is 0.
    const double pick = std::clamp(
        (peak_ - average_weight * average_ - floor_gain_) * 2.0 / (peak_ + floor_gain_), 0.0, 1.0);
    // Rises at once with the pick and decays by the release factor.
    duck_ = floored(std::max(duck_ * recovery_, pick));
    const double depth_scale = 1.0 - values_[tremolo_slot::Protection] * duck_;

    return {band_channel(0, left, depth_scale), band_channel(1, right, depth_scale)};
}

// Clears the running state but keeps the parameters and the coefficients derived from them.
void HarmonicTremolo::reset() noexcept {
    phase_ = 0.0;
    waveform_ = {};
    initialised_ = 0;
    lamps_ = {};
    peak_ = 0.0;
    average_ = 0.0;
    duck_ = 0.0;
    set_fixed_coefficients();
    for (Channel& channel : channels_) {
        channel.state = 0.0;
    }
}

} // namespace fx_core
