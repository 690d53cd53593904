// A twelfth-order Butterworth low-pass: six state-variable sections in
// cascade, one for each pole pair.
//
// The poles of an order-12 Butterworth filter sit on the unit circle at
// angles (2k - 1) x 7.5 degrees from the negative real axis; the section of
// pair k has Q = 1 / (2 cos((2k - 1) x 7.5 degrees)): 0.5043, 0.5412,
// 0.6302, 0.8213, 1.3066 and 3.8306. The magnitude is maximally flat,
// |H|^2 = 1 / (1 + (f / fc)^24) in the analog prototype, and the prewarped
// sections keep the -3.01 dB point exactly at the cutoff. The resonance
// analyser runs one per channel at 0.39 of its analysis rate before it
// decimates. Subnormal states are stored as 0.
#pragma once

#include <filter_core/svf.hpp>

#include <array>
#include <cstddef>

namespace fx_core {

class ButterworthLowpass12 {
public:
    static constexpr std::size_t section_count = 6;
    // The sections' Q values, lowest first.
    static constexpr std::array<double, section_count> section_q{
        0.5043144802900764, 0.541196100146197,  0.6302362070051323,
        0.8213398158522908, 1.3065629648763764, 3.830648787770191};

    // Six sections built for `sample_rate`, each set to `cutoff_hz` with
    // its Q (filter-core's clamps: cutoff 20 ..= 0.45 x rate).
    ButterworthLowpass12(float sample_rate, double cutoff_hz) noexcept;

    // One sample through the six low-passes.
    [[nodiscard]] double process(double x) noexcept;

    void reset() noexcept;
    // The twelve states exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const filter_core::Svf& section(std::size_t index) const noexcept {
        return sections_[index];
    }

private:
    std::array<filter_core::Svf, section_count> sections_;
};

} // namespace fx_core
