// The grain windows of granular nodes: what a node asks for, and the table
// of one window, shared by every voice of the instrument. Its values are
// those of the grain window law (synth/sample/grains/window.hpp), value i
// of a window of `points` points being that window's value at age i.
#pragma once

#include <dsp_core/memory/resources.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

// The window shape control "Hann / triangle / Gaussian / Tukey", the shape
// bytes of the grain window law.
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
