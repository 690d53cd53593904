// The granular node's per-frame control record and what the rest of the
// modular runtime reads of its grain cloud before the cloud itself runs:
// the length of a grain window that every grain shares.
#pragma once

#include <cstdint>
#include <optional>

namespace synth_core::modular {

// Sixteen binary32 values, the seed and four bytes, at their defaults. The
// node fills it from its controls and inputs; the cloud sanitises it
// (every value finite and in its range) before reading it.
struct GrainControls {
    float start = 0.0f;         // source region start, 0 … 1
    float end = 1.0f;           // source region end, 0 … 1
    float position = 0.5f;      // scan position, 0 … 1
    float scan_rate = 0.0f;     // scan cycles per second, −4 … 4
    float grain_rate = 40.0f;   // grains per second, 0 … 1000
    float timing_spread = 0.0f; // 0 … 1
    float size_ms = 100.0f;     // grain duration, 1 … 2000 ms
    float size_spread = 0.0f;   // 0 … 1
    float position_spread = 0.0f;
    float pitch_spread = 0.0f; // cents, 0 … 2400
    float reverse_chance = 0.0f;
    float pan = 0.0f; // −1 … 1
    float pan_spread = 0.0f;
    float gain_spread = 0.0f;  // dB, 0 … 24
    float window_width = 0.5f; // 0.05 … 1
    float window_skew = 0.5f;  // 0.05 … 0.95
    std::uint32_t seed = 0;
    std::uint8_t window_shape = 0;  // 0 Hann, 1 triangle, 2 Gaussian, 3 Tukey
    std::uint8_t boundary_mode = 0; // 0 clamp, 1 wrap, 2 ping-pong
    bool retrigger = false;
    bool freeze = false;

    friend constexpr bool operator==(const GrainControls&, const GrainControls&) = default;
};

struct GrainCloud {
    static constexpr std::uint8_t triangle_window = 1;
    static constexpr std::uint64_t shortest_window = 2;

    // The frames of the window every grain of sanitised `controls` shares
    // at `sample_rate` (not finite: 48000, else clamped to 8000 ..=
    // 1536000): max(2, round(rate × size / 1000)), halves away from zero,
    // saturating. Nothing for a triangle window (computed per grain) or a
    // size spread, under which grains differ in length.
    [[nodiscard]] static std::optional<std::uint64_t> window_frames(const GrainControls& controls,
                                                                    float sample_rate) noexcept;
};

} // namespace synth_core::modular
