// The flanger: a short delay swept by a sine LFO, fed back through a
// one-pole low-pass and mixed with the dry signal.
//
// With base b = base ms x fs / 1000 frames and excursion e = min(depth ms x
// fs / 1000, b - 2) (so the delay never falls below 2 frames), each channel
// reads its line at b + e sin(2 pi phase) (the right channel shifted by its
// phase offset): the cubic read is the wet sample, the linear read passes the
// feedback low-pass s += (linear - s) q, q the exact-cutoff coefficient of
// the feedback low-pass frequency, and the line takes input + feedback x s.
// The comb this sweeps is the flanging; the low-pass keeps high feedback from
// ringing harshly. An "invert wet" of 1 flips the wet polarity; a mix of
// exactly 0 returns the input. Binary64 arithmetic over binary32 lines; the
// low-pass states and line writes store subnormal results as 0. Allocates
// nothing after build.
#pragma once

#include <fx_core/history/history_buffer.hpp>

#include <array>
#include <cstddef>
#include <span>
#include <utility>

namespace fx_core {

// One channel of the flanger: its line and its feedback low-pass state.
class FlangerTap {
public:
    explicit FlangerTap(HistoryBuffer line) noexcept : line_(std::move(line)) {}

    // Reads the line at `base` + `offset` frames (cubic for the wet sample,
    // linear for the feedback), low-passes the feedback read by `damping`,
    // writes `input` + `feedback` x the low-passed value and returns the wet
    // sample times 1 - 2 x `invert`.
    [[nodiscard]] double process(float input, double base, double offset, float damping,
                                 double feedback, double invert) noexcept;

    void reset() noexcept;
    [[nodiscard]] bool is_silent() const noexcept {
        return line_.nonzero_count() == 0 && state_ == 0.0;
    }
    [[nodiscard]] const HistoryBuffer& line() const noexcept { return line_; }

private:
    HistoryBuffer line_;
    double state_ = 0.0;
};

class Flanger {
public:
    static constexpr std::size_t parameter_count = 8;
    // The capacity of each line, in ms: the longest base delay and its
    // deepest sweep.
    static constexpr double line_capacity_ms = 20.0;

    // The 8 values in descriptor order: rate Hz, base delay ms, depth ms,
    // feedback, feedback low-pass Hz, right phase degrees, invert wet, mix.
    using Values = std::span<const double, parameter_count>;

    // Over two zeroed lines (each at least 4 frames), with `values`
    // applied, phase 0.
    Flanger(HistoryBuffer left, HistoryBuffer right, float sample_rate, Values values) noexcept;

    // A changed feedback low-pass frequency sets the low-pass coefficient
    // (binary32), a changed right phase its sine and cosine; then all 8
    // values are stored.
    void update(Values values) noexcept;

    [[nodiscard]] std::array<float, 2> process(float left, float right) noexcept;

    // Empties the lines and the low-pass states and rewinds the LFO.
    void reset() noexcept;
    // Both lines hold only zeros and both low-pass states are exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const HistoryBuffer& line(std::size_t channel) const noexcept {
        return channel == 0 ? left_.line() : right_.line();
    }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] float damping_coefficient() const noexcept { return damping_; }
    [[nodiscard]] double base_frames() const noexcept;
    [[nodiscard]] double excursion_frames() const noexcept;

private:
    // One channel's wet sample at the LFO value `sweep` (-1 ..= 1).
    [[nodiscard]] double channel(FlangerTap& tap, float input, double sweep) noexcept;

    FlangerTap left_;
    FlangerTap right_;
    double sample_rate_;
    double phase_ = 0.0;
    double offset_sin_ = 0.0;
    double offset_cos_ = 1.0;
    std::array<double, parameter_count> values_{};
    float damping_ = 1.0F;
};

} // namespace fx_core
