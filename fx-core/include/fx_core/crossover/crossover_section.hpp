// A fourth-order Linkwitz-Riley split: two identical state-variable
// sections in cascade.
//
// With Butterworth sections (Q = 1/sqrt 2, k = sqrt 2) the low output is
// the low-pass of the low-pass, LP^2 = 1/D^2 with D = s^2 + k s + 1, and the
// high output is the first section's all-pass less it,
//     AP - LP^2 = ((1 - k s + s^2)(1 + k s + s^2) - 1) / D^2 = s^4 / D^2 = HP^2,
// the cascaded high-pass, without running a second high-pass. The two bands
// are 6 dB down at the cutoff, in phase at every frequency, and sum to the
// second-order all-pass AP: a split whose bands add back to a flat
// magnitude. Subnormal states are stored as 0. Used by the three-band
// crossover and the rotary speaker's cabinet split.
#pragma once

#include <filter_core/svf.hpp>

#include <numbers>

namespace fx_core {

// The Q of a Butterworth section, 1/sqrt 2.
inline constexpr double butterworth_q = std::numbers::sqrt2 / 2.0;

struct BandPair {
    double low = 0.0;
    double high = 0.0;

    friend bool operator==(const BandPair&, const BandPair&) = default;
};

class CrossoverSection {
public:
    // Two sections built for `sample_rate` (filter-core's Svf: cutoff
    // min(0.45 x rate, 1000) Hz, k = 1, states 0); the owner sets them.
    explicit CrossoverSection(float sample_rate) noexcept
        : first_(sample_rate), second_(sample_rate) {}

    // Both sections at `cutoff_hz` and `q` (filter-core's clamps).
    void set(double cutoff_hz, double q = butterworth_q) noexcept {
        first_.set_cutoff_q(cutoff_hz, q);
        second_.set_cutoff_q(cutoff_hz, q);
    }

    // One sample: (LP^2 of x, the first section's all-pass less that).
    [[nodiscard]] BandPair split(double x) noexcept;

    void reset() noexcept;
    // The four states exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const filter_core::Svf& first() const noexcept { return first_; }
    [[nodiscard]] const filter_core::Svf& second() const noexcept { return second_; }

private:
    filter_core::Svf first_;
    filter_core::Svf second_;
};

} // namespace fx_core
