// Labels of modes, chord families and qualities, difficulty and shapes.
#include "i18n/labels.hpp"

#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>

#include <base_core/message_table.hpp>

#include <algorithm>
#include <array>

namespace lutmora::i18n {
namespace {

using harmony_core::Mode;
using harmony_core::QualityFamily;

// Each row pairs a mode with a catalog key, not with display text, so even English needs a catalog
// row: tr returns an unknown text unchanged, and the label would then read "mode.major".
constexpr std::array<base_core::MessageRow<Mode>, 4> mode_keys{{
    {Mode::Major, "mode.major"},
    {Mode::NaturalMinor, "mode.natural_minor"},
    {Mode::Dorian, "mode.dorian"},
    {Mode::Mixolydian, "mode.mixolydian"},
}};
// A row moved out of the enum's declaration order stops the build here instead of giving a wrong
// label at run time.
static_assert(base_core::rows_in_order(mode_keys), "one row per mode, in declaration order");

// Unlike the mode keys, these keys are the English labels themselves, so a family without a
// catalog row still reads as plain English.
constexpr std::array<base_core::MessageRow<QualityFamily>, 5> family_keys{{
    {QualityFamily::Triads, "Triads"},
    {QualityFamily::Sevenths, "Sevenths"},
    {QualityFamily::Extensions, "Extensions"},
    {QualityFamily::Suspensions, "Suspensions"},
    {QualityFamily::AlteredColors, "Altered colors"},
}};
static_assert(base_core::rows_in_order(family_keys), "one row per family, in declaration order");

// The triads that Chinese names in words rather than by their suffix.
struct NamedTriad {
    // Compared with the whole suffix, so "m" names the minor triad while "m7" matches no row and
    // goes on to the quality catalog.
    std::string_view suffix;
    std::string_view key;
};
constexpr std::array<NamedTriad, 4> named_triads{{
    {"m", "quality.minor"},
    {"5", "quality.power"},
    {"dim", "quality.diminished"},
    {"aug", "quality.augmented"},
}};

} // namespace

std::string_view mode_label(Language language, Mode mode) noexcept {
    return tr(language, base_core::sentence_of(mode, mode_keys));
}

std::string_view chord_family_label(Language language, QualityFamily family) noexcept {
    return tr(language, base_core::sentence_of(family, family_keys));
}

std::string_view difficulty_label(Language language, fret_core::Difficulty difficulty) noexcept {
    return tr(language, fret_core::display_name(difficulty));
}

// Tries the cases from special to general: the empty suffix, a language other than Chinese, the
// named triads, the quality catalog, then the suffix itself. Returns an owned string because some
// results are joined from parts.
std::string chord_quality_label(Language language, std::string_view suffix) {
    if (suffix.empty()) {
        return std::string(tr(language, "quality.major"));
    }
    // Comes after the major-triad test, so the empty suffix gets a word in English too, while
    // "dim" stays "dim".
    if (language != Language::zh_cn) {
        return std::string(suffix);
    }
    // Runs before the catalog search, so a named triad reads as its word alone, without suffix and
    // family.
    for (const NamedTriad& triad : named_triads) {
        if (triad.suffix == suffix) {
            return std::string(tr(language, triad.key));
        }
    }
    const auto& catalog = harmony_core::chord_quality_catalog;
    const auto quality = std::ranges::find(catalog, suffix, &harmony_core::ChordQuality::suffix);
    // The iterator may be dereferenced for its family only past this test.
    if (quality == catalog.end()) {
        return std::string(suffix);
    }
    return std::string(suffix) + " \u00b7 " +
           std::string(chord_family_label(language, quality->family));
}

std::string_view shape_name_or_default(Language language,
                                       std::optional<std::string_view> name) noexcept {
    // Only a missing name takes the default; a name that is present but empty is returned as it
    // is.
    return name ? *name : tr(language, "Custom shape");
}

std::string shape_label(Language language, const lutmora_engine::Document& document,
                        const lutmora_engine::Shape& shape) {
    // Handled first because both steps below dereference the positions. The chord symbol is copied
    // without translation.
    if (!shape.frets) {
        return shape.chord ? *shape.chord
                           : std::string(shape_name_or_default(language, std::nullopt));
    }
    const bool all_muted = std::ranges::all_of(*shape.frets, &lutmora_engine::StringFret::is_mute);
    // Decided before the chord is looked at, so a shape with every string muted reads as a rest
    // even when it carries a chord symbol.
    if (all_muted) {
        return std::string(tr(language, "Rest"));
    }
    return lutmora_engine::pitch::shape_note_summary(document, shape.chord.value_or(std::string()),
                                                     *shape.frets);
}

} // namespace lutmora::i18n
