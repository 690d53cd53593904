// A band-limited saw frame for the wavetable benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace synth_core_bench {

// `length` samples of 0.5 Σ_(k <= partials) sin(2π k x) / k.
inline std::vector<float> saw(std::size_t length, int partials) {
    constexpr double two_pi = 6.283185307179586;
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < length; ++i) {
        double v = 0.0;
        for (int k = 1; k <= partials; ++k) {
            v += std::sin(two_pi * k * static_cast<double>(i) / static_cast<double>(length)) / k;
        }
        frame[i] = static_cast<float>(0.5 * v);
    }
    return frame;
}

} // namespace synth_core_bench
