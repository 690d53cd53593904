// The half-band decimation that makes each prepared level from the one below.
#include <synth_core/synth/sample/prepared/levels/level.hpp>

#include "synth/sample/prepared/kaiser_window.hpp"

#include <base_core/invariant.hpp>

#include <array>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {
namespace level_detail {

// Builds the low-pass 0.5 × sinc(n / 2), with n counted from the centre tap, shapes it with the
// Kaiser window and scales the result by its own sum.
std::array<double, halfband_taps> design() {
    std::array<double, halfband_taps> h{};
    constexpr auto centre = static_cast<std::ptrdiff_t>(halfband_taps / 2);
    double sum = 0.0;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(halfband_taps); ++i) {
        const std::ptrdiff_t n = i - centre;
        double value = 0.5;
        if (n != 0) {
            // Every even offset but the centre is a zero of sinc(n / 2).
            value = n % 2 == 0 ? 0.0
                               : std::sin(std::numbers::pi * static_cast<double>(n) / 2.0) /
                                     (std::numbers::pi * static_cast<double>(n));
        }
        // Dividing by centre + 1 keeps |u| below 1 at the outermost taps, where kaiser_window
        // would otherwise return 0 and waste them.
        const double u = static_cast<double>(n) / static_cast<double>(centre + 1);
        value *= prepared_detail::kaiser_window(u, halfband_kaiser_beta);
        h[static_cast<std::size_t>(i)] = value;
        sum += value;
    }
    // After this the taps sum to 1 up to rounding, so a constant signal keeps its level from one
    // decimation to the next.
    for (double& value : h) {
        value /= sum;
    }
    return h;
}

// The static is built on the first call and then shared, which keeps the span from
// halfband_coefficients valid.
const std::array<double, halfband_taps>& taps() {
    static const std::array<double, halfband_taps> h = design();
    return h;
}

// Index i of a level of n frames as the edge mode reads it.
std::size_t edge_index(std::ptrdiff_t i, std::size_t n, SampleLoopMode edge) noexcept {
    // The index is signed because the filter reaches before frame 0, and n must not be 0 because
    // of the remainder. With n = 5, index −2 reads frame 3 when periodic and frame 0 when clamped.
    const auto size = static_cast<std::ptrdiff_t>(n);
    if (edge == SampleLoopMode::Periodic) {
        const std::ptrdiff_t rest = i % size;
        return static_cast<std::size_t>(rest < 0 ? rest + size : rest);
    }
    return static_cast<std::size_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
}

// Output j is the filter centred on input 2j, and an odd length rounds up: 5 frames give 3,
// centred on 0, 2 and 4. The input must not view the output vector, which is overwritten first.
void decimate_plane(std::span<const double> in, SampleLoopMode edge, std::vector<double>& out) {
    const std::array<double, halfband_taps>& h = taps();
    constexpr auto centre = static_cast<std::ptrdiff_t>(halfband_taps / 2);
    const std::size_t n = in.size();
    out.assign((n + 1) / 2, 0.0);
    for (std::size_t j = 0; j < out.size(); ++j) {
        const auto at = static_cast<std::ptrdiff_t>(2 * j);
        // When the whole filter fits inside the plane, indices are used directly and the edge
        // mapping is skipped.
        const bool inside = at - centre >= 0 && at + centre < static_cast<std::ptrdiff_t>(n);
        double sum = 0.0;
        for (std::ptrdiff_t t = 0; t < static_cast<std::ptrdiff_t>(halfband_taps); ++t) {
            const double c = h[static_cast<std::size_t>(t)];
            if (c == 0.0) {
                continue;
            }
            const std::ptrdiff_t i = at + t - centre;
            sum += c * in[inside ? static_cast<std::size_t>(i) : edge_index(i, n, edge)];
        }
        out[j] = sum;
    }
}

} // namespace level_detail
} // namespace

std::span<const double> halfband_coefficients() {
    return level_detail::taps();
}

void decimate_halfband(std::span<const double> left, std::span<const double> right,
                       SampleLoopMode edge, std::vector<double>& left_out,
                       std::vector<double>& right_out) {
    // One frame would decimate to one frame again, (1 + 1) / 2 = 1, so a caller that halves
    // repeatedly would make no progress.
    LUTMORA_INVARIANT(left.size() == right.size() && left.size() >= 2,
                      "a decimated level comes from two equal planes of two frames or more");
    level_detail::decimate_plane(left, edge, left_out);
    level_detail::decimate_plane(right, edge, right_out);
}

} // namespace synth_core
