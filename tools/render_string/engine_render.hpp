// Rendering a synthesis engine offline: timed note events at absolute
// frames, blocks of 256 frames (or as asked) until the engine falls silent.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace render_string {

struct StereoRender {
    std::vector<float> left;
    std::vector<float> right;
};

// An engine event at an absolute frame.
struct ScheduledEvent {
    std::uint64_t frame;
    synth_core::EventPayload payload;
};

inline constexpr std::size_t default_block_frames = 256;

// Builds an engine from `description` at `sample_rate` and renders blocks
// of `block_frames` frames (at least 1), each event at its frame (`events`
// sorted by frame), until the last event has passed and the engine reports
// silence at the end of a block, then `tail_seconds` more; at most
// `longest_seconds` in all, rounded up to whole blocks. A refusal of the
// engine comes back as its sentence.
[[nodiscard]] std::expected<StereoRender, std::string>
render_until_silent(synth_core::EngineDescription description, std::uint32_t sample_rate,
                    const std::vector<ScheduledEvent>& events, double longest_seconds,
                    double tail_seconds, std::size_t block_frames = default_block_frames);

} // namespace render_string
