// A track's fixed list of notes: what the playback sequencer plays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace synth_core {

// One note on the playback timeline.
struct SceneNote {
    std::uint64_t start = 0;    // absolute playback frame
    std::uint64_t duration = 0; // frames
    float cents = 0.0f;         // detune
    float velocity = 0.0f;      // 0 to 1
    std::uint8_t key = 0;       // MIDI key

    friend bool operator==(const SceneNote&, const SceneNote&) = default;
};

// The limits a note is sanitized to.
inline constexpr std::uint8_t highest_scene_key = 127;
inline constexpr float most_scene_detune_cents = 1200.0f;

// The notes sorted by start, each sanitized, and the frame at which the
// last one ends. Moving a sequence never allocates.
class NoteSequence {
public:
    // No notes; end 0.
    NoteSequence() = default;

    // Takes `notes`, sanitizes each (a key above 127 becomes 127; a
    // non-finite velocity 0, then clamped to 0 ..= 1; a non-finite detune 0,
    // then clamped to ±1200 cents; a duration of 0 becomes 1), sorts them
    // by start keeping the given order of equal starts, and computes the
    // end: the latest start + duration, saturating; 0 without notes.
    explicit NoteSequence(std::vector<SceneNote> notes) noexcept;

    [[nodiscard]] std::span<const SceneNote> notes() const noexcept { return notes_; }
    [[nodiscard]] std::uint64_t end() const noexcept { return end_; }
    [[nodiscard]] bool empty() const noexcept { return notes_.empty(); }

    friend bool operator==(const NoteSequence&, const NoteSequence&) = default;

private:
    std::vector<SceneNote> notes_;
    std::uint64_t end_ = 0;
};

} // namespace synth_core
