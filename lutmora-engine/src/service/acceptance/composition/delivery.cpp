// Context placement of harmony recommendations on the composition fixture.
#include "service/acceptance/composition/delivery.hpp"

#include "service/acceptance/composition/basis.hpp"
#include "service/acceptance/composition/printed.hpp"

#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/weights.hpp>

#include <harmony_core/catalog/palette.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace lutmora_engine::acceptance {
namespace {

using harmony_core::PitchClass;
using json_value::Array;
using json_value::Object;
using json_value::Value;
using recommendations::RecommendationPage;
using recommendations::RecommendationTarget;
using recommendations::TargetRealization;

// The fixture's bass E3 and melody G4.
constexpr std::uint8_t context_bass_midi = 52;
// The two limits are the outer notes of the rootless shape: 45 + 7 = 52 on string 1 and 59 + 8 =
// 67 on string 4. Changing rootless_frets or the tuning means changing both.
constexpr std::uint8_t context_top_midi = 67;
// Insertion: the D string of C7/E sounds its seventh, B-flat 3.
constexpr std::size_t flat_string = 2;
// String 2 is open at 50, so this pitch lies at fret 8, one below the 9 that the fixture's Cmaj7/E
// uses there.
constexpr std::uint8_t flat_midi = 58;
// The fixture has four steps, the rootless chord and the three that follow it, and the insertion
// adds one.
constexpr std::size_t inserted_steps = 5;
// The fixture has step 0 selected, so a chord that continues from it lands directly after it, at
// index 1.
constexpr std::uint64_t inserted_position = 1;

// Spelling follows the project's note-name table rather than the key, and the order of the input
// is kept. An empty span gives an empty array, not null.
Value note_names(std::span<const PitchClass> pitch_classes) {
    Array names;
    for (const PitchClass pitch_class : pitch_classes) {
        names.push_back(
            Value::string(std::string(variant_name(project_json::note_name_type, pitch_class))));
    }
    return Value::array(std::move(names));
}

// A missing neighbour is written as null, which keeps it apart from index 0, a real step.
Value optional_index(const std::optional<std::uint64_t>& index) {
    return index ? Value::unsigned_integer(*index) : Value();
}

// The intent a row must carry: the fixture's authored constraints, without
// the material a search derives and without the authored-hand request, and
// free to move when a new step is inserted.
VoicingIntent expected_intent(const Document& fixture, const ContextCase& context) {
    // Starting from the fixture's own intent means that every constraint not adjusted below must
    // come back unchanged. check_context_row compares the whole intent for equality, so a dropped
    // bass, top note, fixed string or omitted root is noticed.
    VoicingIntent intent = fixture.draft_intent;
    intent.material.clear();
    intent.author_fingering = false;
    // A replacement retains keep_shape, which fits check_replacement demanding the same frets. An
    // inserted chord needs different frets, because its string 2 has to sound B-flat.
    if (!context.replace) {
        intent.keep_shape = false;
    }
    return intent;
}

// Spans of different length compare unequal, so a lost or extra step is caught as well as an
// altered one.
bool steps_equal(std::span<const Step> a, std::span<const Step> b) {
    return std::ranges::equal(a, b);
}

Outcome<void> check_insertion(const Document& fixture, const RecommendationPage& page,
                              const TargetRealization& realization, const Document& result) {
    // The frets are dereferenced without a test here, because check_context_row has already
    // refused a realization that has none.
    const SoundingPitches sounding = fixture.sounding_pitches(*realization.shape.frets);
    return in_order({
        [&] {
            // B-flat is looked up as As, the enumeration's sharp spelling of the same pitch class.
            // The note must both sound at 58 on its string and be listed as outside the key, so a
            // correct shape with an incomplete report still fails.
            const bool flat_shown =
                std::ranges::find(realization.sounding_outside_key, PitchClass::As) !=
                realization.sounding_outside_key.end();
            return ensure(sounding[flat_string] == flat_midi && flat_shown, flat_hidden_text);
        },
        [&] {
            // The size is settled first because the checks after it index step 1 and take
            // subspan(2), which need those steps to exist.
            return ensure(result.steps.size() == inserted_steps &&
                              page.placement.position == inserted_position,
                          insertion_position_text);
        },
        [&] {
            const std::span<const Step> after(result.steps);
            const std::span<const Step> before(fixture.steps);
            // Step 0 must be untouched, and the old steps 1 to 3 must now be steps 2 to 4, whole
            // and in the same order. Step 1 is the new chord and is left out of this comparison.
            return ensure(after[0] == before[0] && steps_equal(after.subspan(2), before.subspan(1)),
                          neighbour_replaced_text);
        },
        [&] { return ensure(result.steps[1].beats == new_step_beats, default_beats_lost_text); },
    });
}

Outcome<void> check_replacement(const Document& fixture, const Document& result) {
    return in_order({
        [&] {
            // Equal lengths are established here so that the next check can line the two step
            // lists up index by index. The replaced step must also keep its own duration.
            return ensure(result.steps.size() == fixture.steps.size() &&
                              result.steps[0].beats == fixture.steps[0].beats,
                          replacement_length_text);
        },
        [&] {
            const std::span<const Step> after(result.steps);
            const std::span<const Step> before(fixture.steps);
            // Later steps are compared whole, but step 0 only by its frets, since its other
            // contents may change with the new recommendation. The chord may be reinterpreted
            // while the hand stays where it was.
            return ensure(steps_equal(after.subspan(1), before.subspan(1)) &&
                              after[0].shape.frets == before[0].shape.frets,
                          replacement_moved_text);
        },
    });
}

// Call this only after every check of the case has passed. The members preservedConstraints and
// singleUndoRedo are written as constant true on the strength of those checks and are not tested
// again here.
Value comparison_record(const Document& fixture, const ContextCase& context,
                        const RecommendationPage& page, const RecommendationTarget& row,
                        const Document& reviewed, Value file) {
    // The realization is present because check_context_row rejects a row without one.
    const TargetRealization& realization = *row.realization;
    // The record keeps the search's own account, such as its candidate count, truncation and
    // budget flags, next to the full state before and after. An absent search note becomes null.
    // Members are listed alphabetically, like the other records here.
    return Value::object(Object::from_members({
        {"actualAfter", build_basis(reviewed)},
        {"actualBefore", build_basis(fixture)},
        {"candidateCount", Value::unsigned_integer(realization.candidate_count)},
        {"degree", Value::string(row.degree)},
        {"file", std::move(file)},
        {"index", Value::unsigned_integer(page.placement.position)},
        {"movementCost", Value::unsigned_integer(realization.plan.total_cost)},
        {"nextStep", optional_index(page.placement.following)},
        {"placement", Value::string(context.replace ? "Replace" : "Continue")},
        {"planSteps", Value::string(printed_plan_steps(realization.plan_steps))},
        {"poolTruncated", Value::boolean(realization.pool_truncated)},
        {"preservedConstraints", Value::boolean(true)},
        {"previousStep", optional_index(page.placement.previous)},
        {"role", Value::string(printed_role(row.function))},
        {"searchBudgetExhausted", Value::boolean(realization.search_budget_exhausted)},
        {"searchNote", realization.search_note ? Value::string(*realization.search_note) : Value()},
        {"singleUndoRedo", Value::boolean(true)},
        {"soundingOutsideKey", note_names(realization.sounding_outside_key)},
        {"target", Value::string(row.chord.name())},
        {"targetOutsideKey", note_names(row.outside_key)},
        {"weights", Value::string(fret_core::phrase::to_string(realization.weights))},
    }));
}

} // namespace

// Both kinds of placement ask for the first page of seventh chords on C, in every scope. Only the
// replace flag differs between cases, and the wanted chord is then picked from the page by name.
recommendations::RecommendationQuery context_query(const ContextCase& context) {
    recommendations::RecommendationQuery query;
    query.page = 0;
    query.root = harmony_core::index_of(PitchClass::C);
    query.family = static_cast<std::uint8_t>(harmony_core::QualityFamily::Sevenths);
    query.scope = recommendations::scope_all;
    query.replace = context.replace;
    return query;
}

std::string missing_realization_text(std::string_view target,
                                     const std::optional<std::string>& reason) {
    return fmt::format("Context target {} has no realization: {}", target,
                       printed_optional_text(reason));
}

// The returned pointer refers to an element of page.targets, so the page must outlive it and its
// targets must not be modified meanwhile. The name must match exactly, and the first match is
// taken.
Outcome<const RecommendationTarget*> find_context_row(const RecommendationPage& page,
                                                      const ContextCase& context) {
    const auto row = std::ranges::find_if(page.targets, [&](const RecommendationTarget& target) {
        return target.chord.name() == context.target;
    });
    if (row == page.targets.end()) {
        return std::unexpected(fmt::format("Context page omitted {}", context.target));
    }
    return &*row;
}

// The checks go from the row's labels to its intent and then to its notes. The later ones
// dereference shape.frets, so they must stay behind the check that it has a value.
Outcome<void> check_context_row(const Document& fixture, const ContextCase& context,
                                const RecommendationTarget& row) {
    // A row may be listed without a playable shape. Its refusal is then passed on as the reason,
    // and nothing below may read the realization.
    if (!row.realization) {
        return std::unexpected(missing_realization_text(context.target, row.refusal));
    }
    const Shape& shape = row.realization->shape;
    return in_order({
        [&] {
            // The degree is worked out again from the fixture's key and the row's chord, so the
            // page is not simply compared with itself. The next check then holds the same degree
            // against the one the case expects.
            const auto grade = harmony_core::palette::key_palette_entries(
                fixture.key.mode, fixture.key.tonic, row.chord);
            return ensure(grade == row.degree, degree_disagrees_text);
        },
        [&] { return ensure(row.degree == context.grade, grade_lost_text); },
        [&] {
            return ensure(row.intent == expected_intent(fixture, context), constraint_relaxed_text);
        },
        [&] { return settled(shape.validate_with_intent(fixture, row.intent)); },
        [&] { return ensure(shape.frets.has_value(), realization_lost_text); },
        [&] {
            // The outer notes are found by pitch rather than by string, because string 0 is tuned
            // to 64, above strings 1 to 4, and may not hold the bass.
            std::vector<std::uint8_t> sounding;
            for (const auto& pitch : fixture.sounding_pitches(*shape.frets)) {
                if (pitch) {
                    sounding.push_back(*pitch);
                }
            }
            // The emptiness test must come first, since taking the minimum or maximum of an empty
            // range is undefined. The lowest and highest notes must match exactly: 52 to 67
            // passes, while a bass of 40 fails even though it is also an E.
            const bool exact = !sounding.empty() &&
                               std::ranges::min(sounding) == context_bass_midi &&
                               std::ranges::max(sounding) == context_top_midi;
            return ensure(exact, registers_moved_text);
        },
        [&] {
            const SoundingPitches sounding = fixture.sounding_pitches(*shape.frets);
            // The targets are built on C and the intent omits the root, so a C in any octave
            // fails. Muted strings have no pitch and are ignored.
            const bool rootless = std::ranges::none_of(sounding, [](const auto& pitch) {
                return pitch && harmony_core::pitch_class_of(*pitch) == PitchClass::C;
            });
            return ensure(rootless, root_reintroduced_text);
        },
    });
}

Outcome<Value> check_context_case(const std::string& output_dir, const Document& fixture,
                                  const ContextCase& context) {
    // The page is kept in a local for the whole function, because the row found below points into
    // it and the placement reads its document and position. The search runs with a test that never
    // cancels.
    auto page = with_message(recommendations::build_page(fixture, context_query(context),
                                                         context_hand_window,
                                                         fret_core::CancellationTest::never()));
    if (!page) {
        return std::unexpected(std::move(page.error()));
    }
    auto found = find_context_row(*page, context);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    const RecommendationTarget& row = **found;
    if (auto fit = check_context_row(fixture, context, row); !fit) {
        return std::unexpected(std::move(fit.error()));
    }
    // A model per case starts with empty history, which is what lets the undo check below count
    // the placement's edits.
    auto model = fresh_model(fixture);
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    const HarmonyPlacement placement =
        context.replace ? HarmonyPlacement::ReplaceSelected : HarmonyPlacement::InsertAt;
    // Declared outside the checks because the third one fills it and the later ones, the saved
    // file and the record all read it.
    Document reviewed;
    auto placed = in_order({
        [&] {
            // The position comes from the page rather than from the case, so the edit lands where
            // the recommendation was computed for. Shape and intent are taken from the same row.
            return settled(model->apply_harmony_recommendation(
                page->document, placement, static_cast<std::size_t>(page->placement.position),
                row.realization->shape, row.intent));
        },
        [&] { return settled(model->document().validate()); },
        [&] {
            // The result is copied before undo and redo touch the model, so the copy can serve as
            // the state that redo has to restore. Placing a chord must leave the saved shapes in
            // the library as they were.
            reviewed = model->document();
            return ensure(reviewed.library == fixture.library, library_modified_text);
        },
        [&] {
            return context.replace ? check_replacement(fixture, reviewed)
                                   : check_insertion(fixture, *page, *row.realization, reviewed);
        },
        [&] {
            model->undo();
            // After a single undo the document must equal the fixture and no undo entries may
            // remain. If the placement had been recorded as two edits, one entry would still be
            // there and this would fail.
            return ensure(model->document() == fixture && model->undo_entries().empty(),
                          placement_undo_text);
        },
        [&] {
            model->redo();
            return ensure(model->document() == reviewed, placement_redo_text);
        },
    });
    if (!placed) {
        return std::unexpected(std::move(placed.error()));
    }
    // The project is written only once the placement has passed, under the case's name. Two cases
    // in the same directory therefore need different names to keep separate files.
    auto file = check_project_roundtrip(output_dir, context.name, reviewed);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    return comparison_record(fixture, context, *page, row, reviewed, std::move(*file));
}

Outcome<Value> check_context_placement(const std::string& output_dir, const Document& fixture) {
    Array comparisons;
    // The first failing case ends the run and no partial record is returned, though files written
    // by earlier cases stay in the directory. Comparisons appear in the order of context_cases.
    for (const ContextCase& context : context_cases) {
        auto comparison = check_context_case(output_dir, fixture, context);
        if (!comparison) {
            return std::unexpected(std::move(comparison.error()));
        }
        comparisons.push_back(std::move(*comparison));
    }
    return Value::object(Object::from_members({
        {"comparisons", Value::array(std::move(comparisons))},
        {"ordering", Value::string(std::string(context_ordering_text))},
        {"scope", Value::string(std::string(context_scope_text))},
    }));
}

} // namespace lutmora_engine::acceptance
