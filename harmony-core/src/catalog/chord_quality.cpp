// Lookup in the chord-quality catalog, and compile-time checks of its rows.
#include <harmony_core/catalog/chord_quality.hpp>

#include <algorithm>

namespace harmony_core {
namespace {

// Formulas rise strictly from the root.
constexpr bool formulas_ascend_from_root() {
    return std::ranges::all_of(chord_quality_catalog, [](const ChordQuality& q) {
        return q.formula.size() > 0 && q.formula[0] == 0 &&
               std::ranges::adjacent_find(q.formula, std::ranges::greater_equal{}) ==
                   q.formula.end();
    });
}

// Essential tones are a sub-list of the formula in the same order, root first.
constexpr bool essentials_are_ordered_sub_lists() {
    return std::ranges::all_of(chord_quality_catalog, [](const ChordQuality& q) {
        std::size_t at = 0;
        for (const Interval interval : q.essential) {
            while (at < q.formula.size() && q.formula[at] != interval) {
                ++at;
            }
            if (at == q.formula.size()) {
                return false;
            }
            ++at;
        }
        return q.essential.size() > 0 && q.essential[0] == 0;
    });
}

constexpr bool suffixes_are_unique() {
    for (std::size_t i = 0; i < chord_quality_catalog.size(); ++i) {
        for (std::size_t j = i + 1; j < chord_quality_catalog.size(); ++j) {
            if (chord_quality_catalog[i].suffix == chord_quality_catalog[j].suffix) {
                return false;
            }
        }
    }
    return true;
}

static_assert(formulas_ascend_from_root());
static_assert(essentials_are_ordered_sub_lists());
static_assert(suffixes_are_unique());

} // namespace

const ChordQuality* find_chord_quality(std::string_view suffix) noexcept {
    const auto* found = std::ranges::find(chord_quality_catalog, suffix, &ChordQuality::suffix);
    return found == chord_quality_catalog.end() ? nullptr : found;
}

} // namespace harmony_core
