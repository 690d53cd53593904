// The saturation: each channel driven into a soft curve at four times the
// sample rate, with bias for even harmonics, DC and high cuts, output gain
// and a dry/wet blend.
//
// For a 4x sample s, with drive gain d = 10^(drive_db / 20), bias b and
// shape k (0 the sigmoid, 1 the cubic):
//     x = s d + b,  a = x / sqrt(x^2 + 1),  c = clamp(x, -1, 1),
//     y = k (c - c^3 / 3) + (1 - k) a - S(b),
// S(b) the same curve at x = b, so silence stays exactly 0 whatever the
// bias. The cubic clips hard at |x| = 1 with a smooth knee; the algebraic
// sigmoid saturates gently and never reaches 1; the blend picks the
// character. The curve runs in the 4x chain (oversample/oversampler.hpp)
// so its harmonics above the base Nyquist frequency are filtered instead
// of folding back. After it a one-pole low cut, s += q (e - s), e -= s with
// q = 1 - exp(-2 pi f / fs), removes the bias's DC (off at 0 Hz), and a
// one-pole high cut s += (e - s) q with q = sqrt((2 + u) u) - u,
// u = 2 sin^2(pi f / fs), puts its -3 dB point exactly at f. The output
// gain is 10^((gain_db - max(drive_db, 0) x compensation) / 20): only
// positive drive is compensated. The dry path is delayed 42 frames to meet
// the chain, which the graph reports as the node's latency. Binary32
// signal; filter states store subnormal results as 0. Allocates nothing
// after construction.
#pragma once

#include <fx_core/oversample/oversampler.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

class Saturation {
public:
    static constexpr std::size_t parameter_count = 8;
    // The dry delay, the 4x chain's latency.
    static constexpr std::size_t dry_delay_frames = 42;

    // The 8 values in descriptor order: drive dB, bias, curve shape, low cut
    // Hz, high cut Hz, drive compensation, output gain dB, mix.
    using Values = std::span<const double, parameter_count>;

    // Both channels zero, every derived value computed from `values`.
    Saturation(float sample_rate, Values values) noexcept;

    // Recomputes what depends on the values that differ from the last
    // applied ones (exactly; the first call computes everything), then
    // keeps the values.
    void set_parameters(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process_frame(float left, float right) noexcept;

    // The 4x chains, the dry delays, the filter states and the dry index
    // zero; parameters and derived values stay.
    void reset() noexcept;
    // Both channels' chains, dry delays and filter states exactly 0 (a NaN
    // is sound).
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float drive_gain() const noexcept { return drive_gain_; }
    [[nodiscard]] float output_gain() const noexcept { return output_gain_; }
    [[nodiscard]] float curve_offset() const noexcept { return curve_offset_; }
    [[nodiscard]] float low_cut_coefficient() const noexcept { return low_cut_; }
    [[nodiscard]] float high_cut_coefficient() const noexcept { return high_cut_; }

private:
    struct Channel {
        oversample::ShaperOversampler chain;
        std::array<float, dry_delay_frames> dry{};
        float low_state = 0.0F;
        float high_state = 0.0F;
    };

    // The channel's dry delay, low and high cuts and mix around `shaped`,
    // its input `x` through the 4x chain and the curve.
    [[nodiscard]] float finish_channel(Channel& channel, float x, float shaped) noexcept;

    Channel left_;
    Channel right_;
    std::size_t dry_index_ = 0;
    std::array<double, parameter_count> applied_{};
    float sample_rate_;
    float drive_gain_ = 1.0F;
    float output_gain_ = 1.0F;
    float curve_offset_ = 0.0F;
    float low_cut_ = 0.0F;
    float high_cut_ = 0.0F;
    // The binary32 forms of the values the frame reads.
    float bias_ = 0.0F;
    float shape_ = 0.0F;
    float mix_ = 0.0F;
};

} // namespace fx_core
