// The record vocabulary a mono voice speaks to a modular voice: its key
// events and identified events, and the three flag bits of a move (a
// legato retarget, an overlapping note, the first velocity kept). The mono
// note logic lives below the modular runtime and reads the records through
// this vocabulary: `MonoVoice<ModularVoice, MonoVoiceRecords>`.
#pragma once

#include <synth_core/synth/modular/runtime/voice/key_event.hpp>
#include <synth_core/synth/voice/mono/state/held/mono_voice.hpp>

#include <cstdint>

namespace synth_core::modular {

struct MonoVoiceRecords {
    using KeyEvent = modular::KeyEvent;
    using IdentifiedEvent = modular::IdentifiedEvent;

    static constexpr std::uint32_t legato_retarget = key_event_flags::legato_retarget;
    static constexpr std::uint32_t overlapping = key_event_flags::overlapping;
    static constexpr std::uint32_t keep_velocity = key_event_flags::keep_velocity;

    // An identified event's start, its per-note values (kinds 0 and 2) and
    // its second record (kinds 3 and 4) as the mono voice takes them.
    [[nodiscard]] static IdentifiedEvent identified_event(const TrackNoteEvent& event) noexcept {
        return identified_event_of(event);
    }
    [[nodiscard]] static NoteLanes expression_lanes(const TrackNoteEvent& event) noexcept {
        return lanes_of(event.expression);
    }
    [[nodiscard]] static NoteLanes record_lanes(const TrackNoteEvent& event) noexcept {
        return lanes_of(event.record);
    }
};
static_assert(MonoRecords<MonoVoiceRecords>);

} // namespace synth_core::modular
