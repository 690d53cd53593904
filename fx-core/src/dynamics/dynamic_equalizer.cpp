// The dynamic equalizer's detector, law, bell and parameter hand-off.
#include <fx_core/dynamics/dynamic_equalizer.hpp>

#include <fx_core/crossover/flushed_svf.hpp>
#include <fx_core/history/subnormal.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

// Moves the gain of a bell filter by an amount in dB that follows the level in its own band. Each
// frame first updates both channels' band, mean square and smoothed amount, then links the amounts
// and runs the bells, which are retuned on every sample. Parameter changes refresh the stored
// coefficients, while the remaining values are read from the cache. Values are used without
// clamping, so the ratio and the times must arrive above zero.
constexpr float dynamic_eq_level_floor = 1e-6F;

// 1 - exp(-1000 / (ms x rate)) in binary32.
float dynamic_eq_coefficient(double ms, float rate) noexcept {
    return 1.0F - std::exp(-1000.0F / (static_cast<float>(ms) * rate));
}

bool dynamic_eq_changed(double next, double last) noexcept {
    return !(next == last);
}

// A state-variable step that stores subnormal states as 0 once the input
// is exactly 0, the point from which they would otherwise decay into the
// subnormal range for ever.
filter_core::SvfOutputs dynamic_eq_step(filter_core::Svf& filter, double x) noexcept {
    return x == 0.0 ? flushed_step(filter, x) : filter.step(x);
}

} // namespace

DynamicEqualizer::DynamicEqualizer(Values values, float sample_rate) noexcept
    : channels_{Channel{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)},
                Channel{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)}},
      sample_rate_(sample_rate) {
    // NaN compares unequal to everything, so the first hand-off computes every coefficient.
    cache_.fill(std::numeric_limits<double>::quiet_NaN());
    set_parameters(values);
}

void DynamicEqualizer::set_parameters(Values v) noexcept {
    const auto& c = cache_;
    if (dynamic_eq_changed(v[Frequency], c[Frequency]) || dynamic_eq_changed(v[Q], c[Q])) {
        for (Channel& ch : channels_) {
            ch.detector.set_cutoff_q(v[Frequency], v[Q]);
        }
    }
    if (dynamic_eq_changed(v[Ratio], c[Ratio])) {
        // The share of the overshoot that becomes gain change: a ratio of 4 gives 0.75, a ratio of
        // 1 gives 0.
        ratio_factor_ = 1.0F - 1.0F / static_cast<float>(v[Ratio]);
    }
    if (dynamic_eq_changed(v[AttackMs], c[AttackMs])) {
        attack_ = dynamic_eq_coefficient(v[AttackMs], sample_rate_);
    }
    if (dynamic_eq_changed(v[ReleaseMs], c[ReleaseMs])) {
        release_ = dynamic_eq_coefficient(v[ReleaseMs], sample_rate_);
    }
    if (dynamic_eq_changed(v[DetectorMs], c[DetectorMs])) {
        rms_coefficient_ = dynamic_eq_coefficient(v[DetectorMs], sample_rate_);
    }
    listen_ = v[Listen];
    // Copies only the values ahead of Listen, which is kept in its own member. A parameter placed
    // after Listen in the order would never reach the cache.
    std::copy(v.begin(), v.begin() + Listen, cache_.begin());
}

bool DynamicEqualizer::dynamic_idle() const noexcept {
    // Either condition holds the target at 0 dB. The bell still applies its static gain, and an
    // amount already built up is still released.
    return static_cast<float>(cache_[RangeDb]) == 0.0F || ratio_factor_ == 0.0F;
}

std::array<float, 2> DynamicEqualizer::process_frame(float left, float right) noexcept {
    const std::array<double, 2> in{left, right};
    const bool idle = dynamic_idle();
    const auto range = std::fabs(static_cast<float>(cache_[RangeDb]));
    const auto threshold = static_cast<float>(cache_[ThresholdDb]);
    const auto knee = static_cast<float>(cache_[KneeDb]);
    const auto blend = static_cast<float>(cache_[RmsBlend]);
    std::array<double, 2> band{};
    for (std::size_t i = 0; i < 2; ++i) {
        Channel& ch = channels_[i];
        // The detector also runs while idle, so its state is current when the range or ratio comes
        // back.
        band[i] = ch.detector.k * dynamic_eq_step(ch.detector, in[i]).band;
        ch.mean_square = flush_subnormal(ch.mean_square +
                                         (band[i] * band[i] - ch.mean_square) * rms_coefficient_);
        float target = 0.0F;
        if (!idle) {
            const auto peak = static_cast<float>(std::fabs(band[i]));
            const float level =
                blend == 0.0F
                    ? peak
                    : peak + (static_cast<float>(std::sqrt(ch.mean_square)) - peak) * blend;
            // The floor keeps log10 away from 0. Silence reads as -120 dB, which is -90 dB over a
            // threshold of -30 dB.
            const float over =
                20.0F * std::log10(std::max(level, dynamic_eq_level_floor)) - threshold;
            const float half = knee / 2.0F;
            // The quadratic meets the straight line at the knee's upper edge: with a knee of 6 dB
            // and a factor of 0.75, 3 dB over gives 0.75 x 36 / 12 = 2.25, the same as 0.75 x 3.
            // The first test avoids dividing by a zero or subnormal knee.
            if (knee > std::numeric_limits<float>::min() && std::fabs(over) < half) {
                target = ratio_factor_ * (over + half) * (over + half) / (2.0F * knee);
            } else if (over > 0.0F) {
                target = ratio_factor_ * over;
            }
            target = std::min(target, range);
        }
        // Amounts are magnitudes in dB, so attack means a growing change whether the bell boosts
        // or cuts.
        const float k = target > ch.amount ? attack_ : release_;
        ch.amount = flush_subnormal(ch.amount + (target - ch.amount) * k);
    }
    // Needs both amounts finished, hence the separate pass for the bells.
    const float linked = std::max(channels_[0].amount, channels_[1].amount);
    return {bell_channel(0, in[0], band[0], linked), bell_channel(1, in[1], band[1], linked)};
}

float DynamicEqualizer::bell_channel(std::size_t i, double x, double band, float linked) noexcept {
    Channel& ch = channels_[i];
    const auto link = static_cast<float>(cache_[Link]);
    const auto range = static_cast<float>(cache_[RangeDb]);
    const float a = ch.amount + (linked - ch.amount) * link;
    // The range's sign sets the direction: a range of -6 dB makes a louder band cut, +6 dB makes
    // it boost.
    const float sign = range > 0.0F ? 1.0F : (range < 0.0F ? -1.0F : 0.0F);
    // Capped again because the range can shrink while an amount is still releasing: 9 dB held
    // against a new range of 4 dB gives 4 dB at once.
    const float dynamic = sign * std::min(a, std::fabs(range));
    // Retuning has to precede the step below, which uses the new lift and k together.
    const double lift = ch.bell.set_cutoff_q_gain(cache_[Frequency], cache_[Q],
                                                  cache_[GainDb] + static_cast<double>(dynamic));
    const double y = x + lift * ch.bell.k * dynamic_eq_step(ch.bell, x).band;
    const auto yf = static_cast<float>(y);
    const auto bf = static_cast<float>(band);
    return yf + (bf - yf) * static_cast<float>(listen_);
}

void DynamicEqualizer::reset() noexcept {
    for (Channel& ch : channels_) {
        clear(ch.detector);
        clear(ch.bell);
        ch.mean_square = 0.0;
        ch.amount = 0.0F;
    }
}

bool DynamicEqualizer::is_silent() const noexcept {
    // Mean square and amount are left out: clear filters with zero input give zero output at
    // whatever gain.
    return std::ranges::all_of(
        channels_, [](const Channel& ch) { return is_clear(ch.detector) && is_clear(ch.bell); });
}

} // namespace fx_core
