// Rendering a synthesis engine offline: timed note events at absolute
// frames, blocks of 256 frames until the engine falls silent.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>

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

// Builds an engine from `description` at `sample_rate` and renders blocks
// of 256 frames, each event at its frame (`events` sorted by frame), until
// the last event has passed and the engine reports silence, then
// `tail_seconds` more; at most `longest_seconds` in all. A refusal of the
// engine comes back as its sentence.
[[nodiscard]] std::expected<StereoRender, std::string>
render_until_silent(synth_core::EngineDescription description, std::uint32_t sample_rate,
                    const std::vector<ScheduledEvent>& events, double longest_seconds,
                    double tail_seconds);

} // namespace render_string
