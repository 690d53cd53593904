// The compiled string commands as the engine events a performance plays.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <rhythm_core/timeline/preview_error.hpp>

#include <sequencer_core/string_performance/entry/applied.hpp>

#include <expected>

namespace lutmora_engine::performance {

// An attack as a note-on of its pitch with its detune and velocity, a
// release as a note-off of its pitch, a choke as the silence-all note event,
// each on the string's track (tracks 0 to 5, lowest string first); nothing
// as the empty payload.
[[nodiscard]] synth_core::EventPayload
engine_payload(const sequencer_core::AppliedPayload& payload) noexcept;

// `timeline` with every command and payload as its engine event, frames and
// segments unchanged: looping or played once as the compiled one is.
[[nodiscard]] std::expected<EngineTimeline, rhythm_core::TimelinePreviewError>
engine_timeline(const sequencer_core::CompileTimeline& timeline);

} // namespace lutmora_engine::performance
