// The de-esser: sibilance turned down by a band-pass detector and a
// downward gain computer.
//
// Per channel a state-variable band-pass at the sibilance frequency gives
// b = k bp (unity gain at the centre); a one-pole mean square of b, pulled
// towards the louder channel's by the link, is the RMS level a gain
// computer reads. Its gain, floored at the maximum reduction's
// 10^(-range / 20), is applied either to the whole signal or only to the
// band (the split-band blend s):
//     y = x + (gain - 1) (x + s (b - x)) mix,
// so s = 0 scales the whole signal and s = 1 subtracts the reduction from
// the band alone, leaving the rest untouched; the listen blend plays b
// itself. Derived coefficients change only with their values. The filters
// are binary64 and store subnormal states as 0, so the node's silence test
// (both filters' states exactly 0) is reached; the mean squares binary32.
#pragma once

#include <fx_core/dynamics/gain_computer.hpp>

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class DeEsser {
public:
    static constexpr std::size_t parameter_count = 13;
    using Values = std::span<const double, parameter_count>;
    // The slots of the values, in descriptor order.
    enum Slot : std::size_t {
        Frequency = 0,
        Q,
        Threshold,
        Ratio,
        Range,
        Attack,
        Release,
        Knee,
        DetectorMs,
        Link,
        Split,
        Mix,
        Listen,
    };

    // Both channels at `sample_rate` with their computers built from the
    // default settings (threshold -20, ratio 4, attack 10, release 120, knee
    // 6, no makeup), then `values` applied: in descriptor order frequency,
    // Q, threshold, ratio, range, attack, release, knee, detector time,
    // link, split, mix, listen.
    DeEsser(Values values, float sample_rate) noexcept;

    // Applies what differs from the last values, each value not finite
    // taking its default and every value held to its range.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<double, 2> process_frame(float left, float right) noexcept;

    // Filter states, computer envelopes and mean squares 0.
    void reset() noexcept;
    // Both band-pass filters' states are 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const filter_core::Svf& filter(std::size_t channel) const noexcept {
        return filters_[channel];
    }
    [[nodiscard]] const GainComputer& computer(std::size_t channel) const noexcept {
        return computers_[channel];
    }
    [[nodiscard]] float range_gain() const noexcept { return range_gain_; }

private:
    std::array<filter_core::Svf, 2> filters_;
    std::array<GainComputer, 2> computers_;
    std::array<float, 2> mean_square_{};
    std::array<double, parameter_count> applied_;
    float sample_rate_;
    float rms_coefficient_ = 0.0F;
    float range_gain_ = 1.0F;
};

} // namespace fx_core
