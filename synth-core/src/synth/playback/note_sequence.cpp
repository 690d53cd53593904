// Sanitizing, ordering and measuring a note sequence.
#include <synth_core/synth/playback/note_sequence.hpp>

#include <base_core/saturating.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace synth_core {
namespace {

// Brings notes into range, sorts them by start and records where the last one ends. Non-finite
// values become 0 before clamping, since a clamp would let NaN through.
float finite_or_zero(float value) noexcept {
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

NoteSequence::NoteSequence(std::vector<SceneNote> notes) noexcept : notes_(std::move(notes)) {
    for (SceneNote& note : notes_) {
        note.key = std::min(note.key, highest_scene_key);
        note.velocity = std::clamp(finite_or_zero(note.velocity), 0.0f, 1.0f);
        note.cents = std::clamp(finite_or_zero(note.cents), -most_scene_detune_cents,
                                most_scene_detune_cents);
        // A duration of 0 becomes 1, so a note ends after it starts.
        note.duration = std::max<std::uint64_t>(note.duration, 1);
    }
    // Stable, so notes with the same start keep their given order.
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const SceneNote& a, const SceneNote& b) { return a.start < b.start; });
    for (const SceneNote& note : notes_) {
        end_ = std::max(end_, base_core::saturating_add(note.start, note.duration));
    }
}

} // namespace synth_core
