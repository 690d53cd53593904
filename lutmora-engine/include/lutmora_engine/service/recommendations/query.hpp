// What the harmony panel asks of the recommendation catalog: a page, the root
// and family filters, the colour scope and whether the targets replace the
// selected step.
#pragma once

#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/catalog/palette.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <optional>

namespace lutmora_engine::recommendations {

// The byte values that stand for "no filter": any root byte from 12 up and
// any family byte from 5 up.
inline constexpr std::uint8_t all_roots = harmony_core::no_pitch_class;
inline constexpr std::uint8_t all_families = 5;

// Colour scopes: only diatonic harmonies; every role except the chromatic
// colours; every role (this and any larger value).
inline constexpr std::uint8_t scope_diatonic = 0;
inline constexpr std::uint8_t scope_functional = 1;
inline constexpr std::uint8_t scope_all = 2;

// One value per request. A default-constructed query asks for the first page
// of every root and family, diatonic harmonies only, inserted after the
// selected step (or at the end).
struct RecommendationQuery {
    std::uint64_t page = 0;             // counted from 0
    std::uint8_t root = all_roots;      // pitch class 0..11, else no filter
    std::uint8_t family = all_families; // QualityFamily 0..4, else no filter
    std::uint8_t scope = scope_diatonic;
    bool replace = false; // true: replace the selected step; false: insert

    friend bool operator==(const RecommendationQuery&, const RecommendationQuery&) = default;

    // The root filter, when the byte names a pitch class.
    [[nodiscard]] std::optional<harmony_core::PitchClass> root_filter() const noexcept {
        return harmony_core::pitch_class_from_byte(root);
    }

    // The family filter, when the byte names a family.
    [[nodiscard]] std::optional<harmony_core::QualityFamily> family_filter() const noexcept {
        if (family >= all_families) {
            return std::nullopt;
        }
        return static_cast<harmony_core::QualityFamily>(family);
    }

    // Whether the scope lets a harmony of `kind` through.
    [[nodiscard]] bool admits(harmony_core::ChordFunctionKind kind) const noexcept {
        if (scope == scope_diatonic) {
            return kind == harmony_core::ChordFunctionKind::Diatonic;
        }
        if (scope == scope_functional) {
            return kind != harmony_core::ChordFunctionKind::Chromatic;
        }
        return true;
    }
};

} // namespace lutmora_engine::recommendations
