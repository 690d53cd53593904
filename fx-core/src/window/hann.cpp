// The periodic Hann window.
#include <fx_core/window/hann.hpp>

#include <cmath>
#include <numbers>

namespace fx_core::window {

// Builds a Hann window that divides by the length, not length - 1, so 4 gives 0, 0.5, 1, 0.5;
// length 0 gives an empty vector.
std::vector<float> hann(std::size_t length) {
    std::vector<float> w;
    w.reserve(length);
    const auto n = static_cast<double>(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double turn = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
        w.push_back(static_cast<float>(0.5 - 0.5 * std::cos(turn)));
    }
    return w;
}

} // namespace fx_core::window
