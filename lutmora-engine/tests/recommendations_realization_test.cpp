// Realizing one recommended harmony: the option pool dealt over the neck,
// the locked neighbours of the planner's window, the kept shape, the
// authored hand carried over and the notes sounded outside the key.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/realization.hpp>

#include <lutmora_engine/service/search/engine/bounded.hpp>

#include "model_fixtures.hpp"
#include "recommendation_notation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace recommendations_realization_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using namespace lutmora_engine::recommendations;
using fret_core::CancellationTest;
using harmony_core::PitchClass;

// Pool order is preserved, so tests can compare both which fingerings were chosen and the order in
// which they were dealt.
std::vector<Frets> positions_of(const realization::OptionPool& pool) {
    std::vector<Frets> positions;
    for (const run::StepCandidate& entry : pool.candidates) {
        positions.push_back(to_string_fret(entry.states));
    }
    return positions;
}

// 105 distinct fingerings whose lowest fretted fret is 1 to 3.
std::vector<Frets> low_fingerings() {
    // The innermost loop runs over `c`, and a <= 3 bounds the lowest fret. There are 3 * 5 * 7 =
    // 105 fingerings, 35 for each `a`, so entry 48 is frets 2, 2, 6: 35 for a = 1, 7 for a = 2
    // with b = 1, then 6 more.
    std::vector<Frets> fingerings;
    for (std::uint8_t a = 1; a <= 3; ++a) {
        for (std::uint8_t b = 1; b <= 5; ++b) {
            for (std::uint8_t c = 1; c <= 7; ++c) {
                fingerings.push_back({f(a), f(b), f(c), x, x, x});
            }
        }
    }
    return fingerings;
}

TEST(OptionPool, KeepsFortyEightOfAHundredLowFingeringsAndSaysSo) {
    std::vector<Frets> fingerings = low_fingerings();
    // Any number above the limit would do; with 100 the pool has to leave 52 out and report that
    // it did.
    fingerings.resize(100);
    std::vector<search::VoicingCandidate> ranked;
    for (const Frets& frets : fingerings) {
        ranked.push_back(searched(frets));
    }
    const auto pool = realization::option_pool(Document{}, std::nullopt, ranked);
    ASSERT_TRUE(pool.has_value()) << pool.error().message();
    EXPECT_EQ(pool->candidates.size(), realization::option_pool_limit);
    EXPECT_TRUE(pool->truncated);
    // One region only: the pool is the best 48 in rank order.
    fingerings.resize(48);
    // The same list, cut to its first 48, is the expectation, because the fingerings were ranked
    // in the order they were generated.
    EXPECT_EQ(positions_of(*pool), fingerings);
}

TEST(OptionPool, DealsOneFingeringPerRegionInRegionOrder) {
    // Lowest fretted frets 1, 5, 9, 13, 17 and 21, ranked highest first.
    std::vector<Frets> by_region;
    for (std::uint8_t region = 0; region < 6; ++region) {
        // The first fretted string moves up four frets per region: region 0 gives fret 1 and
        // region 5 gives 21. The second string lies one fret higher, so the highest fret used is
        // 22, still on the neck.
        const auto low = static_cast<std::uint8_t>(4 * region + 1);
        by_region.push_back({x, f(low), f(static_cast<std::uint8_t>(low + 1)), x, x, x});
    }
    std::vector<search::VoicingCandidate> ranked;
    // Ranked in reverse on purpose. A pool that simply followed the rank would begin with fret 21,
    // so getting the lowest region first shows that the regions are dealt in neck order.
    for (auto it = by_region.rbegin(); it != by_region.rend(); ++it) {
        ranked.push_back(searched(*it));
    }
    const auto pool = realization::option_pool(Document{}, std::nullopt, ranked);
    ASSERT_TRUE(pool.has_value()) << pool.error().message();
    EXPECT_EQ(positions_of(*pool), by_region);
    // Six fingerings fit well below the limit, so dealing by region alone must not count as
    // truncation.
    EXPECT_FALSE(pool->truncated);
}

TEST(OptionPool, PutsTheKeptShapeFirstAndOnlyOnce) {
    const std::vector<search::VoicingCandidate> ranked{searched(c_major), searched(c_over_e)};
    struct Row {
        const char* name;
        std::optional<Frets> kept;
        std::vector<search::VoicingCandidate> ranked;
        std::vector<Frets> expected;
    };
    // In the first row three inputs, one kept and two ranked, give two entries because the open C
    // shape appears in both. The last row shows that an empty pool is a valid result here and not
    // a refusal.
    const Row rows[] = {
        {"kept equals the best", c_major, ranked, {c_major, c_over_e}},
        {"kept elsewhere", a_minor, ranked, {a_minor, c_major, c_over_e}},
        {"kept alone", c_major, {}, {c_major}},
        {"nothing", std::nullopt, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto pool = realization::option_pool(Document{}, row.kept, row.ranked);
        ASSERT_TRUE(pool.has_value()) << pool.error().message();
        EXPECT_EQ(positions_of(*pool), row.expected);
        EXPECT_FALSE(pool->truncated);
    }
}

TEST(OptionPool, RefusesPositionsThatCannotSound) {
    // Fret 25 lies just outside the range the instrument allows, and the other strings are muted,
    // so that one note is the sole cause of the refusal.
    const Frets beyond_neck{x, f(25), x, x, x, x};
    for (const bool as_kept : {true, false}) {
        SCOPED_TRACE(as_kept ? "kept" : "searched");
        const std::vector<search::VoicingCandidate> ranked{searched(beyond_neck)};
        // The kept case passes no ranked candidates, so its refusal can come only from the kept
        // shape. Both routes into the pool must refuse with the same sentence.
        const auto pool = as_kept ? realization::option_pool(Document{}, beyond_neck, {})
                                  : realization::option_pool(Document{}, std::nullopt, ranked);
        ASSERT_FALSE(pool.has_value());
        EXPECT_EQ(pool.error().message(), "A fret exceeds the instrument range");
    }
}

TEST(AnchorOption, LocksARealizedNeighbourAndSkipsAnUnrealizedOne) {
    const Document document;
    realization::PlanWindow window;
    // A neighbour with a chord name but no positions is a success that adds nothing: the planner
    // has no place on the neck to anchor to, and that must not stop the realization.
    ASSERT_TRUE(realization::anchor_option(document, Shape{"G", std::nullopt, std::nullopt},
                                           PlanStep::previous(0), window));
    EXPECT_TRUE(window.tables.empty());
    EXPECT_TRUE(window.steps.empty());

    ASSERT_TRUE(
        realization::anchor_option(document, shape("G", g_major), PlanStep::following(3), window));
    ASSERT_EQ(window.tables.size(), 1U);
    // The table holds a single candidate, so the lock points at index 0 and the planner has no
    // other choice for this step.
    EXPECT_EQ(window.tables[0].locked, std::optional<std::uint64_t>(0));
    ASSERT_EQ(window.tables[0].candidates.size(), 1U);
    EXPECT_EQ(to_string_fret(window.tables[0].candidates[0].states), g_major);
    // Tables and steps grow together, one step label for each table, which is how a chosen index
    // is later matched to its step.
    EXPECT_EQ(window.steps, (std::vector<PlanStep>{PlanStep::following(3)}));

    const auto refused = realization::anchor_option(document, shape("G", {f(25), x, x, x, x, x}),
                                                    PlanStep::draft(), window);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "A fret exceeds the instrument range");
    // The refusal leaves the window as it was, with just the table of the earlier G.
    EXPECT_EQ(window.tables.size(), 1U);
}

// The target named `name` of `document`'s catalog for `query`, with the
// placement it was listed for.
struct Listed {
    Placement placement;
    std::optional<RecommendationTarget> target;
};

// Looks a target up by its chord name, so the realization tests work on targets the catalog really
// offers. GoogleTest's ASSERT macros need a function returning void, so failures are recorded with
// EXPECT and the early return is written out.
Listed listed(const Document& document, const std::string& name, bool replace = false) {
    RecommendationQuery query;
    query.scope = scope_all;
    // The query and the placement must be told the same thing; otherwise the targets would be
    // listed for a different edit from the one they are realized for.
    query.replace = replace;
    const auto place = catalog::placement(document, replace);
    EXPECT_TRUE(place.has_value());
    if (!place) {
        return {};
    }
    Listed found{*place, std::nullopt};
    for (RecommendationTarget& target : catalog::targets(document, query, *place)) {
        if (target.chord.name() == name) {
            // Moving out of the list is fine, as it is not used after the loop. Should a name
            // occur twice, the last one wins.
            found.target = std::move(target);
        }
    }
    EXPECT_TRUE(found.target.has_value()) << name;
    return found;
}

std::expected<TargetRealization, RecommendationError>
realize(const Document& document, const std::string& name, bool replace = false,
        const SearchOptions& options = low_neck(),
        CancellationTest cancellation = CancellationTest::never()) {
    const Listed found = listed(document, name, replace);
    if (!found.target) {
        // `listed` has already recorded the failure; the default error merely lets the caller end
        // without reading an empty target.
        return std::unexpected(RecommendationError{});
    }
    return realization::realize_target(document, found.placement, *found.target, options,
                                       cancellation);
}

TEST(RealizeTarget, PlansBetweenTheRealizedNeighbours) {
    Step unrealized_g = step("G", g_major);
    // The step keeps its chord but loses its positions, the state of a neighbour that cannot
    // anchor the plan.
    unrealized_g.shape.frets.reset();
    struct Row {
        const char* name;
        Document document;
        bool replace;
        std::vector<PlanStep> expected;
    };
    // The index given to `progression` is the selected step. An insertion goes after it, so
    // selecting 0 of two steps puts the target between previous(0) and following(1). A replacement
    // leaves out the selected step itself: replacing 1 of three gives previous(0) and
    // following(2). An empty progression uses the sketch as its left neighbour, if that has
    // positions.
    const Row rows[] = {
        {"empty progression, realized sketch",
         sketch("C", c_major),
         false,
         {PlanStep::draft(), PlanStep::target()}},
        {"empty progression, sketch without positions",
         sketch("C", std::nullopt),
         false,
         {PlanStep::target()}},
        {"insertion after the last step",
         progression({step("C", c_major), step("Am", a_minor)}, 1),
         false,
         {PlanStep::previous(1), PlanStep::target()}},
        {"insertion between realized steps",
         progression({step("C", c_major), step("G", g_major)}, 0),
         false,
         {PlanStep::previous(0), PlanStep::target(), PlanStep::following(1)}},
        {"following step without positions",
         progression({step("C", c_major), unrealized_g}, 0),
         false,
         {PlanStep::previous(0), PlanStep::target()}},
        {"replacing the middle step",
         progression({step("C", c_major), step("Am", a_minor), step("G", g_major)}, 1),
         true,
         {PlanStep::previous(0), PlanStep::target(), PlanStep::following(2)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.document.validate().has_value());
        const auto realized = realize(row.document, "Em", row.replace);
        ASSERT_TRUE(realized.has_value()) << outcome(realized);
        EXPECT_EQ(realized->plan_steps, row.expected);
        // The plan has one chosen index for each step, in the same order; the loop below relies on
        // that to find the neighbours.
        ASSERT_EQ(realized->plan.chosen.size(), row.expected.size());
        EXPECT_EQ(realized->shape.chord, "Em");
        ASSERT_TRUE(realized->shape.frets.has_value());
        // Checked against an empty intent, so what is tested is whether the positions are valid
        // for the chord in this document.
        EXPECT_TRUE(realized->shape.validate_with_intent(row.document, VoicingIntent{}));
        EXPECT_GE(realized->candidate_count, 1U);
        EXPECT_LE(realized->candidate_count, realization::option_pool_limit);
        EXPECT_EQ(realized->weights, fret_core::phrase::Weights{});
        EXPECT_FALSE(realized->search_note.has_value());
        for (std::size_t s = 0; s < row.expected.size(); ++s) {
            // The target's own index is left unchecked, since the planner may pick any entry of
            // its pool.
            if (row.expected[s] != PlanStep::target()) {
                EXPECT_EQ(realized->plan.chosen[s], 0U); // a locked neighbour
            }
        }
    }
}

// The step kept as C, selected for replacement.
Document kept_c() {
    Document document = progression({step("C", c_major), step("G", g_major)});
    document.steps[0].intent.keep_shape = true;
    document.select_step(0);
    return document;
}

TEST(RealizeTarget, AKeptShapeStandsForTheTargetOnlyWhenItRealizesIt) {
    const std::string refused =
        "The kept shape does not realize this target under its authored voice constraints";
    const Document kept = kept_c();
    Document unrealized = kept;
    // `keep_shape` stays set while the positions are gone, so the step asks to keep something it
    // does not have.
    unrealized.steps[0].shape.frets.reset();
    unrealized.select_step(0);

    struct Row {
        const char* name;
        const Document& document;
        const char* target;
        std::string expected;
    };
    // A missing shape is refused with the same sentence as one that does not fit. Neither case
    // falls back to a search, although an A minor or a C could be found on this neck.
    const Row rows[] = {
        {"kept shape realizes C", kept, "C", "ok"},
        {"kept shape is no A minor", kept, "Am", refused},
        {"nothing to keep", unrealized, "C", refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto realized = realize(row.document, row.target, true);
        ASSERT_EQ(outcome(realized), row.expected);
        if (!realized) {
            continue;
        }
        EXPECT_EQ(realized->shape.frets, c_major);
        EXPECT_EQ(realized->candidate_count, 1U);
        EXPECT_FALSE(realized->pool_truncated);
    }
}

TEST(RealizeTarget, TheKeptShapeStandsInWhenTheSearchFails) {
    const Document document = progression({step("C", c_major), step("G", g_major)}, 0);
    // The search is run on its own first to obtain its sentence, which must later appear word for
    // word in the realization.
    const auto search = search::generate_candidates(
        document, Shape{"C", std::nullopt, std::nullopt}, VoicingIntent{}, refused_options(),
        CancellationTest::never(),
        search::RealizationPlacement{HarmonyPlacement::ReplaceSelected, 0});
    ASSERT_FALSE(search.has_value());
    const std::string sentence = search.error().message();
    EXPECT_EQ(sentence, "The requested hand window lies beyond the available neck with this capo");

    // The step is not marked to keep its shape. When replacing, its current positions are offered
    // all the same, and they alone fill the pool here.
    const auto realized = realize(document, "C", true, refused_options());
    ASSERT_TRUE(realized.has_value()) << outcome(realized);
    EXPECT_EQ(realized->shape.frets, c_major);
    // The search failure is reported as a note beside a successful result, so the caller can tell
    // that this shape did not come from the search.
    EXPECT_EQ(realized->search_note, sentence);
    EXPECT_EQ(realized->candidate_count, 1U);
    EXPECT_FALSE(realized->pool_truncated);
    EXPECT_FALSE(realized->search_budget_exhausted);

    // The step's C shape does not realize A minor, so nothing stands in.
    EXPECT_EQ(outcome(realize(document, "Am", true, refused_options())), sentence);
    // An insertion keeps no shape.
    EXPECT_EQ(outcome(realize(document, "C", false, refused_options())), sentence);
}

TEST(RealizeTarget, CarriesTheAnchorsAuthoredHandOnlyOverItsOwnPositions) {
    // Every string pinned to the open C shape, so C can only be that shape.
    VoicingIntent pinned;
    for (std::size_t s = 0; s < string_count; ++s) {
        pinned.fixed[s] = c_major[s];
    }
    Step authored = step("C", c_major);
    authored.shape.authored_fingering = c_hand;
    authored.intent = pinned;
    Document same = progression({authored}, 0);
    Step free_hand = authored;
    // The second document drops the pins but keeps the authored hand. With all strings held on C,
    // a G would have no fingering at all and the case of moved positions could not be reached.
    free_hand.intent = VoicingIntent{};
    Document other = progression({free_hand}, 0);
    ASSERT_TRUE(same.validate().has_value());

    const auto carried = realize(same, "C");
    ASSERT_TRUE(carried.has_value()) << outcome(carried);
    EXPECT_EQ(carried->shape.frets, c_major);
    // An authored hand names a finger for each string of one particular shape, so it stays valid
    // here because the frets are identical.
    EXPECT_EQ(carried->shape.authored_fingering, c_hand);

    const auto moved = realize(other, "G");
    ASSERT_TRUE(moved.has_value()) << outcome(moved);
    // Makes sure that the positions really changed; otherwise the next line would not be testing
    // the loss of the hand.
    EXPECT_NE(moved->shape.frets, c_major);
    EXPECT_FALSE(moved->shape.authored_fingering.has_value());
}

TEST(RealizeTarget, NamesTheNotesItSoundsOutsideTheKey) {
    const Document document = sketch("C", c_major);
    struct Row {
        const char* target;
        std::vector<PitchClass> expected;
    };
    // Measured against C major: C7 adds B flat, spelled `As` in this enumeration, and E major
    // brings G sharp as its third. C itself stays inside the key and yields an empty list.
    const Row rows[] = {
        {"C", {}},
        {"C7", {PitchClass::As}},
        {"E", {PitchClass::Gs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const auto realized = realize(document, row.target);
        ASSERT_TRUE(realized.has_value()) << outcome(realized);
        EXPECT_EQ(realized->sounding_outside_key, row.expected);
    }
}

TEST(RealizeTarget, AStaleRequestEndsTheRealization) {
    struct Row {
        const char* name;
        Document document;
        const char* target;
        bool replace;
    };
    // The second row would be refused by the kept shape without the stale answer. Expecting the
    // cancellation there shows that it takes precedence over that refusal.
    const Row rows[] = {
        {"a searched target", sketch("C", c_major), "G", false},
        {"a target the kept shape refuses", kept_c(), "Am", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto realized = realize(row.document, row.target, row.replace, low_neck(),
                                      CancellationTest(&always_stale));
        ASSERT_FALSE(realized.has_value());
        // Kind and text are both checked, as the caller must be able to tell an abandoned request
        // from a target that has no fingering.
        EXPECT_EQ(realized.error().kind, RecommendationErrorKind::Cancelled);
        EXPECT_EQ(realized.error().message(), "Recommendation search cancelled");
    }
}

TEST(RealizeTarget, ATargetTheKeptShapeRefusesIsNotSearched) {
    std::uint64_t asked = 0;
    // Captured by reference so that the count can be read after the call. The answer is always
    // false, so the questions are counted without any of them ending the work.
    const auto counting = [&asked] {
        ++asked;
        return false;
    };
    const auto refused = realize(kept_c(), "Am", true, low_neck(), CancellationTest(counting));
    ASSERT_FALSE(refused.has_value());
    // A kind of its own separates this refusal from a search that ran and found nothing.
    EXPECT_EQ(refused.error().kind, RecommendationErrorKind::KeptShapeRefused);
    EXPECT_EQ(asked, 1U); // once, where the search would have begun
}

} // namespace recommendations_realization_test
} // namespace
