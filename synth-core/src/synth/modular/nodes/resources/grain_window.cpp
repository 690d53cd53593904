// Grain window tables.
#include <synth_core/synth/modular/nodes/resources/grain_window.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core::modular {
namespace {
namespace grain_window_detail {

[[nodiscard]] double skewed_position(double g, double skew) noexcept {
    return g <= skew ? g * 0.5 / skew : (g - skew) * 0.5 / (1.0 - skew) + 0.5;
}

[[nodiscard]] double window_value(double h, GrainWindowShape shape, double width) noexcept {
    const double l = 2.0 * h - 1.0;
    switch (shape) {
    case GrainWindowShape::Hann: {
        const double s = std::sin(std::numbers::pi * h);
        return s * s;
    }
    case GrainWindowShape::Triangle:
        return 1.0 - std::abs(l);
    case GrainWindowShape::Gaussian: {
        const double edge = std::exp(-0.5 / (width * width));
        const double z = l / width;
        return (std::exp(-0.5 * (z * z)) - edge) / (1.0 - edge);
    }
    case GrainWindowShape::Tukey: {
        const double m = std::isnan(h) ? 1.0 - h : std::min(h, 1.0 - h);
        if (m >= 0.5 * width) {
            return 1.0;
        }
        return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / width);
    }
    }
    return 0.0;
}

} // namespace grain_window_detail
} // namespace

void GrainWindow::fill(std::span<double> table, std::uint64_t points, GrainWindowShape shape,
                       double width, double skew) noexcept {
    if (table.empty()) {
        return;
    }
    table[0] = 0.0;
    const std::uint64_t last = points == 0 ? 0 : points - 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (i >= last) {
            table[i] = 0.0;
            continue;
        }
        const double g = static_cast<double>(i) / static_cast<double>(last);
        table[i] = grain_window_detail::window_value(grain_window_detail::skewed_position(g, skew),
                                                     shape, width);
    }
}

std::vector<double> GrainWindow::table(std::uint64_t frames, std::uint64_t points,
                                       GrainWindowShape shape, double width, double skew) {
    std::vector<double> values(frames);
    fill(values, points, shape, width, skew);
    return values;
}

} // namespace synth_core::modular
