// The dynamic equalizer: one bell whose gain follows the level in its band.
//
// A state-variable band-pass at the bell's frequency and Q (b = k bp,
// unity at the centre) feeds a peak/RMS detector; above the threshold the
// compressor law turns the excess into a dynamic amount,
//     c (over + K/2)^2 / (2K) inside the knee K, c over above it,
// with c = 1 - 1/ratio, at most |range| dB, smoothed by attack and release.
// The amount, pulled towards the louder channel's by the link, is added to
// the static gain with the sign of the range (negative: the band is cut as
// it gets louder; positive: boosted), and the bell (filter-core's bell
// design: A = 10^(gain/40), k = 1/(Q A), y = x + (A^2 - 1) k bp) runs at
// that gain every frame. At range 0 or ratio 1 the dynamic path is idle and
// the node is a static bell; at a static gain of 0 dB too it passes the
// input exactly. Listen plays the detector's band. Filters binary64 (their
// subnormal states stored as 0 once the input is exactly 0, so the node
// falls silent), the law binary32.
#pragma once

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class DynamicEqualizer {
public:
    static constexpr std::size_t parameter_count = 13;
    using Values = std::span<const double, parameter_count>;
    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Frequency = 0,
        Q,
        GainDb,
        RangeDb,
        ThresholdDb,
        Ratio,
        KneeDb,
        AttackMs,
        ReleaseMs,
        RmsBlend,
        DetectorMs,
        Link,
        Listen,
    };

    // One channel: its detector and bell, the detector's mean square and
    // the smoothed dynamic amount in dB.
    struct Channel {
        filter_core::Svf detector;
        filter_core::Svf bell;
        double mean_square = 0.0;
        float amount = 0.0F;
    };

    // Both channels at `sample_rate` with their states 0, then `values`
    // applied (descriptor order: frequency, q, gain_db, range_db,
    // threshold_db, ratio, knee_db, attack_ms, release_ms, rms_blend,
    // detector_ms, stereo_link, listen_key).
    DynamicEqualizer(Values values, float sample_rate) noexcept;

    // Re-tunes the detectors when the frequency or Q changed, derives the
    // ratio factor and the attack, release and RMS coefficients again when
    // their values changed, takes the listen value as it is and caches the
    // rest.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // Channel `ch`'s bell at the static gain plus its dynamic amount, pulled
    // towards `linked` by the link, on input `x`; returns the output with
    // the listen blend towards the band `band`.
    [[nodiscard]] float bell_channel(std::size_t ch, double x, double band, float linked) noexcept;

    // Filter states, mean squares and amounts 0.
    void reset() noexcept;
    // The detector and bell states of both channels are 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const Channel& channel(std::size_t ch) const noexcept { return channels_[ch]; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float ratio_factor() const noexcept { return ratio_factor_; }

private:
    [[nodiscard]] bool dynamic_idle() const noexcept;

    std::array<Channel, 2> channels_;
    std::array<double, parameter_count - 1> cache_;
    double listen_ = 0.0;
    double rms_coefficient_ = 0.0;
    float sample_rate_;
    float attack_ = 1.0F;
    float release_ = 1.0F;
    float ratio_factor_ = 0.0F;
};

} // namespace fx_core
