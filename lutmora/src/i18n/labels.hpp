// The translated labels of the musical enumerations and of shapes.
#pragma once

#include "i18n/translate.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>

#include <fret_core/material/search/realization.hpp>

#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lutmora::i18n {

// "Major", "Natural minor", "Dorian", "Mixolydian" in English.
[[nodiscard]] std::string_view mode_label(Language language, harmony_core::Mode mode) noexcept;

// "Triads", "Sevenths", "Extensions", "Suspensions", "Altered colors".
[[nodiscard]] std::string_view chord_family_label(Language language,
                                                  harmony_core::QualityFamily family) noexcept;

// "Easy", "Medium", "Hard".
[[nodiscard]] std::string_view difficulty_label(Language language,
                                                fret_core::Difficulty difficulty) noexcept;

// The label of a chord-quality suffix. The major triad (the empty suffix) is
// "Major" in English and its translation elsewhere. In English any other
// suffix stands for itself. In Simplified Chinese the four other triads are
// named in words; any other suffix of the quality catalog reads as the
// suffix, " · " and its family's label ("m7 · " and the Chinese of
// "Sevenths"); a suffix outside the catalog stands for itself.
[[nodiscard]] std::string chord_quality_label(Language language, std::string_view suffix);

// `name` when there is one, else the translation of "Custom shape" (English
// "Notes"). The result views `name` or catalog text, so a temporary string
// cannot be passed.
[[nodiscard]] std::string_view shape_name_or_default(Language language,
                                                     std::optional<std::string_view> name) noexcept;
[[nodiscard]] inline std::string_view shape_name_or_default(Language language,
                                                            std::nullopt_t) noexcept {
    return shape_name_or_default(language, std::optional<std::string_view>());
}
std::string_view shape_name_or_default(Language language, std::string&& name) = delete;
std::string_view shape_name_or_default(Language language,
                                       std::optional<std::string>&& name) = delete;

// The label of a shape in `document` (its tuning and capo name the notes):
// without positions its chord symbol, or the default shape name without
// one; with every string muted the translation of "Rest"; otherwise the
// shape's note summary, its chord with the sounding bass, or its note names.
[[nodiscard]] std::string shape_label(Language language, const lutmora_engine::Document& document,
                                      const lutmora_engine::Shape& shape);

} // namespace lutmora::i18n
