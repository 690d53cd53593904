// A radix-2 discrete Fourier transform in outward-rounded enclosure
// arithmetic: every output box contains the exact transform of every input
// the input boxes hold.
//
// y_k = Σ_j z_j e^(+2πi jk/n) (unnormalised, the inverse direction), by
// decimation in time: the bit-reversal permutation, then log2 n stages of
// butterflies u ± w v with the twiddles w = e^(2πi v/n) enclosed by the
// rigorous sine and cosine of dsp-core. Exact zeros stay exact (the
// exact-zero sum and product), and the four quarter-turn twiddles multiply
// exactly, so a sparse spectrum costs little and widens less. Boxes grow by
// at most about (1 + √2) per stage beyond the rounding, which for the sizes
// used here (at most 2^16) keeps relative widths near 1e-10.
#pragma once

#include <dsp_core/taylor/series.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace synth_core::wavetable {

namespace detail {

// a - b with the exact-zero identities: a when b is exactly zero, -b when a
// is, else interval::sub.
[[nodiscard]] dsp_core::Enclosure sub_exact_zero(dsp_core::Enclosure a,
                                                 dsp_core::Enclosure b) noexcept;

} // namespace detail

class EnclosureFft {
public:
    // The plan of every power-of-two size from 2 to `largest` (a power of two
    // of at least 2: a program fault otherwise). Allocates its twiddles.
    explicit EnclosureFft(std::size_t largest);

    [[nodiscard]] std::size_t largest() const noexcept { return largest_; }

    // Transforms `data` in place; its length must be a power of two from 2 to
    // largest() (a program fault otherwise). Never allocates.
    void inverse(std::span<dsp_core::ComplexBox> data) const noexcept;

private:
    std::size_t largest_;
    // e^(2πi v/largest) for v < largest/2.
    std::vector<dsp_core::ComplexBox> twiddles_;
};

} // namespace synth_core::wavetable
