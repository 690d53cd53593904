// Finishing of a bounded voicing search: familiar-shape and personal-library
// bonuses, the root-bass preference, the playability ranking, and the
// message for an empty result.
#pragma once

#include <fret_core/material/search/candidate.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace fret_core::explanation {

// Score changes (lower is better) for a fingering equal to the chord's
// familiar shape, and for one equal to a personal library shape.
inline constexpr float familiar_shape_bonus = -8.0f;
inline constexpr float library_shape_bonus = -4.0f;

// The only tuning in which the familiar shapes apply (without capo or custom
// tuning).
inline constexpr std::string_view familiar_tuning_name = "E Standard";

// What the finishing reads of the project, of the shape being voiced and of
// its voicing intent.
struct SearchSubject {
    // The document's instrument.
    std::string_view tuning_name;
    bool has_custom_tuning = false;
    std::uint8_t capo = 0;
    // Open-string pitches with the capo added, for the bass of a fingering.
    OpenPitches sounding_open{};
    // The frets of the personal shapes saved on this instrument.
    std::vector<StringStates> library_frets;
    // Whether the voicing intent equals the default intent.
    bool default_intent = true;
    // The shape's chord symbol as typed, if any.
    std::optional<std::string_view> chord_symbol;
    // The root of the parsed chord, when the symbol parsed.
    std::optional<harmony_core::PitchClass> chord_root;
    // The bass asked for by the intent or a slash chord; 12 for none.
    std::uint8_t requested_bass = harmony_core::no_pitch_class;
    // Whether a fingering keeps the tied strings of the step it will be
    // placed into; when empty, every fingering does.
    std::function<bool(const StringStates&)> keeps_step_context;
};

enum class FinishingError : std::uint8_t {
    NoFingering,
};

// "The bounded search found no fingering under these held strings, voices,
// omissions and hand limits. Other fingerings may exist".
[[nodiscard]] std::string_view message(FinishingError error) noexcept;

// The finished list, in this order: the familiar-shape bonus (only with the
// default intent, no custom tuning, the tuning named exactly "E Standard",
// capo 0 and a chord symbol that `familiar_shapes::find` knows), then once the
// library bonus however many library shapes match; with a preferred bass (the
// chord's root, when no bass was requested and the intent is the default
// one) the patterns of the fingerings that sound it and keep the step
// context; `playability::rank_candidates`; with a preferred bass, the
// bass-first order. An empty result fails with `NoFingering`. Scores that are
// NaN are ranked, not refused.
[[nodiscard]] std::expected<std::vector<MaterialCandidate>, FinishingError>
explain_search(const SearchSubject& subject, std::vector<MaterialCandidate> candidates);

} // namespace fret_core::explanation
