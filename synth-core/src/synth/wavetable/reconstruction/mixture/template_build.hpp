// The steps of WavetableTemplate::build: the harmonic series of a frame, the
// Taylor bounds of its components, and their cell tables.
#pragma once

#include "synth/wavetable/reconstruction/mixture/enclosure_fft.hpp"

#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::wavetable::detail {

// The frame's series c_1 … c_H: the discrete Fourier transform of the
// samples divided by their count (by the enclosure transform's midpoints
// for a power-of-two length, directly otherwise), every harmonic no larger
// than harmonic_floor times the frame's largest set to exactly zero (a
// constant frame so gives exact zeros). `fft` serves lengths up to its size.
[[nodiscard]] std::vector<std::complex<double>>
harmonic_series(std::span<const float> samples, std::size_t harmonics, const EnclosureFft& fft);

// The periodic Taylor batch's ratio rows of harmonics 1 … H for the angle
// 2π (an enclosure); none when a ratio is not finite.
[[nodiscard]] std::optional<std::vector<dsp_core::HarmonicRow>>
harmonic_rows(std::size_t harmonics, dsp_core::Enclosure two_pi);

// An upper bound of |c|: 0 exactly for c = 0.
[[nodiscard]] double upper_magnitude(std::complex<double> c) noexcept;

// d_0 … d_24 of every prefix of the series whose length `prefixes` lists
// (in any order), d_n = Σ_{k <= H} 2 |c_k| (2πk)^n / n! summed upward,
// exactly zero over zero coefficients. None when a bound is not finite.
[[nodiscard]] std::optional<std::vector<CoefficientBounds>>
prefix_bounds(std::span<const std::complex<double>> series, std::span<const std::uint64_t> prefixes,
              dsp_core::Enclosure two_pi);

// The smallest power of two n from 8 to 65536 whose truncation d_8 n^-8
// meets cell_error_target d_0; 65536 when none does, 8 for a silent one.
[[nodiscard]] std::uint64_t cell_count(const CoefficientBounds& bounds) noexcept;

struct CellTable {
    std::vector<dsp_core::FrameCell> cells;
    double error = 0.0; // |cell - series| anywhere
    dsp_core::Enclosure value_bounds;
    phase_reconstruction::WeightedCellData weighted;
};

// The n cells of the series c_1 … c_H (n at most fft.largest()), or none when
// a coefficient, a bound or the error is not finite.
[[nodiscard]] std::optional<CellTable> cell_table(const EnclosureFft& fft,
                                                  std::span<const std::complex<double>> harmonics,
                                                  const CoefficientBounds& bounds, std::uint64_t n,
                                                  dsp_core::Enclosure two_pi);

} // namespace synth_core::wavetable::detail
