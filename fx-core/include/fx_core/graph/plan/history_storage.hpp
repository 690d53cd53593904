// The history storage of an effect graph at a sample rate: its latency
// compensation lines and the delay lines of its nodes, held to 64 MiB.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/plan/compiled_effect_graph.hpp>

#include <cstdint>
#include <expected>
#include <span>

namespace fx_core {

inline constexpr std::uint64_t max_effect_history_bytes = 64ULL * 1024 * 1024;

// A compensation frame holds one stereo binary32 frame.
inline constexpr std::uint64_t compensation_frame_bytes = 8;

// The bytes of every compensation line of `plan`, or Layout
// CapacityOverflow when the frames exceed 2^60.
[[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
compensation_bytes(const EffectLatencyPlan& plan);

// `start` plus the history bytes of each node at `sample_rate`: an echo's
// line of max(ceil(max(capacity, 1) x max(rate, 1000) / 1000), 12) + 4
// frames of 8 bytes (Layout CapacityOverflow when that cannot be laid out),
// a chorus's 8 x ceil(60 x rate / 1000) + 64 bytes, a phaser's 32 bytes a
// stage (2 ..= 12 stages, else Layout InvalidShape), a reverb's buffers, and
// the studio kinds' lines and buffers (StudioSpec::history_bytes), and
// nothing for the kinds without a delay line. Refuses a rate that is not
// finite or outside 8000 ..= 384000 with SampleRate, and a total above
// 64 MiB with Limit.
[[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
node_history_bytes(std::span<const EffectNodeDocument> nodes, std::uint64_t start,
                   float sample_rate);

// Compiles the document, plans its latency and counts its compensation
// lines and node histories at `sample_rate`.
[[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
history_bytes(const EffectGraphDocument& document, float sample_rate);

} // namespace fx_core
