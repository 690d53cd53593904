// Chord fixtures through the model, the bounded search and the model's own
// choice: the basic progression and its records, a chosen expected
// realization, refusals passed on, and the project round trip.
#include "service/acceptance/support/fixtures.hpp"

#include "domain_notation.hpp"
#include "json_members.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace {
namespace acceptance_fixtures_test {

using namespace acceptance_test;
using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using namespace lutmora_engine::notation;
using json_value::Value;

// The best-ranked fingering of `symbol` on a fresh default document.
Frets best_fingering(std::string_view symbol) {
    Model model;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(model.set_chord_symbol(symbol));
    const Document& document = model.document();
    // The options are the ones `build_progression` records, with no placement and no cancellation,
    // so this search can be compared with the fixture's own.
    const auto results = search::generate_candidates(
        document, document.draft, document.draft_intent, fixture_search_options,
        fret_core::CancellationTest::never(), search::NoPlacement{});
    EXPECT_TRUE(results) << results.error().message();
    // The candidates come in rank order, so the front one is the best. Its frets are converted to
    // the form a document step stores.
    return to_string_fret(results->candidates.front().frets);
}

TEST(BuildProgression, EveryStepHoldsTheBestRankedCandidateOfItsSearch) {
    constexpr std::array<std::string_view, 4> symbols{"C", "G", "Am", "F"};
    const auto fixture = build_progression(symbols);
    ASSERT_TRUE(fixture) << fixture.error();
    // Both sizes stop the test when wrong, since the loop below indexes the two lists side by
    // side.
    ASSERT_EQ(fixture->document.steps.size(), 4U);
    ASSERT_EQ(fixture->candidates.size(), 4U);
    EXPECT_TRUE(fixture->document.validate());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        SCOPED_TRACE(symbols[i]);
        const Step& step = fixture->document.steps[i];
        const Value& record = fixture->candidates[i];
        ASSERT_TRUE(step.shape.frets);
        // The expected fingering comes from a fresh model for each symbol. The comparison
        // therefore also fails if a step already in the progression sways the choice for a later
        // one.
        EXPECT_EQ(*step.shape.frets, best_fingering(symbols[i]));
        EXPECT_EQ(step.shape.chord, std::string(symbols[i]));
        EXPECT_EQ(compact(member(record, "chosenFrets")), compact(frets_value(*step.shape.frets)));
        EXPECT_EQ(compact(member(record, "chord")), "\"" + std::string(symbols[i]) + "\"");
        // The options are spelled out as text, so a change to the shared search options shows up
        // here even though both searches would follow it.
        EXPECT_EQ(compact(member(record, "options")),
                  R"({"barre":true,"first":0,"last":24,"openFirst":true,"span":4})");
        EXPECT_EQ(member(record, "allReturnedCandidatesValidated"), Value::boolean(true));
        EXPECT_GT(*member(record, "candidateCount").as_number()->as_u64(), 0U);
        EXPECT_GT(*member(record, "visitedNodes").as_number()->as_u64(), 0U);
        EXPECT_EQ(compact(member(record, "intent")),
                  compact(project_json::to_value(VoicingIntent{})));
        // A muted string sounds nothing: null exactly there.
        const SoundingPitches sounding = fixture->document.sounding_pitches(*step.shape.frets);
        const auto& midi = *member(record, "chosenMidi").as_array();
        ASSERT_EQ(midi.size(), 6U);
        for (std::size_t s = 0; s < 6; ++s) {
            if (sounding[s]) {
                EXPECT_EQ(midi[s], Value::unsigned_integer(*sounding[s]));
            } else {
                EXPECT_TRUE(midi[s].is_null());
            }
        }
    }
    // C as the search lists it: x 3 2 0 1 0 sounds C E G, bass first.
    EXPECT_EQ(*fixture->document.steps[0].shape.frets, (Frets{x, f(3), f(2), o, f(1), o}));
    // The muted low string is null. The others add the fret to the open string: 45 + 3 = 48, 50 +
    // 2 = 52, 55, 59 + 1 = 60 and 64.
    EXPECT_EQ(compact(member(fixture->candidates[0], "chosenMidi")), "[null,48,52,55,60,64]");
    // Five strings sound but three names are listed: C and E each sound in two octaves and are
    // named once.
    EXPECT_EQ(compact(member(fixture->candidates[0], "chosenNotes")), R"(["C","E","G"])");
}

TEST(BuildProgression, ARefusedSymbolEndsItWithTheModelsSentence) {
    Model model;
    // The model is asked directly first, so the sentence expected below is its own and not a copy.
    const auto refused_by_model = model.set_chord_symbol("H#9");
    ASSERT_FALSE(refused_by_model);
    // The valid C comes first, so the refusal arrives after one step has already been built; the
    // caller still gets an error and no partial fixture.
    constexpr std::array<std::string_view, 2> symbols{"C", "H#9"};
    const auto fixture = build_progression(symbols);
    ASSERT_FALSE(fixture);
    EXPECT_EQ(fixture.error(), refused_by_model.error().message());
}

TEST(SearchAndChoose, AnExpectedRealizationIsChosenWhereverItRanks) {
    Model model;
    ASSERT_TRUE(model.set_chord_symbol("Em"));
    const Document before = model.document();
    const auto results = search::generate_candidates(
        before, before.draft, before.draft_intent, fixture_search_options,
        fret_core::CancellationTest::never(), search::NoPlacement{});
    ASSERT_TRUE(results);
    // A second candidate must exist before it is read below.
    ASSERT_GE(results->candidates.size(), 2U);
    // The runner-up is asked for on purpose: code that ignored the expected frets and took the
    // front candidate would pass with the first one.
    const Frets second = to_string_fret(results->candidates[1].frets);

    const auto record = search_and_choose(model, fixture_search_options, second);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(model.document().draft.frets, second);
    EXPECT_EQ(compact(member(*record, "chosenFrets")), compact(frets_value(second)));
    // The count covers the whole search result, not the single candidate that was picked.
    EXPECT_EQ(member(*record, "candidateCount"),
              Value::unsigned_integer(results->candidates.size()));
}

TEST(SearchAndChoose, RefusalsNameTheDraft) {
    // All six strings muted is never a fingering of E minor.
    Model model;
    ASSERT_TRUE(model.set_chord_symbol("Em"));
    const Document before = model.document();
    const auto missing = search_and_choose(model, fixture_search_options, Frets{x, x, x, x, x, x});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Expected physical realization disappeared for Em");
    // A refusal leaves the model as it was, draft included, so the caller can go on using it.
    EXPECT_EQ(model.document(), before);

    // A search that finds nothing passes on its own sentence.
    Model open_only;
    ASSERT_TRUE(open_only.set_chord_symbol("F#7"));
    const Document document = open_only.document();
    // First and last fret are both 0, which leaves nothing but open strings. F#7 needs F#, A# and
    // C#, and no open string gives them, so the search must come back with nothing.
    constexpr SearchOptions open_strings{0, 0, 4, true, true};
    const auto search =
        search::generate_candidates(document, document.draft, document.draft_intent, open_strings,
                                    fret_core::CancellationTest::never(), search::NoPlacement{});
    ASSERT_FALSE(search);
    // Without expected frets the refusal is the search's own, not the sentence about a realization
    // that disappeared.
    const auto nothing = search_and_choose(open_only, open_strings, std::nullopt);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), search.error().message());
}

TEST(SaveAndReopen, LeavesTheFixturesProjectFile) {
    const test_support::TempDir dir;
    constexpr std::array<std::string_view, 2> symbols{"Am", "E"};
    const auto fixture = build_progression(symbols);
    ASSERT_TRUE(fixture) << fixture.error();
    ASSERT_TRUE(save_and_reopen(dir.path(), "open-d", fixture->document));
    // Exactly one entry may remain: a temporary or backup file left by saving or reopening would
    // show up in this list.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"open-d.lutmora"});

    // The directory was not created, so the save cannot succeed. The text depends on the system,
    // hence the check that it is simply not empty.
    const auto refused = save_and_reopen(dir.path("missing"), "open-d", fixture->document);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

} // namespace acceptance_fixtures_test
} // namespace
