// The check of one shape against its voicing intent under a document's
// instrument.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/contains.hpp"
#include "domain/document/sounding.hpp"

#include <fret_core/authored/validation/checks.hpp>

#include <algorithm>

namespace lutmora_engine {
namespace {

using harmony_core::PitchClass;

// Checks one shape against its voicing intent and returns the first failure. The intent's own
// check comes first, then the authored hand, the chord symbol and the frets, so later steps can
// rely on the earlier ones. Once the frets and pins pass, the pitches are computed once, and the
// note, bass and melody checks read them together with targets drawn from the chord or, without
// one, from the intent's material.
std::unexpected<ValidationError> fail(ValidationErrorKind kind) {
    return std::unexpected(ValidationError::plain(kind));
}

// The pitch classes a realized shape may and must sound, and the bass it is
// expected to stand on.
struct Targets {
    std::vector<PitchClass> allowed;
    std::vector<PitchClass> required;
    std::optional<PitchClass> bass;
};

// With a chord the two sets may differ, so some notes can be allowed without being required.
// Without one the material fills both, so each of its notes must sound.
Targets targets_of(const VoicingIntent& intent, const std::optional<harmony_core::Chord>& chord) {
    Targets targets;
    if (chord) {
        PitchSets sets = intent.pitch_sets(*chord);
        targets.allowed = std::move(sets.allowed);
        targets.required = std::move(sets.required);
    } else {
        targets.allowed = intent.material;
        targets.required = intent.material;
    }
    // The intent's bass wins over the one in the chord symbol. When neither names a bass, the
    // lowest note is not compared with anything.
    targets.bass = intent.bass ? intent.bass : (chord ? chord->bass() : std::nullopt);
    return targets;
}

// Every sounding note is allowed, held by a pin, the expected bass at the
// bottom, or the melody at the top.
bool only_requested_notes(const Frets& frets, const VoicingIntent& intent, const Targets& targets,
                          const SoundingPitches& pitches, const detail::PitchExtremes& sounding) {
    for (std::size_t s = 0; s < string_count; ++s) {
        if (!pitches[s]) {
            continue;
        }
        const std::uint8_t p = *pitches[s];
        const PitchClass pc = harmony_core::pitch_class_of(p);
        const bool allowed = detail::contains(targets.allowed, pc);
        // The caller has already compared the pins with the frets, so a pinned string that sounds
        // passes here even when its note is foreign to the chord.
        const bool pinned = intent.fixed[s] && *intent.fixed[s] == frets[s];
        // The exception covers only the lowest pitch itself. With bass class 7 and lowest pitch
        // 43, a 43 passes, but a 55, also class 7, needs another reason.
        const bool bass = p == sounding.lowest && targets.bass == pc;
        const bool melody = p == sounding.highest &&
                            (intent.top == pc || (intent.top_midi && *intent.top_midi == p));
        if (!allowed && !pinned && !bass && !melody) {
            return false;
        }
    }
    return true;
}

std::expected<void, ValidationError> check_hand(const Shape& shape, std::uint8_t highest) {
    if (!shape.authored_fingering) {
        return {};
    }
    if (!shape.frets) {
        return fail(ValidationErrorKind::HandWithoutFrets);
    }
    if (auto hand = fret_core::checks::validate_authored_hand(
            *shape.authored_fingering, to_string_state(*shape.frets), highest);
        !hand) {
        return std::unexpected(ValidationError::of(hand.error()));
    }
    return {};
}

} // namespace

std::expected<void, ValidationError>
Shape::validate_with_intent(const Document& document, const VoicingIntent& intent) const {
    // The limit depends on the capo, so the same frets and pins can pass under one capo and fail
    // under another.
    const std::uint8_t highest = highest_usable_fret(document.capo);
    if (auto own = intent.validate(highest); !own) {
        return std::unexpected(ValidationError::of(own.error()));
    }
    if (auto hand = check_hand(*this, highest); !hand) {
        return hand;
    }
    std::optional<harmony_core::Chord> parsed;
    // The symbol is parsed before the frets are looked at, so an unreadable one fails even for a
    // shape that has none.
    if (chord) {
        auto symbol = harmony_core::parse_chord_symbol(*chord);
        if (!symbol) {
            return std::unexpected(ValidationError::of(symbol.error()));
        }
        parsed = std::move(*symbol);
    }
    if (!frets) {
        // Without frets a symbol is a target for the search; without one the
        // material must be.
        if (!chord && intent.material.empty()) {
            return fail(ValidationErrorKind::ShapeWithoutTarget);
        }
        return {};
    }
    const Frets& positions = *frets;
    // A fretted position must lie in 1..highest. Fret 0 is refused because an open string is a
    // state of its own, not a fretted one.
    if (std::ranges::any_of(positions, [highest](StringFret p) {
            return p.is_fretted() && (p.fret == 0 || p.fret > highest);
        })) {
        return fail(ValidationErrorKind::UnplayableFret);
    }
    for (std::size_t s = 0; s < string_count; ++s) {
        // The whole position is compared, so a pin on a muted or open string must be met as
        // exactly as one on a fret. Strings without a pin are free.
        if (intent.fixed[s] && *intent.fixed[s] != positions[s]) {
            return fail(ValidationErrorKind::PinsNotPreserved);
        }
    }

    // The instrument is resolved once; the rest is read from its pitches.
    const OpenPitches sounding_open = document.sounding_open_pitches();
    const SoundingPitches pitches = detail::sounding_over(sounding_open, positions);
    const detail::PitchExtremes sounding = detail::extremes_of(pitches);
    const Targets targets = targets_of(intent, parsed);
    // With neither chord nor material there is no note set to compare with, and only the bass and
    // melody checks below still apply.
    if (parsed || !intent.material.empty()) {
        if (!only_requested_notes(positions, intent, targets, pitches, sounding)) {
            return fail(ValidationErrorKind::UnrequestedNote);
        }
        const auto sounded =
            Shape::pitch_classes(detail::open_classes_of(sounding_open), positions);
        if (!std::ranges::all_of(targets.required,
                                 [&](PitchClass pc) { return detail::contains(sounded, pc); })) {
            return fail(ValidationErrorKind::MissingRequiredNote);
        }
    }
    const auto class_of = [](std::optional<std::uint8_t> pitch) -> std::optional<PitchClass> {
        if (!pitch) {
            return std::nullopt;
        }
        return harmony_core::pitch_class_of(*pitch);
    };
    // When nothing sounds, the class is none and differs from any expected bass, so a silent shape
    // fails here.
    if (targets.bass && class_of(sounding.lowest) != targets.bass) {
        return fail(ValidationErrorKind::BassMismatch);
    }
    const std::optional<PitchClass> highest_class = class_of(sounding.highest);
    // `top` compares pitch classes, `top_midi` the exact pitch: with `top_midi` 64, a highest note
    // of 76 fails although both are class 4.
    if ((intent.top && highest_class != intent.top) ||
        (intent.top_midi && sounding.highest != intent.top_midi)) {
        return fail(ValidationErrorKind::MelodyMismatch);
    }
    return {};
}

} // namespace lutmora_engine
