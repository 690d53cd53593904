// The grain cloud's per-frame control record: sixteen binary32 values, the
// seed and four bytes, in this order, at their defaults. The granular node
// fills it from its lanes (`from_lanes`); `sanitize` gives every binary32
// value its default when it is not finite and then clamps it to its range:
//
//   start 0 [0, 1]          end 1 [0, 1]           position 0.5 [0, 1]
//   scan rate 0 [-4, 4]     grain rate 40 [0, 1000] timing spread 0 [0, 1]
//   size 100 ms [1, 2000]   size spread 0 [0, 1]   position spread 0 [0, 1]
//   pitch spread 0 cents [0, 2400]                 reverse chance 0 [0, 1]
//   pan 0 [-1, 1]           pan spread 0 [0, 1]    gain spread 0 dB [0, 24]
//   window width 0.5 [0.05, 1]                     window skew 0.5 [0.05, 0.95]
//
// and copies the seed and the four bytes unchanged. The lanes give the
// window shape at most 3 and the boundary mode 0, 1 or 2 (every larger byte
// 2); a byte beyond those the cloud reads as its last case (a window of 0,
// the ping-pong read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core {

// The window shapes and the boundary modes, as the record's bytes hold them.
inline constexpr std::uint8_t grain_hann = 0;
inline constexpr std::uint8_t grain_triangle = 1;
inline constexpr std::uint8_t grain_gaussian = 2;
inline constexpr std::uint8_t grain_tukey = 3;
inline constexpr std::uint8_t grain_clamp = 0;     // the read stays within the region
inline constexpr std::uint8_t grain_wrap = 1;      // the read wraps around the region
inline constexpr std::uint8_t grain_ping_pong = 2; // the read turns at the region's ends

struct GrainControls {
    float start = 0.0f;         // source region start, fraction of the sample
    float end = 1.0f;           // source region end, fraction of the sample
    float position = 0.5f;      // scan position, fraction of the region
    float scan_rate = 0.0f;     // scan cycles per second
    float grain_rate = 40.0f;   // grains per second
    float timing_spread = 0.0f; // fraction of the interval between births
    float size_ms = 100.0f;     // grain duration in milliseconds
    float size_spread = 0.0f;
    float position_spread = 0.0f;
    float pitch_spread = 0.0f; // cents
    float reverse_chance = 0.0f;
    float pan = 0.0f;
    float pan_spread = 0.0f;
    float gain_spread = 0.0f; // decibels
    float window_width = 0.5f;
    float window_skew = 0.5f;
    std::uint32_t seed = 0;
    std::uint8_t window_shape = grain_hann;
    std::uint8_t boundary_mode = grain_clamp;
    bool retrigger = false;
    bool freeze = false;

    // The lanes a granular node has at least: its controls, and its inputs
    // with the freeze input (10) and the amplitude input (11).
    static constexpr std::size_t control_count = 27;
    static constexpr std::size_t input_count = 12;

    // The record of one frame of a granular node. Controls: 5 position, 6
    // start, 7 end, 8 grain rate, 9 size, 10 position spread, 11 pitch
    // spread, 12 pan, 13 pan spread, 14 gain spread, 15 size spread, 16
    // timing spread, 17 reverse chance, 18 window shape, 19 window width,
    // 20 window skew, 21 scan rate, 22 retrigger, 23 freeze, 24 boundary
    // mode, 25 seed, 26 position modulation amount. Inputs: 4 position
    // modulation, 5 added to the grain rate, 6 to the size, 9 to the pan,
    // 10 freeze, read only while control 23 is low. Fewer lanes than the
    // counts above are a program fault.
    [[nodiscard]] static GrainControls from_lanes(std::span<const float> inputs,
                                                  std::span<const float> controls) noexcept;

    // The seed of a control value: above 4294967040 (the largest binary32
    // below 2^32) 4294967295, negative or NaN 0, else truncated.
    [[nodiscard]] static std::uint32_t seed_of(float control) noexcept;
    // A byte control: clamped to 0 ..= 255 and truncated, NaN 0.
    [[nodiscard]] static std::uint8_t byte_of(float control) noexcept;

    [[nodiscard]] static GrainControls sanitize(const GrainControls& raw) noexcept;

    // Field by field, binary32 values by value: a NaN never equals itself.
    friend constexpr bool operator==(const GrainControls&, const GrainControls&) = default;
};

} // namespace synth_core
