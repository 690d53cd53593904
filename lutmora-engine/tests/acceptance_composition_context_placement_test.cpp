// Harmony placed in context on the composition fixture: the insertion of
// C7/E and the replacement by Cmaj7/E with their records and project files
// (read back by python3), and the refusals of a row that lost its
// realization, its grade or an authored constraint.
#include "service/acceptance/composition/delivery.hpp"

#include "acceptance_composition_fixture.hpp"
#include "export_readback.hpp"
#include "json_members.hpp"
#include "service/acceptance/composition/basis.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace acceptance_composition_context_placement_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;
using export_test::output_of;
using json_value::Value;
using recommendations::RecommendationTarget;
using test_support::TempDir;

// The recorded runs and the altered rows all start from this one document, given by const
// reference. The tests of records and files read the single cached result of context_run, while
// the refusal tests take rows from page_row and change their own copies, so neither group can
// disturb the other.
const Document& fixture() {
    return acceptance_test::composition_fixture();
}

// The context record of one run into a directory that the tests keep
// reading after it.
struct ContextRun {
    TempDir dir;
    Value record;
};
const ContextRun& context_run() {
    // The static is filled on the first call and shared by later ones, so the placement check runs
    // once for all its readers. If the lambda throws, the static stays unset and the next call
    // tries again, so each dependent test reports the failure itself.
    static const std::unique_ptr<ContextRun> run = [] {
        auto made = std::make_unique<ContextRun>();
        auto record = check_context_placement(made->dir.path(), fixture());
        if (!record) {
            throw std::runtime_error(record.error());
        }
        made->record = std::move(*record);
        return made;
    }();
    return *run;
}

// The order of the comparisons is fixed: index 0 is the insertion of C7/E and index 1 the
// replacement by Cmaj7/E. The reference points into the cached record, so it stays valid between
// calls.
const Value& comparison(std::size_t index) {
    return (*member(context_run().record, "comparisons").as_array())[index];
}

// The result of as_string is dereferenced without a check, so the named member must hold a string.
std::string text(const Value& object, std::string_view name) {
    return *member(object, name).as_string();
}

// The page's row of a case, straight from the recommendation service.
RecommendationTarget page_row(const ContextCase& context) {
    auto page = recommendations::build_page(fixture(), context_query(context), context_hand_window,
                                            fret_core::CancellationTest::never());
    // These helpers return a value, so they cannot use ASSERT; an exception makes the calling test
    // fail with the service's own message.
    if (!page) {
        throw std::runtime_error(page.error().message());
    }
    auto row = find_context_row(*page, context);
    if (!row) {
        throw std::runtime_error(row.error());
    }
    // One star opens the outcome and the other follows it to the row within the page. Returning by
    // value copies that row, which it needs because the page is destroyed here.
    return **row;
}

TEST(ContextPlacement, InsertsTheDominantColourAfterTheSelectedStep) {
    const Value& insert = comparison(0);
    EXPECT_EQ(text(insert, "target"), "C7/E");
    EXPECT_EQ(text(insert, "degree"), "I7");
    EXPECT_EQ(text(insert, "placement"), "Continue");
    EXPECT_EQ(integer(insert, "index"), 1U);
    // The neighbours are numbered as in the progression before the insertion: step 0 is Cmaj7/E
    // and step 1 is G. The plan text below uses the same numbers around the target.
    EXPECT_EQ(compact(member(insert, "previousStep")), "0");
    EXPECT_EQ(compact(member(insert, "nextStep")), "1");
    // The outside note is midi 58, from 50+8 on the D string. It is recorded under its sharp
    // spelling, As, although it is the flat seventh of C7.
    EXPECT_EQ(compact(member(insert, "soundingOutsideKey")), R"(["As"])");
    EXPECT_EQ(compact(member(insert, "targetOutsideKey")), R"(["As"])");
    EXPECT_EQ(text(insert, "planSteps"), "[Previous(0), Target, Next(1)]");
    // The weights are compared as one full text, so a change to any value, name or their order has
    // to be made here as well.
    EXPECT_EQ(text(insert, "weights"),
              "Weights { voice_semitone: 4, voice_entry_exit: 48, bass_semitone: 2, "
              "top_semitone: 3, hand_fret: 6, pressed_fret: 2, press_coordinate: 2, "
              "changed_string: 2, static_span: 1, static_fingers: 1, static_barre: 1 }");

    const auto& after = *member(member(insert, "actualAfter"), "steps").as_array();
    ASSERT_EQ(after.size(), 5U);
    // The inserted step lasts four beats and the four old ones keep one beat each, so the
    // progression grows from four beats to eight.
    const std::vector<std::uint64_t> beats{1, 4, 1, 1, 1};
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_EQ(integer(after[index], "beats"), beats[index]);
    }
    // E3 on the second string, B-flat 3 on the D string, G4 on top.
    EXPECT_EQ(compact(member(after[1], "midi")), "[null,52,58,64,67,null]");
    // The state recorded before the placement must equal a basis built afresh from the fixture,
    // which shows that placing the step did not reach back into its source.
    EXPECT_EQ(compact(member(member(insert, "actualBefore"), "steps")),
              compact(member(build_basis(fixture()), "steps")));
}

TEST(ContextPlacement, ReplacesTheSelectedStepKeepingItsShape) {
    const Value& replace = comparison(1);
    EXPECT_EQ(text(replace, "target"), "Cmaj7/E");
    EXPECT_EQ(text(replace, "degree"), "Imaj7");
    EXPECT_EQ(text(replace, "placement"), "Replace");
    EXPECT_EQ(text(replace, "role"), "Diatonic");
    EXPECT_EQ(integer(replace, "index"), 0U);
    // The replaced step is the first one, so there is no previous neighbour and the record holds
    // null, not an index. The next neighbour is still G at 1.
    EXPECT_EQ(compact(member(replace, "previousStep")), "null");
    EXPECT_EQ(compact(member(replace, "nextStep")), "1");

    const auto& after = *member(member(replace, "actualAfter"), "steps").as_array();
    ASSERT_EQ(after.size(), 4U);
    // Summing the beats shows that the replacement takes over the one beat of the step it replaces
    // and does not bring the four beats of an insertion.
    std::uint64_t total_beats = 0;
    for (const Value& step : after) {
        total_beats += integer(step, "beats");
    }
    EXPECT_EQ(total_beats, 4U);
    // These are the frets of the fixture's first step, 7, 9, 9 and 8 between two mutes, so naming
    // the chord again did not move the hand.
    EXPECT_EQ(compact(member(member(after[0], "shape"), "frets")),
              R"(["Mute",{"Fret":7},{"Fret":9},{"Fret":9},{"Fret":8},"Mute"])");

    const Value& record = context_run().record;
    EXPECT_EQ(text(record, "scope"), context_scope_text);
    EXPECT_EQ(text(record, "ordering"), context_ordering_text);
}

TEST(ContextPlacement, PlacingAndUndoingOnAFreshModelLeavesNoHistory) {
    for (const ContextCase& context : context_cases) {
        SCOPED_TRACE(context.name);
        const RecommendationTarget row = page_row(context);
        auto model = fresh_model(fixture());
        ASSERT_TRUE(model);
        // The fixture is passed again as the document the row was computed for. Index 1 inserts
        // directly after the selected step 0, while a replacement names step 0 itself.
        ASSERT_TRUE(model->apply_harmony_recommendation(
            fixture(),
            context.replace ? HarmonyPlacement::ReplaceSelected : HarmonyPlacement::InsertAt,
            context.replace ? 0 : 1, row.realization->shape, row.intent));
        // Placing a row counts as one edit, so one undo must give back the complete fixture,
        // including its selection and draft.
        EXPECT_EQ(model->undo_entries().size(), 1U);
        model->undo();
        EXPECT_EQ(model->document(), fixture());
        EXPECT_TRUE(model->undo_entries().empty());
    }
}

TEST(ContextPlacement, WritesProjectFilesThatPythonReads) {
    // The script parses the files with Python's own JSON module, so a mistake shared by the
    // engine's writer and reader cannot hide. It prints one line for each path, in the order
    // given.
    const std::string reader = R"(import json, sys
for path in sys.argv[1:]:
    with open(path, encoding='utf-8') as f:
        project = json.load(f)
    steps = project['steps']
    print(project['schema'], project['bpm'], project['custom_tuning'], project['cursor'],
          [s['shape']['chord'] for s in steps], [s['beats'] for s in steps],
          len(project['library']))
)";
    const TempDir scripts;
    test_support::write_file(scripts.path("read.py"), reader);
    const std::string insert_path = context_run().dir.path("context-insert.lutmora");
    const std::string replace_path = context_run().dir.path("context-replace.lutmora");
    // The fourth printed value is the cursor. It is 1 after the insertion, so the selection moved
    // to the new step, and it stays 0 after the replacement.
    EXPECT_EQ(output_of("/usr/bin/python3 " + scripts.path("read.py") + " " + insert_path + " " +
                        replace_path),
              "3 180 [64, 45, 50, 55, 59, 64] 1 ['Cmaj7/E', 'C7/E', 'G', 'Am', 'F'] "
              "[1, 4, 1, 1, 1] 1\n"
              "3 180 [64, 45, 50, 55, 59, 64] 0 ['Cmaj7/E', 'G', 'Am', 'F'] [1, 1, 1, 1] 1\n");
    // The byte count in the record is held against the size on disk, so it has to describe the
    // finished file.
    EXPECT_EQ(integer(member(comparison(0), "file"), "bytes"),
              std::filesystem::file_size(insert_path));
    EXPECT_EQ(integer(member(comparison(1), "file"), "bytes"),
              std::filesystem::file_size(replace_path));
    EXPECT_EQ(text(member(comparison(0), "file"), "file"), "context-insert.lutmora");
}

TEST(ContextPlacement, RefusesARowThatLostItsRealizationGradeOrConstraints) {
    const ContextCase& insert = context_cases[0];
    const ContextCase& replace = context_cases[1];
    // The change member is a plain function pointer, so the lambdas in the table must not capture
    // anything; each works only on the row it is handed.
    struct Row {
        std::string name;
        const ContextCase* context;
        void (*change)(RecommendationTarget&);
        std::string expected;
    };
    // The first two rows change nothing and must pass. That ties each later refusal to the single
    // change made in its row and not to the page or the case.
    const Row rows[] = {
        {"as offered", &insert, [](RecommendationTarget&) {}, "ok"},
        {"replacement as offered", &replace, [](RecommendationTarget&) {}, "ok"},
        {"no realization and no reason", &insert,
         [](RecommendationTarget& row) { row.realization.reset(); },
         "Context target C7/E has no realization: None"},
        {"no realization, a reason with a quote and a backslash", &insert,
         [](RecommendationTarget& row) {
             // A refusal that is present is quoted with its quotes, backslash and line break
             // escaped, while an absent one reads None.
             row.realization.reset();
             row.refusal = "kept \"x 7\" \\ refused\n";
         },
         R"(Context target C7/E has no realization: Some("kept \"x 7\" \\ refused\n"))"},
        {"degree the key does not give", &insert,
         [](RecommendationTarget& row) { row.degree = "V7"; },
         "Recommendation degree disagrees with selected-key theory"},
        {"author fingering still on", &insert,
         [](RecommendationTarget& row) { row.intent.author_fingering = true; },
         "Context recommendation relaxed an authored constraint"},
        {"replacement with author fingering on", &replace,
         [](RecommendationTarget& row) { row.intent.author_fingering = true; },
         "Context recommendation relaxed an authored constraint"},
        {"a material entry", &replace,
         [](RecommendationTarget& row) { row.intent.material = {harmony_core::PitchClass::E}; },
         "Context recommendation relaxed an authored constraint"},
        {"replacement that no longer keeps its shape", &replace,
         [](RecommendationTarget& row) { row.intent.keep_shape = false; },
         "Context recommendation relaxed an authored constraint"},
        {"a dropped melody target", &insert,
         [](RecommendationTarget& row) { row.intent.top_midi.reset(); },
         "Context recommendation relaxed an authored constraint"},
        {"a shape that left its pinned string", &insert,
         [](RecommendationTarget& row) {
             // The fixture pins the second string, index 1, at fret 7. Opening it leaves the other
             // strings as they were, so only the pin can cause the refusal.
             row.realization->shape.frets->at(1) = StringFret::open();
         },
         "The shape does not preserve its pinned strings"},
        {"a shape without positions", &replace,
         [](RecommendationTarget& row) { row.realization->shape.frets.reset(); },
         "Context row lost its chosen physical realization"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is fetched again for every case, because the change is made in place and must
        // not carry over to the next one.
        RecommendationTarget target = page_row(*row.context);
        row.change(target);
        const auto checked = check_context_row(fixture(), *row.context, target);
        EXPECT_EQ(checked ? "ok" : checked.error(), row.expected);
    }

    // The grade the case demands is literal, not only what the key says.
    const ContextCase misgraded{"misgraded", "C7/E", false, "Imaj7"};
    // The row really is I7 and agrees with the key, but the case asks for Imaj7. This gives
    // another text than the V7 row above, where the row itself disagrees with the key.
    const auto graded = check_context_row(fixture(), misgraded, page_row(insert));
    ASSERT_FALSE(graded);
    EXPECT_EQ(graded.error(), "The C-major context lost the expected literal Roman-numeral grade");
}

TEST(ContextPlacement, PassesOnTheRefusalsOfThePageAndItsRows) {
    const TempDir dir;
    // The fields are the case's name, its target chord, whether it replaces the selected step, and
    // the degree it expects. No row of the page has D7/E as its target, so the search fails before
    // the degree matters.
    const ContextCase absent{"absent", "D7/E", false, "II7"};
    const auto omitted = check_context_case(dir.path(), fixture(), absent);
    ASSERT_FALSE(omitted);
    EXPECT_EQ(omitted.error(), "Context page omitted D7/E");

    // Without a selected step there is nothing to replace.
    Document unselected = fixture();
    unselected.cursor.reset();
    const auto replaced = check_context_case(dir.path(), unselected, context_cases[1]);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "Select a progression step before choosing a replacement");
    // The same directory served both refusals, so this shows that neither left a project file
    // behind.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace acceptance_composition_context_placement_test
} // namespace
