// Harmony in context on the composition fixture: a recommendation for the
// selected rootless step in C major carries its literal Roman-numeral grade,
// keeps every authored constraint and the exact bass and top registers, and
// is placed (inserted after the step, or in its place) as one undoable edit
// that leaves the rest of the project alone.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/export/export_options.hpp>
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

// ---- the composition delivery suite and its receipt (delivery_receipt.cpp) ----

inline constexpr std::string_view composition_directory = "composition";
inline constexpr std::string_view composition_receipt_file = "receipt.json";
inline constexpr std::string_view composition_schema = "lutmora.composition-delivery.v1";
inline constexpr std::string_view composition_title =
    "Composition delivery \u00b7 rootless and pinned";
inline constexpr std::string_view printed_title =
    "Composition \u00b7 Cmaj7/E rootless \u2192 G \u2192 Am \u2192 F";

inline constexpr std::string_view composition_needs_directory_text =
    "Composition evidence requires an existing output directory";
inline constexpr std::string_view composition_directory_failed_text =
    "Could not create the new composition artifact directory: ";
inline constexpr std::string_view wav_metadata_duration_text =
    "WAV metadata changed complete musical duration plus release window";
inline constexpr std::string_view rest_fabricated_attack_text = "Rest export fabricated an attack";
inline constexpr std::string_view printed_lacks_text = "Printed composition lacks ";
inline constexpr std::string_view printed_step_or_script_text =
    "Printed composition omitted a step or included executable content";

// What a printed chart of the fixture must show, in the order checked.
inline constexpr std::array<std::string_view, 7> printed_required_texts{
    "Cmaj7/E",        "rootless target",   "Pinned positions:", "Melody target: G4",
    "Bass target: E", "E4 A2 D3 G3 B3 E4", "data-midi=\"52\""};

// The MIDI and WAV exports use two repeats, the current shape two beats.
inline constexpr std::uint8_t composition_repeats = 2;
inline constexpr std::uint8_t composition_current_beats = 2;
inline constexpr std::uint8_t rest_current_beats = 3;
// Three beats at 180 BPM, once, at the default rate; an export in which
// nothing sounds has no release window.
inline constexpr std::uint64_t rest_frames = 48'000;

// The options of one MIDI or WAV export of the fixture.
[[nodiscard]] ExportOptions composition_export_options(ExportScope scope, PlayingStyle style,
                                                       ExportFormat format);

// The fixture with nothing to play: no selection, a draft of six muted
// strings without chord or hand under the default intent; its steps stay.
[[nodiscard]] Document rest_document(const Document& fixture);

// Every required text in order ("Printed composition lacks " and the first
// missing one), then the fourth step's marker and no "<script" anywhere.
[[nodiscard]] Outcome<void> check_printed_text(std::string_view text);

// Publishes `fixture` as the printed chart `file` (SVG or HTML by its
// format) into `directory`, reads it back as text and checks it
// (`check_printed_text`). The
// entry `file`, `metadata`, `printedConstraintsAndActualRegistersVerified`,
// or the first failure.
[[nodiscard]] Outcome<json_value::Value> check_printed_chart(const std::string& directory,
                                                             std::string_view file,
                                                             ExportFormat format,
                                                             const Document& fixture);

// The whole composition suite into `output_dir` + "/composition", which
// must not exist yet: the fixture, its round trip, context placement,
// transforms, every MIDI and WAV export read back, the printed charts and
// the silent rest; the receipt is written there as "receipt.json" and
// returned. The first failure ends it; what was written stays.
[[nodiscard]] Outcome<json_value::Value> deliver_composition(const std::string& output_dir);

} // namespace lutmora_engine::acceptance
