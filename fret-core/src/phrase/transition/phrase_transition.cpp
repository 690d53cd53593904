// The record of one move, with its alignment entries and shared notes.
#include <fret_core/phrase/transition/phrase_transition.hpp>

#include <algorithm>

namespace fret_core::phrase {
namespace {

// A's voice pitches that some voice of B also sounds, in A's order; equal
// pitches of A are adjacent (voices are sorted by pitch), so skipping a pitch
// equal to the one just added keeps each shared pitch once.
std::vector<std::uint8_t> shared_pitches(const VoiceList& a, const VoiceList& b) {
    std::vector<std::uint8_t> shared;
    const std::span<const Voice> to = b.view();
    for (const Voice& voice : a.view()) {
        const bool in_b =
            std::ranges::any_of(to, [&](const Voice& v) { return v.pitch == voice.pitch; });
        if (in_b && (shared.empty() || shared.back() != voice.pitch)) {
            shared.push_back(voice.pitch);
        }
    }
    return shared;
}

} // namespace

PhraseTransition PhraseTransition::build(const CandidateProfile& a, const CandidateProfile& b,
                                         const Weights& weights) {
    const transition::Measurement measured = transition::measure_move(a, b, weights);
    const AlignmentCell& alignment = measured.alignment.result();
    const TransitionMetrics& metrics = measured.metrics;

    PhraseTransition record;
    record.alignment = matching::entries(measured.alignment, a.voices.view(), b.voices.view());
    for (std::uint64_t index = 0; index < string_count; ++index) {
        if (measured.held[index]) {
            record.held_string_positions.push_back(index);
        }
    }
    record.shared_absolute_midi = shared_pitches(a.voices, b.voices);
    record.bass_present = metrics.bass_present;
    record.bass_motion = metrics.bass_motion;
    record.top_present = metrics.top_present;
    record.top_motion = metrics.top_motion;
    record.hand_present = metrics.hand_present;
    record.hand_motion = metrics.hand_motion;
    record.voice_motion_semitones = alignment.semitones;
    record.pressed_fret_movement = metrics.pressed_fret_movement;
    record.entered_voices = alignment.entered;
    record.departed_voices = alignment.departed;
    record.kept_presses = metrics.kept_presses;
    record.released_presses = metrics.released_presses;
    record.new_presses = metrics.new_presses;
    record.changed_strings = metrics.changed_strings;
    record.terms = measured.terms;
    return record;
}

} // namespace fret_core::phrase
