// Harmony in context on the composition fixture: a recommendation for the
// selected rootless step in C major carries its literal Roman-numeral grade,
// keeps every authored constraint and the exact bass and top registers, and
// is placed (inserted after the step, or in its place) as one undoable edit
// that leaves the rest of the project alone.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/recommendations/catalog.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>
#include <lutmora_engine/service/recommendations/query.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view degree_disagrees_text =
    "Recommendation degree disagrees with selected-key theory";
inline constexpr std::string_view grade_lost_text =
    "The C-major context lost the expected literal Roman-numeral grade";
inline constexpr std::string_view constraint_relaxed_text =
    "Context recommendation relaxed an authored constraint";
inline constexpr std::string_view realization_lost_text =
    "Context row lost its chosen physical realization";
inline constexpr std::string_view registers_moved_text =
    "Context recommendation changed exact bass/top registers";
inline constexpr std::string_view root_reintroduced_text =
    "Context recommendation reintroduced its omitted root";
inline constexpr std::string_view library_modified_text =
    "Context placement modified the personal library";
inline constexpr std::string_view flat_hidden_text =
    "The inserted dominant color did not expose its actual B-flat";
inline constexpr std::string_view insertion_position_text =
    "Context insertion used the wrong position";
inline constexpr std::string_view neighbour_replaced_text =
    "Context insertion replaced an existing neighbor";
inline constexpr std::string_view default_beats_lost_text =
    "Context insertion lost its explicit default beat count";
inline constexpr std::string_view replacement_length_text =
    "Context replacement changed progression length or duration";
inline constexpr std::string_view replacement_moved_text =
    "Kept replacement moved its shape or neighbors";
inline constexpr std::string_view placement_undo_text =
    "One context-placement undo did not restore the whole original";
inline constexpr std::string_view placement_redo_text =
    "Context-placement redo differs from the reviewed result";

inline constexpr std::string_view context_ordering_text =
    "Theory order: diatonic, secondary dominant, modal borrowing, other colors. Within each "
    "role, roots alternate by rounds. Each root's colors and the first-round root order use "
    "more shared pitch classes with following then previous context; ties follow selected-key "
    "root and catalog formula order. Physical movement is compared separately within each "
    "displayed target's bounded candidate pool.";
inline constexpr std::string_view context_scope_text =
    "A single filtered six-target page and each target's bounded physical pool; movement cost "
    "is not a musical-quality grade.";

// One placement of a recommendation, and the project file it leaves.
struct ContextCase {
    std::string_view name; // also the project file's name
    std::string_view target;
    bool replace = false; // in place of the selected step, else after it
    std::string_view grade;
};

inline constexpr std::array<ContextCase, 2> context_cases{{
    {"context-insert", "C7/E", false, "I7"},
    {"context-replace", "Cmaj7/E", true, "Imaj7"},
}};

// The hand the recommendations are realized with: frets 7 to 9, a stretch
// of 4, barres, open strings first.
inline constexpr SearchOptions context_hand_window{7, 9, 4, true, true};

// Page 0 of the seventh chords on C, every harmonic role, placed as the
// case says.
[[nodiscard]] recommendations::RecommendationQuery context_query(const ContextCase& context);

// "Context target {target} has no realization: " and the reason printed as
// an optional text ("None", or "Some(" and the quoted reason and ")").
[[nodiscard]] std::string missing_realization_text(std::string_view target,
                                                   const std::optional<std::string>& reason);

// The row of the case's target on `page`: "Context page omitted {target}".
[[nodiscard]] Outcome<const recommendations::RecommendationTarget*>
find_context_row(const recommendations::RecommendationPage& page, const ContextCase& context);

// What a row must be before it is placed, first failure in order: realized;
// graded by the key's palette as it says and as the case expects; its intent
// the fixture's draft intent with the material emptied, author fingering
// off and, for an insertion, keep shape off; its shape valid under that
// intent, with positions, sounding E3 lowest and G4 highest and no C.
[[nodiscard]] Outcome<void> check_context_row(const Document& fixture, const ContextCase& context,
                                              const recommendations::RecommendationTarget& row);

// One case from the page to its written project file: the row checked,
// placed on a fresh model of `fixture`, the result checked against the
// fixture, undone and redone once, and round-tripped as the case's name in
// `output_dir`. The comparison record, or the first failure.
[[nodiscard]] Outcome<json_value::Value> check_context_case(const std::string& output_dir,
                                                            const Document& fixture,
                                                            const ContextCase& context);

// Both cases in order, then the context record: `comparisons`, `ordering`,
// `scope`.
[[nodiscard]] Outcome<json_value::Value> check_context_placement(const std::string& output_dir,
                                                                 const Document& fixture);

} // namespace lutmora_engine::acceptance
