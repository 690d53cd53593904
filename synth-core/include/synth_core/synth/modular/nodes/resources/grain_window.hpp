// The grain windows of granular nodes: what a node asks for, and the table
// of one window, shared by every voice of the instrument.
//
// Table of n values for a window of L points, b = L - 1: value 0 is 0, and
// for 0 < i < n value i is 0 when i >= b; otherwise g = i / b, the skewed
// position h = 0.5 g / s when g <= s, else 0.5 + 0.5 (g - s) / (1 - s), and
//   Hann      sin²(π h)
//   triangle  1 - |2h - 1|
//   Gaussian  (exp(-0.5 ((2h - 1) / w)²) - e) / (1 - e), e = exp(-0.5 / w²),
//             so that the window reaches 0 at both ends
//   Tukey     m = min(h, 1 - h): 1 when m >= 0.5 w, else
//             0.5 - 0.5 cos(2π m / w)
// all in binary64.
#pragma once

#include <dsp_core/memory/resources.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

// The window shape control "Hann / triangle / Gaussian / Tukey".
enum class GrainWindowShape : std::uint8_t {
    Hann = 0,
    Triangle = 1,
    Gaussian = 2,
    Tukey = 3,
};

// A granular node's request: the window's length in frames, its width
// ("Gaussian width / Tukey taper"), skew (the peak's position) and shape.
// Two requests name the same window when all four are equal.
struct GrainWindowRequest {
    std::uint64_t length = 0;
    double width = 0.5;
    double skew = 0.5;
    GrainWindowShape shape = GrainWindowShape::Hann;
    friend constexpr bool operator==(const GrainWindowRequest&,
                                     const GrainWindowRequest&) = default;
};

struct GrainWindow {
    // Fills `table` (its n values) for a window of `points` points.
    static void fill(std::span<double> table, std::uint64_t points, GrainWindowShape shape,
                     double width, double skew) noexcept;
    // The table of `frames` values for a window of `points` points.
    [[nodiscard]] static std::vector<double> table(std::uint64_t frames, std::uint64_t points,
                                                   GrainWindowShape shape, double width,
                                                   double skew);
};

// One prepared window: its values and, under resource limits, the share of
// the reservation that paid for them (8 bytes a value, one allocation).
struct GrainWindowTable {
    std::optional<dsp_core::Reservation> share;
    std::vector<double> values;
    GrainWindowRequest request;
};

} // namespace synth_core::modular
