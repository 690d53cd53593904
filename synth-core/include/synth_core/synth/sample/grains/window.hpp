// The window of one grain and the law of its values, the one law for every
// grain window: the cloud's own computation, its memo, the birth-bound
// table and the resource plan's prepared window tables.
//
// Value at age a of a window of n frames: 0 when a = 0 or a >= n - 1; else
// d = a / (n - 1), the skewed position e = d × 0.5 / skew when skew >= d,
// else 0.5 + (d - skew) × 0.5 / (1 - skew), f = 2e - 1, and
//   Hann      sin²(π e)
//   triangle  1 - |f|
//   Gaussian  (exp(-0.5 (f / width)²) - edge) / (1 - edge), edge =
//             exp(-0.5 / width²), so that the window reaches 0 at its ends
//   Tukey     h = min(e, 1 - e): 1 when h >= 0.5 width, else
//             0.5 - 0.5 cos(2π h / width)
// all in binary64.
#pragma once

#include <synth_core/synth/sample/grains/controls.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace synth_core {

struct GrainBirthBoundKey;

struct GrainWindow {
    static constexpr std::uint64_t shortest = 2;

    std::uint64_t length = shortest; // frames, at least 2
    double width = 0.5;
    double skew = 0.5;
    double edge = 0.0; // exp(-0.5 / width²)
    float width_f32 = 0.5f;
    float skew_f32 = 0.5f;
    std::uint8_t shape = 0; // GrainWindowShape

    // The window of `length` frames (at least 2) of binary32 width and skew.
    [[nodiscard]] static GrainWindow of(std::uint64_t length, float width, float skew,
                                        std::uint8_t shape) noexcept;
    // The same of binary64 width and skew, for tables of any length (a
    // length below 2 gives a window whose every value is 0).
    [[nodiscard]] static GrainWindow of_binary64(std::uint64_t length, double width, double skew,
                                                 std::uint8_t shape) noexcept;

    // The value at `age` (above).
    [[nodiscard]] double value(std::uint64_t age) const noexcept;

    // The birth-bound key of raw controls at an output rate (binary32; 48000
    // when not finite, else clamped to 8000 ..= 1536000): nothing for a
    // triangle window or a size spread other than 0 (sanitized); else the
    // length max(2, ceil(rate × size / 1000)) (saturating), the width and
    // skew bits and the shape.
    [[nodiscard]] static std::optional<GrainBirthBoundKey>
    birth_bound_key(const GrainControls& raw, float sample_rate) noexcept;

    // The output rate a cloud runs at: 48000 when not finite, else clamped
    // to 8000 ..= 1536000.
    [[nodiscard]] static double output_rate(float sample_rate) noexcept;
    // max(2, ceil(milliseconds × rate / 1000)), saturating.
    [[nodiscard]] static std::uint64_t frames_of(double milliseconds, double rate) noexcept;
};

// What a birth-bound table is computed for: one window that every grain of
// the node shares, known when the patch is compiled.
struct GrainBirthBoundKey {
    std::uint64_t length = GrainWindow::shortest;
    std::uint32_t width_bits = 0;
    std::uint32_t skew_bits = 0;
    std::uint8_t shape = 0;

    // The window the key names.
    [[nodiscard]] GrainWindow window() const noexcept;
    // Whether a grain's window is the one the key names.
    [[nodiscard]] bool names(const GrainWindow& window) const noexcept;

    friend constexpr bool operator==(const GrainBirthBoundKey&,
                                     const GrainBirthBoundKey&) = default;
};

// The birth-bound table: the key and the window's values for ages 0 to
// length - 1, each `GrainWindow::value` of the key's window. Shared and
// read-only once made; how it is stored and shared between nodes is the
// resource plan's.
struct GrainBirthBoundTable {
    GrainBirthBoundKey key;
    std::vector<double> values;

    // Allocates the key's length of values.
    [[nodiscard]] static GrainBirthBoundTable make(const GrainBirthBoundKey& key);
};

} // namespace synth_core
