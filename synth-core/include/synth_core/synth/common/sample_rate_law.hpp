// The sample-rate law of engines and of the instruments the factory builds.
#pragma once

namespace synth_core {

inline constexpr float default_engine_sample_rate = 48000.0f;
inline constexpr float lowest_engine_sample_rate = 8000.0f;
inline constexpr float highest_engine_sample_rate = 384000.0f;

// A non-finite rate becomes 48000; any other is clamped to 8000 ..= 384000
// and rounded to the nearest whole number, halves away from zero (44100.5
// becomes 44101, 44100.4 becomes 44100).
[[nodiscard]] float sanitize_engine_sample_rate(float rate) noexcept;

// The internal rate a node runs at may be the engine's times a quality
// factor of up to 4.
inline constexpr float highest_node_sample_rate = 1536000.0f;

// A node's rate: 48000 when not finite, else clamped to 8000 … 1536000 (not
// rounded).
[[nodiscard]] float sanitize_node_sample_rate(float rate) noexcept;

} // namespace synth_core
