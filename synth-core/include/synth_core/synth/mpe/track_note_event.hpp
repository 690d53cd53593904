// A note event addressed to one track: identified notes, plain notes, pedal.
#pragma once

#include <synth_core/synth/mpe/expression_values.hpp>

#include <array>
#include <cstdint>

namespace synth_core {

// The kinds of a track note event. Kinds 0 to 6 are identified-note events
// for an instrument's identified_event; 7 to 11 are plain note and pedal
// events.
enum class TrackNoteKind : std::uint8_t {
    IdentifiedNoteOn = 0,
    IdentifiedNoteOff = 1,
    NoteExpression = 2,
    IdentifiedNoteOnWithRecord = 3,
    NoteExpressionRecord = 4,
    IdentifiedNoteOffWithBytes = 5,
    IdentifiedByte = 6,
    NoteOn = 7,
    NoteOff = 8,
    Sustain = 9,
    ReleaseAll = 10,
    SilenceAll = 11,
};

// A kind byte and the payload fields of every kind; each kind reads only its
// own fields (the rest stay at their defaults):
//   0 identified note-on: expression, note_id, word, velocity, key
//   1 identified note-off: note_id
//   2 per-note expression: note_id, expression
//   3 identified note-on with a second record: the kind-0 fields, record
//   4 second per-note expression form: note_id, record
//   5 identified note-off with two bytes: bytes, note_id
//   6 one-byte identified event: value
//   7 note-on: cents, velocity, key
//   8 note-off: key
//   9 sustain pedal: value (1 down, 0 up)
//   10 release all, 11 silence all: nothing
// The kind stays a byte because events arrive from outside: a byte that
// names no kind is ignored by every receiver.
struct TrackNoteEvent {
    std::uint8_t kind = 0;
    ExpressionValues expression{};
    std::uint64_t note_id = 0;
    std::uint32_t word = 0;
    float velocity = 0.0f;
    float cents = 0.0f;
    std::uint8_t key = 0;
    std::uint8_t value = 0;
    std::array<std::uint8_t, 2> bytes{};
    std::array<std::uint8_t, 16> record{};

    [[nodiscard]] constexpr bool is(TrackNoteKind other) const noexcept {
        return kind == static_cast<std::uint8_t>(other);
    }
    // Kinds 0 to 6.
    [[nodiscard]] constexpr bool is_identified() const noexcept {
        return kind <= static_cast<std::uint8_t>(TrackNoteKind::IdentifiedByte);
    }
    // Kinds 0 and 3: the identified events that start a note.
    [[nodiscard]] constexpr bool is_identified_start() const noexcept {
        return is(TrackNoteKind::IdentifiedNoteOn) || is(TrackNoteKind::IdentifiedNoteOnWithRecord);
    }

    [[nodiscard]] static constexpr TrackNoteEvent note_on(std::uint8_t key, float cents,
                                                          float velocity) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteOn);
        event.key = key;
        event.cents = cents;
        event.velocity = velocity;
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent note_off(std::uint8_t key) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteOff);
        event.key = key;
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent sustain(bool down) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::Sustain);
        event.value = down ? 1 : 0;
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent release_all() noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::ReleaseAll);
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent silence_all() noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::SilenceAll);
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent
    identified_note_on(std::uint64_t note_id, std::uint8_t key, float velocity,
                       const ExpressionValues& expression) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOn);
        event.note_id = note_id;
        event.key = key;
        event.velocity = velocity;
        event.expression = expression;
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent
    note_expression(std::uint64_t note_id, const ExpressionValues& expression) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteExpression);
        event.note_id = note_id;
        event.expression = expression;
        return event;
    }
    [[nodiscard]] static constexpr TrackNoteEvent
    identified_note_off(std::uint64_t note_id) noexcept {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOff);
        event.note_id = note_id;
        return event;
    }

    friend bool operator==(const TrackNoteEvent&, const TrackNoteEvent&) = default;
};

} // namespace synth_core
