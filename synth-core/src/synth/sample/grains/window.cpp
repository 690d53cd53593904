// The grain window law, the birth-bound key and its table.
#include <synth_core/synth/sample/grains/window.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace synth_core {
namespace grain_window_law_detail {

// Computes a grain's amplitude window from its age, and the grain's length from milliseconds and a
// sample rate. value turns the age into a skewed phase and applies the chosen shape to it. When
// size spread is zero, birth_bound_key derives from sanitized controls the one window that all
// grains share, and GrainBirthBoundTable::make stores its value for each age. names then tells
// whether a given window is the one a key describes.
constexpr double default_rate = 48000.0;
constexpr double lowest_rate = 8000.0;
constexpr double highest_rate = 1536000.0;
// 2^64 as binary64: a length at or above it saturates.
constexpr double count_limit = 18446744073709551616.0;

// This is the Gaussian's height at the window's ends, about 0.135 for width 0.5. value subtracts
// it and rescales, so the curve runs from 0 at the ends to 1 at the peak.
[[nodiscard]] double edge_of(double width) noexcept {
    return std::exp(-0.5 / (width * width));
}

} // namespace grain_window_law_detail

GrainWindow GrainWindow::of(std::uint64_t length, float width, float skew,
                            std::uint8_t shape) noexcept {
    GrainWindow w = of_binary64(std::max(length, shortest), static_cast<double>(width),
                                static_cast<double>(skew), shape);
    // The caller's floats are kept bit for bit because window matching compares their bits.
    w.width_f32 = width;
    w.skew_f32 = skew;
    return w;
}

GrainWindow GrainWindow::of_binary64(std::uint64_t length, double width, double skew,
                                     std::uint8_t shape) noexcept {
    GrainWindow w;
    w.length = length;
    w.width = width;
    w.skew = skew;
    w.edge = grain_window_law_detail::edge_of(width);
    w.width_f32 = static_cast<float>(width);
    w.skew_f32 = static_cast<float>(skew);
    w.shape = shape;
    return w;
}

double GrainWindow::value(std::uint64_t age) const noexcept {
    if (age == 0 || length < shortest || age >= length - 1) {
        return 0.0;
    }
    const double d = static_cast<double>(age) / static_cast<double>(length - 1);
    // The phase reaches 0.5 exactly at the skew point. With skew 0.25, d = 0.125 gives 0.25 and d
    // = 0.625 gives 0.75.
    const double e = skew >= d ? d * 0.5 / skew : 0.5 + (d - skew) * 0.5 / (1.0 - skew);
    const double f = 2.0 * e - 1.0;
    switch (shape) {
    case grain_hann: {
        const double s = std::sin(std::numbers::pi * e);
        return s * s;
    }
    case grain_triangle:
        return 1.0 - std::abs(f);
    case grain_gaussian: {
        const double z = f / width;
        return (std::exp(-0.5 * (z * z)) - edge) / (1.0 - edge);
    }
    case grain_tukey: {
        // h is the distance to the nearer end. With width 0.5 the top is flat from h = 0.25, and h
        // = 0.125 gives 0.5.
        const double h = std::min(e, 1.0 - e);
        if (h >= 0.5 * width) {
            return 1.0;
        }
        return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * h / width);
    }
    default:
        return 0.0;
    }
}

double GrainWindow::output_rate(float sample_rate) noexcept {
    using namespace grain_window_law_detail;
    return std::isfinite(sample_rate)
               ? std::clamp(static_cast<double>(sample_rate), lowest_rate, highest_rate)
               : default_rate;
}

std::uint64_t GrainWindow::frames_of(double milliseconds, double rate) noexcept {
    // Partial frames round up: 10.01 ms at 44100 is 441.441 and becomes 442.
    const double frames = std::ceil(milliseconds * rate / 1000.0);
    // Written as a negation so that NaN saturates too, instead of reaching an undefined cast.
    if (!(frames < grain_window_law_detail::count_limit)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::max(shortest, static_cast<std::uint64_t>(std::max(frames, 0.0)));
}

std::optional<GrainBirthBoundKey> GrainWindow::birth_bound_key(const GrainControls& raw,
                                                               float sample_rate) noexcept {
    const GrainControls c = GrainControls::sanitize(raw);
    // With any size spread grains differ in length, so no single table could serve them.
    if (c.window_shape == grain_triangle || c.size_spread != 0.0f) {
        return std::nullopt;
    }
    return GrainBirthBoundKey{frames_of(static_cast<double>(c.size_ms), output_rate(sample_rate)),
                              std::bit_cast<std::uint32_t>(c.window_width),
                              std::bit_cast<std::uint32_t>(c.window_skew), c.window_shape};
}

GrainWindow GrainBirthBoundKey::window() const noexcept {
    return GrainWindow::of(length, std::bit_cast<float>(width_bits),
                           std::bit_cast<float>(skew_bits), shape);
}

bool GrainBirthBoundKey::names(const GrainWindow& window) const noexcept {
    return window.length == length &&
           std::bit_cast<std::uint32_t>(window.width_f32) == width_bits &&
           std::bit_cast<std::uint32_t>(window.skew_f32) == skew_bits && window.shape == shape;
}

GrainBirthBoundTable GrainBirthBoundTable::make(const GrainBirthBoundKey& key) {
    // Values are indexed directly by age. For a key from birth_bound_key the length is at most
    // 3072000, from 2000 ms at the highest rate.
    GrainBirthBoundTable table{key, std::vector<double>(key.length)};
    const GrainWindow window = key.window();
    for (std::uint64_t age = 0; age < key.length; ++age) {
        table.values[age] = window.value(age);
    }
    return table;
}

} // namespace synth_core
