// The authored hand's texts.
#include "views/authoring/hand_texts.hpp"

#include "i18n/translate.hpp"

#include <string>

namespace lutmora::views {
namespace {

using fret_core::AuthoredHandError;
using fret_core::AuthoredHandErrorKind;
using lutmora_engine::Finger;

// Takes the widest unsigned type so that container sizes and byte-sized frets go through one
// function; a byte prints as digits, so 7 gives "7" and not a control character.
std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// A barre position of the error as people count it.
std::string barre_number(std::uint64_t position) {
    // The index stored in the error counts from 0, so 0 prints as "1". The sum is done in 64 bits
    // and cannot wrap at the width of a smaller index type.
    return number(position + 1);
}

} // namespace

// Every branch returns a view of a string literal, so the result stays valid for the whole run and
// callers may keep it.
std::string_view finger_glyph(Finger finger) noexcept {
    switch (finger) {
    case Finger::unknown:
        return "?";
    case Finger::thumb:
        return "T";
    case Finger::index:
        return "1";
    case Finger::middle:
        return "2";
    case Finger::ring:
        return "3";
    case Finger::little:
        return "4";
    }
    // Reached when the value matches none of the enumerators; it reads like an unknown finger. The
    // switch has no default, which lets a compiler warn when an enumerator is added.
    return "?";
}

// Handles the one label that needs translating and leaves the rest to finger_glyph, so the glyphs
// are defined in one place.
std::string_view finger_name(quira_kit::Language language, Finger finger) {
    if (finger == Finger::unknown) {
        return i18n::tr(language, "Unknown");
    }
    return finger_glyph(finger);
}

std::string describe_authored_hand(quira_kit::Language language,
                                   const std::optional<lutmora_engine::AuthoredFingering>& hand) {
    if (!hand) {
        return std::string(i18n::tr(language, "Automatic finger suggestions"));
    }
    std::string fingers;
    for (const Finger finger : hand->fingers) {
        // Glyphs are never empty, so `fingers` is empty just before the first one and no leading
        // space appears. Unknown, ring, middle, unknown, index, unknown gives "? 3 2 ? 1 ?".
        if (!fingers.empty()) {
            fingers += ' ';
        }
        fingers += finger_glyph(finger);
    }
    const std::string barres = number(hand->barres.size());
    return i18n::tr_format(language, "Authored hand S6–S1: {fingers} · {barres} barres",
                           {{"fingers", fingers}, {"barres", barres}});
}

// Starts from the one-line summary, so both texts agree on the first line; without a hand that
// line is the whole result.
std::string
describe_authored_hand_with_barres(quira_kit::Language language,
                                   const std::optional<lutmora_engine::AuthoredFingering>& hand) {
    std::string text = describe_authored_hand(language, hand);
    if (!hand) {
        return text;
    }
    // Barres are listed in stored order and numbered from 1, the same counting as in
    // authored_hand_error_text, so an error about "Barre 2" can be matched to a line here. Fret
    // and string numbers are printed as stored: index finger, fret 1, strings 6 to 1 gives "finger
    // 1, fret 1, strings 6–1".
    for (std::size_t i = 0; i < hand->barres.size(); ++i) {
        const lutmora_engine::AuthoredBarre& barre = hand->barres[i];
        const std::string position = number(i + 1);
        const std::string fret = number(barre.fret);
        const std::string from = number(barre.from_string);
        const std::string to = number(barre.to_string);
        // The break goes in front of each barre line, so the text never ends in an empty line.
        text += '\n';
        text += i18n::tr_format(language,
                                "Barre {number}: finger {finger}, fret {fret}, strings {from}–{to}",
                                {{"number", position},
                                 {"finger", finger_name(language, barre.finger)},
                                 {"fret", fret},
                                 {"from", from},
                                 {"to", to}});
    }
    return text;
}

std::string authored_hand_error_text(quira_kit::Language language, const AuthoredHandError& error,
                                     std::uint8_t last) {
    // Unlike barre positions, the string number is printed without adding 1. It is built before
    // the switch because several cases share it; the others ignore it.
    const std::string string = number(error.string);
    switch (error.kind) {
    case AuthoredHandErrorKind::InvalidShapeFret:
        return i18n::tr_format(language,
                               "String {string}: fret {fret} lies outside the current neck.",
                               {{"string", string}, {"fret", number(error.fret)}});
    case AuthoredHandErrorKind::FingerOnOpenString:
        return i18n::tr_format(language, "String {string} is open: release its finger annotation.",
                               {{"string", string}});
    // The limit comes from the shared constant, so the sentence follows when that constant
    // changes.
    case AuthoredHandErrorKind::TooManyBarres:
        return i18n::tr_format(language, "At most {limit} barre annotations can be stored.",
                               {{"limit", number(fret_core::max_authored_barres)}});
    case AuthoredHandErrorKind::InvalidNeckRange:
        return std::string(i18n::tr(language, "The playable fret range is invalid."));
    case AuthoredHandErrorKind::InvalidBarreRange:
        return i18n::tr_format(language,
                               "Barre {number} must span at least two strings, from a higher "
                               "string number to a lower one.",
                               {{"number", barre_number(error.barre)}});
    case AuthoredHandErrorKind::InvalidBarreFret:
        return i18n::tr_format(language, "Barre {number}: choose a fret from 1 through {last}.",
                               {{"number", barre_number(error.barre)}, {"last", number(last)}});
    case AuthoredHandErrorKind::DuplicateBarre:
        return i18n::tr_format(language, "Barre {number} duplicates the same contact.",
                               {{"number", barre_number(error.second)}});
    case AuthoredHandErrorKind::BarreOverOpen:
        return i18n::tr_format(
            language, "Barre {number} crosses open string {string}. Shorten or remove the barre.",
            {{"number", barre_number(error.barre)}, {"string", string}});
    case AuthoredHandErrorKind::BarreAboveSoundingFret:
        return i18n::tr_format(language,
                               "Barre {number} lies above the sounding stop on string {string}.",
                               {{"number", barre_number(error.barre)}, {"string", string}});
    case AuthoredHandErrorKind::InconsistentShift:
        return i18n::tr_format(language,
                               "String {string} did not follow the reviewed same-string movement.",
                               {{"string", string}});
    }
    // Reached for a kind outside the enumerators; it falls back to the sentence of
    // InvalidNeckRange so that the caller still has text to show.
    return std::string(i18n::tr(language, "The playable fret range is invalid."));
}

} // namespace lutmora::views
