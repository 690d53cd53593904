// Playability ranking of the search results: bonuses, patterns, labels and the no-fingering
// refusal.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/search/engine/playability.hpp>

#include "search_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace search_playability_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;
using search::PlacementContext;

// Hands made-up fingerings with chosen scores straight to rank_results, so that bonuses and the
// choice between rivals show up as plain numbers without a search. A test fills a Ranking, rank()
// derives the chord and bass from it and calls the ranking, and ranked() unwraps the result. Lower
// scores are better, and a bonus lowers them. One test looks only at which library shapes count as
// saved on the document's instrument.
constexpr Frets g_open = {f(3), f(2), o, o, o, f(3)};
constexpr Frets g_over_b = {x, f(2), o, o, o, f(3)};
constexpr Frets c_open = {x, f(3), f(2), o, f(1), o};
constexpr Frets c_low_e = {o, f(3), f(2), o, f(1), o};

// Sets only the positions and the score. The other fields keep their defaults, so no expectation
// here may depend on them.
fret_core::MaterialCandidate fingering(const Frets& frets, float score) {
    fret_core::MaterialCandidate c;
    c.frets = to_string_state(frets);
    c.score = score;
    return c;
}

// Chord and bass are not stored, because rank() works them out at the call. A row can therefore
// change the symbol or the intent without leaving a stale chord behind.
struct Ranking {
    Document document;
    Shape shape;
    VoicingIntent intent;
    PlacementContext context = search::NoPlacement{};
};

Ranking ranking(std::string symbol) {
    Ranking r;
    r.shape.chord = std::move(symbol);
    return r;
}

std::expected<search::VoicingResults, search::SearchFailure>
rank(const Ranking& r, std::vector<fret_core::MaterialCandidate> fingerings) {
    // A symbol that does not parse leaves the chord empty and raises no failure here, so a
    // mistyped symbol in a test ranks as if there were none.
    std::optional<harmony_core::Chord> chord;
    if (r.shape.chord) {
        if (auto parsed = harmony_core::parse_chord_symbol(*r.shape.chord)) {
            chord = *parsed;
        }
    }
    // A bass asked for in the intent wins over the chord's own. For "C/E" without such a wish the
    // bass is E, and without a chord it stays empty.
    std::optional<PitchClass> bass = r.intent.bass;
    if (!bass && chord) {
        bass = chord->bass();
    }
    // 7, 11 and true are arbitrary marks for the completed count, the visited count and the budget
    // flag. The test of labels and counters expects exactly these back.
    playability::CollectedFingerings collected{std::move(fingerings), 7, 11, true};
    return playability::rank_results(r.document, r.shape, r.intent, chord, bass, r.context,
                                     std::move(collected));
}

search::VoicingResults ranked(const Ranking& r, std::vector<fret_core::MaterialCandidate> list) {
    auto result = rank(r, std::move(list));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? *result : search::VoicingResults{};
}

float score_of(const search::VoicingResults& results, const Frets& frets) {
    const auto* candidate = find_positions(results.candidates, frets);
    if (candidate == nullptr) {
        ADD_FAILURE() << "fingering missing from the ranking";
        // The zero only lets the caller continue. The failure is already recorded, so it cannot
        // pass for a real score.
        return 0.0f;
    }
    return candidate->score;
}

TEST(PlayabilityRanking, FamiliarShapeBonusInStandardTuningOnly) {
    struct Row {
        std::string name;
        std::function<void(Ranking&)> change;
        float expected;
    };
    // The bonus takes 2 down to -6. It is lost as soon as capo, tuning or intent leaves its
    // default, and even a custom tuning with the very pitches of E Standard loses it.
    const Row rows[] = {
        {"g in E Standard", [](Ranking&) {}, -6.0f},
        {"G in E Standard", [](Ranking& r) { r.shape.chord = "G"; }, -6.0f},
        {"capo 1", [](Ranking& r) { r.document.capo = 1; }, 2.0f},
        {"Drop D", [](Ranking& r) { r.document.tuning = "Drop D"; }, 2.0f},
        {"custom tuning equal to E Standard",
         [](Ranking& r) { r.document.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64}; }, 2.0f},
        {"non-default intent", [](Ranking& r) { r.intent.min_strings = 4; }, 2.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ranking r = ranking("g");
        row.change(r);
        // The second fingering is the control: its score must stay 2 in each row, so a change that
        // moves all scores would be noticed.
        const auto results = ranked(r, {fingering(g_open, 2.0f), fingering(g_over_b, 2.0f)});
        EXPECT_EQ(score_of(results, g_open), row.expected);
        EXPECT_EQ(score_of(results, g_over_b), 2.0f);
    }
}

TEST(PlayabilityRanking, LibraryBonusOnceForShapesSavedOnThisInstrument) {
    Ranking r = ranking("C");
    // The three fingerings press different frets, so none can push another out as a repeat of its
    // pattern.
    const Frets c_barre = {x, f(3), f(5), f(5), f(5), f(3)};
    const Frets c_high = {x, x, f(10), f(9), f(8), f(8)};
    SavedShape saved;
    saved.shape = shape("C", c_barre);
    // The same shape is saved twice. The bonus of 4 must count once, giving 3 - 4 = -1 and not -5.
    r.document.library = {saved, saved};
    // Saved with capo 2 while the document has none, so its frets stand for other pitches and earn
    // no bonus: the score stays 3.
    SavedShape other_capo = saved;
    other_capo.capo = 2;
    other_capo.shape = shape("C", c_high);
    r.document.library.push_back(other_capo);
    const auto results =
        ranked(r, {fingering(c_barre, 3.0f), fingering(c_high, 3.0f), fingering(c_open, 3.0f)});
    EXPECT_EQ(score_of(results, c_barre), -1.0f);
    EXPECT_EQ(score_of(results, c_high), 3.0f);
    EXPECT_EQ(score_of(results, c_open), -5.0f); // the familiar C
}

TEST(PlayabilityRanking, CompatibleLibraryShapesShareTuningCustomTuningAndCapo) {
    Document document;
    // The pitches are custom but the tuning name stays at its default. Entry 4 has equal pitches
    // under another name and is still left out, so both have to match.
    document.custom_tuning = OpenPitches{38, 45, 50, 55, 59, 64};
    SavedShape same;
    same.id = 1;
    same.shape = shape("C", c_open);
    same.custom_tuning = document.custom_tuning;
    // Each rejected entry is a copy of the first with one thing changed, so each rejection has a
    // single cause.
    SavedShape without_frets = same;
    without_frets.id = 2;
    without_frets.shape.frets.reset();
    SavedShape no_custom = same;
    no_custom.id = 3;
    no_custom.custom_tuning.reset();
    SavedShape other_name = same;
    other_name.id = 4;
    other_name.tuning = "Drop D";
    SavedShape other_capo = same;
    other_capo.id = 5;
    other_capo.capo = 1;
    SavedShape also_same = same;
    also_same.id = 6;
    document.library = {same, without_frets, no_custom, other_name, other_capo, also_same};

    std::vector<std::uint64_t> ids;
    for (const SavedShape* saved : document.compatible_library_shapes()) {
        ids.push_back(saved->id);
    }
    // The comparison covers order as well: the matching shapes come back in library order.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 6}));
}

TEST(PlayabilityRanking, SamePatternKeepsTheRootBassOrElseTheFullerFingering) {
    struct Row {
        std::string name;
        std::function<void(Ranking&)> change;
        std::vector<Frets> expected;
    };
    const Row rows[] = {
        // x32010 sounds the root C in the bass, so 032010 (bass E) goes.
        {"C with the default intent", [](Ranking&) {}, {c_open}},
        // Without a bass preference the six-string fingering stands for both.
        {"C with inner mutes allowed",
         [](Ranking& r) { r.intent.allow_inner_mutes = true; },
         {c_low_e}},
        {"C over E", [](Ranking& r) { r.shape.chord = "C/E"; }, {c_low_e}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ranking r = ranking("C");
        row.change(r);
        // 032010 gets the better score, 1.0 against 1.5, and still loses in the first row. For two
        // fingerings of one pattern the wanted bass outweighs the score.
        const auto results = ranked(r, {fingering(c_low_e, 1.0f), fingering(c_open, 1.5f)});
        EXPECT_EQ(positions_of(results.candidates), row.expected);
    }
}

// The placement has to be checked before patterns are merged. In the other order x32010 would
// replace 032010 for its C bass and then be refused by the tie, leaving nothing to offer.
TEST(PlayabilityRanking, OnlyFingeringsThePlacementAcceptsCollectTheirPattern) {
    // Steps 0 and 1 hold 032010 and step 1 ties the low E string to step 0,
    // so both need that string open: x32010 keeps neither tie. Step 2 is
    // free.
    Ranking r = ranking("C");
    Step held;
    held.shape = shape("C", c_low_e);
    Step tied = held;
    tied.performance[0] = StringConnection::Tie;
    // The last step is an untied copy, so the tie binds steps 0 and 1 only.
    r.document.steps = {held, tied, held};

    struct Row {
        std::string name;
        PlacementContext context;
        std::optional<std::uint64_t> cursor;
        std::vector<Frets> expected;
    };
    const Row rows[] = {
        {"no placement", search::NoPlacement{}, std::nullopt, {c_open}},
        {"the step tied out", search::StepPlacement{0}, std::nullopt, {c_low_e}},
        {"the step tied in", search::StepPlacement{1}, std::nullopt, {c_low_e}},
        {"a step without ties", search::StepPlacement{2}, std::nullopt, {c_open}},
        {"the draft without a cursor", search::DraftPlacement{}, std::nullopt, {c_open}},
        {"the draft on the tied step", search::DraftPlacement{}, 1, {c_low_e}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        r.context = row.context;
        // A draft without a cursor belongs to no step and has no ties to keep. With the cursor on
        // step 1 it takes on that step's tie. Context and cursor are both set for each row,
        // because the Ranking is shared between rows.
        r.document.cursor = row.cursor;
        const auto results = ranked(r, {fingering(c_low_e, 1.0f), fingering(c_open, 1.5f)});
        EXPECT_EQ(positions_of(results.candidates), row.expected);
    }
}

TEST(PlayabilityRanking, LabelsAndCountersOfTheRankedList) {
    Ranking chord = ranking("C");
    const auto with_chord = ranked(chord, {fingering(c_open, 1.0f)});
    ASSERT_EQ(with_chord.candidates.size(), 1u);
    EXPECT_EQ(with_chord.candidates[0].label, "C");
    // The ranking must hand on the counters it was given. One fingering is ranked here, yet 7 and
    // 11 are expected, so nothing may be recounted.
    EXPECT_EQ(with_chord.completed, 7u);
    EXPECT_EQ(with_chord.visited, 11u);
    EXPECT_TRUE(with_chord.budget_reached);

    Ranking notes;
    notes.shape.frets = c_open;
    const auto without_chord = ranked(notes, {fingering(c_open, 1.0f)});
    ASSERT_EQ(without_chord.candidates.size(), 1u);
    EXPECT_EQ(without_chord.candidates[0].label, "Notes");
}

// An empty list becomes an error and not an empty success, so callers that get a result need not
// treat an empty one as a normal case.
TEST(PlayabilityRanking, NothingToRankIsTheNoFingeringFailure) {
    EXPECT_EQ(outcome(rank(ranking("C"), {})),
              "The bounded search found no fingering under these held strings, voices, "
              "omissions and hand limits. Other fingerings may exist");
}

} // namespace search_playability_test
} // namespace
