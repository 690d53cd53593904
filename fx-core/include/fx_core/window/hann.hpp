// The periodic Hann window of the effects' spectral analysis.
//
// w[i] = 0.5 - 0.5 cos(2 pi i / N), i = 0 ... N - 1: the periodic form, so
// that frames overlapped by half sum to a constant (w[0] = 0, the peak 1 at
// i = N / 2). Computed in binary64 and rounded to binary32.
#pragma once

#include <cstddef>
#include <vector>

namespace fx_core::window {

// N values of the window; empty for N = 0. Allocates the result.
[[nodiscard]] std::vector<float> hann(std::size_t length);

} // namespace fx_core::window
