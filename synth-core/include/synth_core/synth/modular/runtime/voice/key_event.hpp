// The records that change one modular voice between renders: a key event
// (a plain note, or a mono voice moving to another held key), an
// identified note's start, and the flags a mono voice's note logic passes
// with a key event. The voice pool and the mono voice build them; the
// voice reads them (modular_voice.hpp).
#pragma once

#include <synth_core/synth/modular/nodes/controls/performance_signals.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace synth_core::modular {

// A note's optional per-note expression, handed on to the lanes.
using NoteExpression = std::optional<PerformanceSignals::Lanes>;

struct KeyEvent {
    NoteExpression expression{};
    float cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t key = 0;
};

// An identified note's start: the voice does not read the id (the pool
// matches notes by it).
struct IdentifiedEvent {
    PerformanceSignals::Lanes expression{};
    std::uint64_t id = 0;
    float cents = 0.0f;
    float velocity = 0.0f;
    std::uint8_t key = 0;
};

// An identified start's expression, and a 16-byte record of an identified
// event read as four binary32 values in the machine's byte order.
[[nodiscard]] inline PerformanceSignals::Lanes lanes_of(const ExpressionValues& values) noexcept {
    return {values.pitch, values.pressure, values.modulation, values.timbre};
}
[[nodiscard]] inline PerformanceSignals::Lanes
lanes_of(const std::array<std::uint8_t, 16>& record) noexcept {
    return std::bit_cast<PerformanceSignals::Lanes>(record);
}

// The start a kind 0 or 3 event makes: its 32-bit field is the note's
// pitch offset in binary32 cents.
[[nodiscard]] inline IdentifiedEvent identified_event_of(const TrackNoteEvent& event) noexcept {
    return IdentifiedEvent{lanes_of(event.expression), event.note_id,
                           std::bit_cast<float>(event.word), event.velocity, event.key};
}

// The flag word of `ModularVoice::apply_key_event`.
namespace key_event_flags {
// The note keeps sounding: only pitch, velocity, serial and lanes move.
inline constexpr std::uint32_t legato_retarget = 1u << 0;
// The new note overlaps the previous one (the glide and the wide pitch
// delivery read it).
inline constexpr std::uint32_t overlapping = 1u << 8;
// With a legato retarget: the note keeps its first velocity.
inline constexpr std::uint32_t keep_velocity = 1u << 16;
} // namespace key_event_flags

} // namespace synth_core::modular
