// The document's instrument as pitches: its open strings, what six positions
// sound on it, the roles of its open strings in the key and the draft's
// chord, and the name of a shape under it.
#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/contains.hpp"
#include "domain/document/parsed_chord.hpp"
#include "domain/document/sounding.hpp"

#include <base_core/invariant.hpp>

#include <harmony_core/tonal/diatonic.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine {

using harmony_core::PitchClass;

// The strings without the capo. Requires a tuning that resolves, as `validate` ensures; an unknown
// name without custom pitches breaks the invariant.
OpenPitches Document::open_string_pitches() const {
    const auto resolved = tuning::open_pitches(tuning, custom_tuning);
    LUTMORA_INVARIANT(resolved.has_value(), "validated named tuning");
    return *resolved;
}

// Fret numbers are added to these pitches, so positions count from the capo.
OpenPitches Document::sounding_open_pitches() const {
    return tuning::with_capo(open_string_pitches(), capo);
}

OpenPitchClasses Document::open_pitch_classes() const {
    const OpenPitches open = open_string_pitches();
    OpenPitchClasses classes{};
    for (std::size_t s = 0; s < string_count; ++s) {
        // The sum is an int and goes straight to the pitch class: an open 64 with capo 3 gives 67,
        // the class of G.
        classes[s] = harmony_core::pitch_class_of(open[s] + capo);
    }
    return classes;
}

SoundingPitches Document::sounding_pitches(const Frets& frets) const {
    return detail::sounding_over(sounding_open_pitches(), frets);
}

// Takes the open pitches and the parsed chord from the caller, so that one computation serves all
// six strings. `open_sounding` must hold a pitch for this string.
OpenStringRole
Document::open_string_role(std::size_t string, const SoundingPitches& open_sounding,
                           const std::optional<harmony_core::Chord>& draft_chord) const {
    LUTMORA_INVARIANT(string < string_count, "string index within the six strings");
    LUTMORA_INVARIANT(open_sounding[string].has_value(), "open strings have pitches");
    const std::uint8_t sounding = *open_sounding[string];
    const PitchClass pc = harmony_core::pitch_class_of(sounding);

    OpenStringRole role;
    role.pitch = sounding;
    role.pitch_class = pc;
    role.in_key = detail::contains(harmony_core::diatonic::key_pitch_classes(key), pc);
    // Without a chord, `chord_tone` keeps its default, so "no chord to compare with" stays apart
    // from "not a chord tone".
    if (draft_chord) {
        role.chord_tone = detail::contains(draft_chord->pitch_classes(), pc)
                              ? ChordToneRole::ChordTone
                              : ChordToneRole::NotChordTone;
    }
    return role;
}

std::array<OpenStringRole, string_count> Document::open_string_roles() const {
    Frets open_strings{};
    open_strings.fill(StringFret::open());
    // Goes through the same path as any other shape, so the capo is already included in these
    // pitches.
    const SoundingPitches open_sounding = sounding_pitches(open_strings);

    // Parsed once ahead of the loop. A symbol that does not parse gives no chord, and the roles
    // then say nothing about chord tones.
    const std::optional<harmony_core::Chord> chord = detail::parsed_chord(draft.chord);
    std::array<OpenStringRole, string_count> roles{};
    for (std::size_t s = 0; s < string_count; ++s) {
        roles[s] = open_string_role(s, open_sounding, chord);
    }
    return roles;
}

// The hint is the draft's symbol even when `frets` belong to another shape, so the result can
// depend on the draft as well as on the positions.
std::optional<std::string> Document::shape_chord_name(const Frets& frets) const {
    std::optional<std::string_view> hint;
    if (draft.chord) {
        // A view into the draft's own string, used only during the call below.
        hint = *draft.chord;
    }
    return pitch::shape_chord_name(sounding_open_pitches(), hint, frets);
}

} // namespace lutmora_engine
