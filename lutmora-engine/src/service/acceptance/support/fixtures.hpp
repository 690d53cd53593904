// Chord fixtures built the way a user builds them: the editing model, the
// bounded voicing search and the model's own choice of a candidate, the
// document checked after every choice, and a record of each search.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

// The name the final report gives this road.
inline constexpr std::string_view candidate_pipeline =
    "search::generate_candidates \u2192 Model::choose_candidate \u2192 Document::validate";

// What follows a fixture's name in its project file's name.
inline constexpr std::string_view project_file_suffix = ".lutmora";

// The search of `build_progression`: the whole neck, a stretch of 4,
// barres, open strings first.
inline constexpr SearchOptions fixture_search_options{0, 24, 4, true, true};

struct FixtureProgression {
    Document document;
    // One candidate record per step, in step order.
    std::vector<json_value::Value> candidates;
};

// For each symbol: detach the draft, enter the symbol, search and choose
// (no expected realization), append the draft as a step; then the document
// check. The first refusal's sentence.
[[nodiscard]] Outcome<FixtureProgression>
build_progression(std::span<const std::string_view> symbols);

// Searches the model's draft under its intent with `options`, proves every
// returned candidate valid as a shape of the draft's symbol
// (`Shape::validate_with_intent`), chooses the best (or, with `expected`,
// the first equal to it) through `Model::choose_candidate`, checks the
// document, and gives the candidate record: `allReturnedCandidatesValidated`,
// `budgetExhausted`, `candidateCount`, `chord`, `chosenFrets`, `chosenMidi`
// (null for a muted string), `chosenNotes`, `examined`, `intent`, `options`,
// `visitedNodes`. Refused with the search's, a candidate's or the model's
// sentence, "No candidates for {}" or "Expected physical realization
// disappeared for {}" (the draft's label).
[[nodiscard]] Outcome<json_value::Value>
search_and_choose(Model& model, const SearchOptions& options, const std::optional<Frets>& expected);

// Saves `document` as `name` + ".lutmora" in `output_dir`, reads it back and
// demands it unchanged: "{} project lost authored intent during roundtrip".
[[nodiscard]] Outcome<void> save_and_reopen(const std::string& output_dir, std::string_view name,
                                            const Document& document);

// Six string positions in the project file's form.
[[nodiscard]] json_value::Value frets_value(const Frets& frets);

} // namespace lutmora_engine::acceptance
