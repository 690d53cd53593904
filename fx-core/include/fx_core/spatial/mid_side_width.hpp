// The stereo width of a wet pair, on its mid and side signals.
//
// mid = (L + R) / 2, side = (L - R) / 2 x w, L = mid + side, R = mid - side:
// a width of 1 leaves the pair as it is (and is skipped, so it stays exact),
// 0 makes it mono, 2 doubles its side signal.
#pragma once

#include <array>

namespace fx_core {

[[nodiscard]] inline std::array<double, 2> widened(std::array<double, 2> pair,
                                                   double width) noexcept {
    if (width == 1.0) {
        return pair;
    }
    const double mid = (pair[0] + pair[1]) / 2.0;
    const double side = (pair[0] - pair[1]) / 2.0 * width;
    return {mid + side, mid - side};
}

} // namespace fx_core
