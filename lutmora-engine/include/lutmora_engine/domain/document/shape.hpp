// A shape: an optional chord symbol, the six string positions once realized,
// and an optional hand the user authored.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <fret_core/authored/hand.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine {

using fret_core::AuthoredBarre;
using fret_core::AuthoredFingering;
using fret_core::Finger;

struct Document;

struct Shape {
    std::optional<std::string> chord;                    // a chord symbol
    std::optional<Frets> frets;                          // absent until a search realizes the shape
    std::optional<AuthoredFingering> authored_fingering; // only together with frets

    friend bool operator==(const Shape&, const Shape&) = default;

    // Stores `new_frets`; when they differ from the current ones (exactly one
    // of the two absent, or any string differing in kind or fret number) the
    // authored fingering is dropped first.
    void set_frets(std::optional<Frets> new_frets);

    // "Rest" when the shape has frets and all six strings are muted;
    // otherwise its chord symbol when it has one; otherwise "Notes".
    [[nodiscard]] std::string label() const;

    // Checks this shape against `intent` under the instrument of `document`
    // (its capo and open strings), first failure in order: the intent's own
    // check with 24 − capo as the highest fret; the authored hand against the
    // frets; the chord symbol; a shape with neither symbol, frets nor
    // material; frets outside 1..24 − capo; pins not preserved; notes outside
    // the allowed set, required notes missing; the bass and melody targets.
    // A shape without frets but with a symbol is accepted (a search will
    // realize it). The document's instrument must already be valid.
    [[nodiscard]] std::expected<void, ValidationError>
    validate_with_intent(const Document& document, const VoicingIntent& intent) const;

    // The distinct pitch classes the sounding strings of `frets` give over
    // `open_pitch_classes` (capo included), in order of first appearance from
    // the lowest string; at most six.
    [[nodiscard]] static std::vector<harmony_core::PitchClass>
    pitch_classes(const OpenPitchClasses& open_pitch_classes, const Frets& frets);

    // The pitch class of the lowest sounding pitch (not of the lowest
    // sounding string) under the document's instrument; none when nothing
    // sounds (stored as 12 where a byte holds it).
    [[nodiscard]] static std::optional<harmony_core::PitchClass>
    bass_pitch_class(const Document& document, const Frets& frets);
};

} // namespace lutmora_engine
