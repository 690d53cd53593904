// Recommendation pages: the page count and slice, the page-level refusals,
// a refusal per target, the sticky cancellation, and realized pages that the
// editing model accepts as they are.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>

#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/service/recommendations/realization.hpp>

#include "model_fixtures.hpp"
#include "recommendation_notation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace recommendations_page_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using namespace lutmora_engine::recommendations;
using fret_core::CancellationTest;
using harmony_core::PitchClass;

// The top value of the page field is the edge case for showing pages from 1: index 1 reads as
// "page 2", but adding 1 here would wrap to 0, so the refusals expect the number to stay at
// 18446744073709551615.
constexpr std::uint64_t largest_page = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view cancelled = "Recommendation search cancelled";

// A test that reports the request stale from its `fires_at`-th question on.
struct CountingTest {
    // Counted from 1. Both 0 and 1 make the very first question come back stale, because `asked`
    // has already been raised when the two are compared.
    std::uint64_t fires_at = 0;
    std::uint64_t asked = 0;
    // Counting before comparing gives, for `fires_at` 3, the answers false, false, true, and true
    // for each later question. A cancellation must not be taken back once given, hence >= and not
    // ==.
    bool operator()() { return ++asked >= fires_at; }
};

// Family and replacement are left at their defaults; a test that needs them sets the fields on the
// returned query.
RecommendationQuery query_of(std::uint8_t scope, std::uint8_t root = all_roots,
                             std::uint64_t page = 0) {
    RecommendationQuery query;
    query.scope = scope;
    query.root = root;
    query.page = page;
    return query;
}

// The result is handed on unopened so that a test can look at either the page or the refusal.
// Every page in these tests is built with the same `low_neck()` search options, which keeps the
// expected fingerings comparable.
std::expected<RecommendationPage, RecommendationError>
page_of(const Document& document, const RecommendationQuery& query,
        CancellationTest cancellation = CancellationTest::never()) {
    return build_page(document, query, low_neck(), cancellation);
}

TEST(PageSlice, CutsTheCatalogIntoPagesOfSixteen) {
    struct Row {
        std::uint64_t total;
        std::uint64_t page;
        std::string expected; // the slice as "first..last of count", or the refusal
    };
    // `last` is exclusive: 17 targets make 2 pages, 0..16 and 16..17, and 972 make 61 with 12 on
    // the last. No targets still count as one page, so index 0 is valid there. The last row holds
    // 2^64 - 1 targets: its page starts at 18446744073709551600 and has 15 of them, and both
    // rounding up by adding 15 to the total and ending at first + 16 would overflow.
    const Row rows[] = {
        {0, 0, "0..0 of 1"},
        {0, 1, "Recommendation page 2 is outside 1 pages"},
        {1, 0, "0..1 of 1"},
        {16, 0, "0..16 of 1"},
        {16, 1, "Recommendation page 2 is outside 1 pages"},
        {17, 0, "0..16 of 2"},
        {17, 1, "16..17 of 2"},
        {17, 2, "Recommendation page 3 is outside 2 pages"},
        {972, 60, "960..972 of 61"},
        {0, largest_page, "Recommendation page 18446744073709551615 is outside 1 pages"},
        {largest_page, largest_page / 16,
         "18446744073709551600..18446744073709551615 of "
         "1152921504606846976"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.total << " targets, page " << row.page);
        const auto slice = page_slice(row.total, row.page);
        // Slice and refusal are folded into one string so that a single column of the table can
        // state either outcome. The indices in the rows count from 0, while the refusal texts
        // count from 1.
        const std::string seen = slice ? std::to_string(slice->first) + ".." +
                                             std::to_string(slice->last) + " of " +
                                             std::to_string(slice->page_count)
                                       : slice.error().message();
        EXPECT_EQ(seen, row.expected);
        if (!slice) {
            // The text comparison above does not cover the kind, which callers can branch on
            // without reading the message.
            EXPECT_EQ(slice.error().kind, RecommendationErrorKind::PageOutOfRange);
        }
    }
}

TEST(BuildPage, RefusesBeforeListingAnything) {
    Document invalid;
    // A capo of 13 is enough to fail the document check; everything else in the document keeps its
    // default.
    invalid.capo = 13;
    // No selected index is passed, so there is a step but none that a replacement could apply to.
    const Document no_selection = progression({step("C", c_major)});
    RecommendationQuery replace = query_of(scope_diatonic);
    replace.replace = true;
    struct Row {
        const char* name;
        // Held by reference, so the documents must outlive the table; both are locals declared
        // before it.
        const Document& document;
        RecommendationQuery query;
        CancellationTest cancellation;
        std::string expected;
    };
    // The first two rows use the same invalid document and query and differ only in the
    // cancellation test. That the first one reports the cancellation shows that this question is
    // asked before the document is looked at.
    const Row rows[] = {
        {"a stale request, before the document check", invalid, query_of(0),
         CancellationTest(&always_stale), std::string(cancelled)},
        {"an invalid document", invalid, query_of(0), CancellationTest::never(),
         "Invalid capo or tempo"},
        {"a replacement without a selected step", no_selection, replace, CancellationTest::never(),
         "Select a progression step before choosing a replacement"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto page = page_of(row.document, row.query, row.cancellation);
        // Reading `error()` of a result that holds a page is undefined, so the test has to stop
        // here and not merely record a failure.
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().message(), row.expected);
    }
}

TEST(BuildPage, AnEmptyCatalogIsOneEmptyPage) {
    // No diatonic chord of C major has the root C#.
    const Document document = sketch("C", c_major);
    // Root 1 is C#, counted in semitones from C. The query itself is valid, so the empty result
    // comes from the catalog and not from a refusal.
    const RecommendationQuery query = query_of(scope_diatonic, 1);
    const auto page = page_of(document, query);
    // GoogleTest evaluates the streamed message only when the assertion fails, so `error()` is not
    // touched on a page that was built.
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(page->page_count, 1U);
    EXPECT_EQ(page->total_targets, 0U);
    EXPECT_TRUE(page->targets.empty());
    // The page carries the document and query it was built from. The last test of this file hands
    // that document back to the model together with a realized target.
    EXPECT_EQ(page->document, document);
    EXPECT_EQ(page->query, query);
    EXPECT_TRUE(page->placement.progression_empty);

    struct Row {
        std::uint64_t page;
        std::string expected;
    };
    const Row rows[] = {
        {1, "Recommendation page 2 is outside 1 pages"},
        {largest_page, "Recommendation page 18446744073709551615 is outside 1 pages"},
    };
    // An empty catalog has index 0 as its one valid page, so index 1 is already outside, and the
    // largest index must be refused without its shown number wrapping to 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        const auto beyond = page_of(document, query_of(scope_diatonic, 1, row.page));
        ASSERT_FALSE(beyond.has_value());
        EXPECT_EQ(beyond.error().message(), row.expected);
    }
}

TEST(BuildPage, TheLastPageHoldsTheRestAndRealizesIt) {
    // The diatonic harmonies on D in C major: 18 targets, 2 pages.
    const Document document = progression({step("C", c_major), step("G", g_major)}, 0);
    // Narrowing the catalog to one root keeps it just above a page: 18 targets fill 16 places on
    // page 0 and leave 2 for page 1.
    const std::uint8_t d = harmony_core::index_of(PitchClass::D);
    const auto page = page_of(document, query_of(scope_diatonic, d, 1));
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(page->total_targets, 18U);
    EXPECT_EQ(page->page_count, 2U);
    ASSERT_EQ(page->targets.size(), 2U);

    // Placement and full list are computed again straight from the catalog, so the page is
    // compared with its source. The `false` asks for an insertion and has to agree with the query,
    // which does not ask for a replacement.
    const auto place = catalog::placement(document, false);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(page->placement, *place);
    const std::vector<RecommendationTarget> all =
        catalog::targets(document, query_of(scope_diatonic, d), *place);
    for (std::size_t i = 0; i < page->targets.size(); ++i) {
        const RecommendationTarget& target = page->targets[i];
        SCOPED_TRACE(target.chord.name());
        // Page 1 starts at 1 * 16, so its entry i is entry 16 + i of the whole list. A page that
        // sorted or filtered after slicing would fail here.
        EXPECT_EQ(target.chord, all[16 + i].chord);
        // Two booleans that differ mean exactly one is set: a target has either a realization or a
        // refusal, not both and not neither.
        EXPECT_NE(target.realization.has_value(), target.refusal.has_value());
    }

    const auto beyond = page_of(document, query_of(scope_diatonic, d, 2));
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().message(), "Recommendation page 3 is outside 2 pages");
}

TEST(BuildPage, ATargetThatCannotBeRealizedKeepsItsPlaceWithTheReason) {
    // Five strings are held on the open C shape and only the high E string
    // is free, so harmonies that need two tones C major lacks find nothing.
    VoicingIntent held;
    // Stopping one short of `string_count` leaves the last string free, which is the high E. The
    // muted low string is copied too, so it is held muted.
    for (std::size_t s = 0; s + 1 < string_count; ++s) {
        held.fixed[s] = c_major[s];
    }
    const Document document = sketch("C", std::nullopt, held);
    const auto page = page_of(document, query_of(scope_diatonic));
    ASSERT_TRUE(page.has_value()) << page.error().message();
    // Refused targets count towards the page, so it is full although more than half of its entries
    // have no fingering. The assertion also guards the indexing of `rows` below.
    ASSERT_EQ(page->targets.size(), targets_per_page);

    // The realized ones differ only on the high E string; the others need
    // tones the held strings leave no room for.
    const std::string refused = "The bounded search found no fingering under these held strings, "
                                "voices, omissions and hand limits. Other fingerings may exist";
    // On the high E string fret 5 sounds A, which turns the held C, E and G into Am7 or C6. Fret 1
    // in the next shape sounds F, which gives G13sus4 its seventh beside the root G, the fourth C
    // and the thirteenth E.
    const Frets a_on_top = {x, f(3), f(2), o, f(1), f(5)};
    const Frets f_on_top = {x, f(3), f(2), o, f(1), f(1)};
    struct Row {
        std::string name;
        std::optional<Frets> realized; // none: refused
    };
    // The rows stand in catalog order, so they pin the order of the first page as well as each
    // outcome. Emb6 and Em#5 land on the plain open C shape because its C, E and G serve them
    // without the B.
    const Row rows[] = {
        {"C", c_major},           {"Dm11", std::nullopt},   {"Emb6", c_major},
        {"Fmaj9", std::nullopt},  {"G13", std::nullopt},    {"Am7", a_on_top},
        {"Bm#5", std::nullopt},   {"C6", a_on_top},         {"Dm13", std::nullopt},
        {"Em#5", c_major},        {"Fmaj13", std::nullopt}, {"G13sus4", f_on_top},
        {"Am9", std::nullopt},    {"Bdim", std::nullopt},   {"C6/9", std::nullopt},
        {"D9sus4", std::nullopt},
    };
    for (std::size_t i = 0; i < targets_per_page; ++i) {
        const RecommendationTarget& target = page->targets[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(target.chord.name(), row.name);
        if (row.realized) {
            ASSERT_TRUE(target.realization.has_value()) << target.refusal.value_or("");
            EXPECT_EQ(target.realization->shape.frets, row.realized);
            EXPECT_FALSE(target.refusal.has_value());
            continue;
        }
        // The optional is compared as a whole, so a missing refusal fails as clearly as a wrong
        // sentence.
        EXPECT_EQ(target.refusal, refused);
        EXPECT_FALSE(target.realization.has_value());
    }
}

TEST(BuildPage, AStaleRequestAnywhereAbandonsThePage) {
    const Document document = sketch("C", c_major);
    // The first question is the page's own; later ones fall before, inside
    // or after some target's search and plan.
    for (const std::uint64_t fires_at : {2U, 3U, 50U, 400U}) {
        SCOPED_TRACE(fires_at);
        // A new counter for each row, since one that has fired stays stale and would cancel the
        // next page at its first question.
        CountingTest test{fires_at};
        const auto page = page_of(document, query_of(scope_diatonic), CancellationTest(test));
        // No partial page comes back, however many targets were done before the question that
        // fired. The row for 400 also relies on the build asking at least that many questions;
        // with fewer, the page would succeed and this line would fail.
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().kind, RecommendationErrorKind::Cancelled);
        EXPECT_EQ(page.error().message(), cancelled);
    }
}

TEST(BuildPage, ASourceOverABassKeepsThatBassOnEveryTarget) {
    // A minor over E in the sketch, no bass in its intent.
    const Document document = sketch("Am/E", std::nullopt);
    const auto page = page_of(document, query_of(scope_diatonic));
    ASSERT_TRUE(page.has_value()) << page.error().message();
    // An empty page would let the loop below pass without checking a single target.
    ASSERT_FALSE(page->targets.empty());
    for (const RecommendationTarget& target : page->targets) {
        SCOPED_TRACE(target.chord.name());
        // The bass has to reach both the intent, which a later edit is checked against, and the
        // chord, which gives the shape its name. Refused targets are held to it as well, so these
        // lines come before the skip.
        EXPECT_EQ(target.intent.bass, PitchClass::E);
        EXPECT_EQ(target.chord.bass(), PitchClass::E);
        if (!target.realization) {
            continue;
        }
        const Shape& realized = target.realization->shape;
        EXPECT_EQ(realized.chord, target.chord.name());
        ASSERT_TRUE(realized.frets.has_value());
        // Worked out from the frets, so it proves that E is really the lowest sounding note and
        // not just part of the chord name.
        EXPECT_EQ(Shape::bass_pitch_class(document, *realized.frets), PitchClass::E);
    }
    EXPECT_TRUE(std::ranges::any_of(
        page->targets, [](const RecommendationTarget& t) { return t.realization.has_value(); }));
}

TEST(BuildPage, AKeptStepIsOfferedOnlyWhereItsShapeFits) {
    Document document = progression({step("C", c_major), step("G", g_major)});
    document.steps[0].intent.keep_shape = true;
    // A replacement needs a selected step, and `progression` was called without one.
    document.select_step(0);
    // The diatonic harmonies on C: C itself, C5, C6, Cmaj7 and more.
    RecommendationQuery query = query_of(scope_diatonic, harmony_core::index_of(PitchClass::C));
    query.replace = true;
    const auto page = page_of(document, query);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    // Of the harmonies on C, only C itself stands on the kept open C shape.
    const std::vector<std::string> listed = {"Cmaj9", "Cmaj11", "Cmaj13",    "C6/9", "Cadd9",
                                             "Cmaj7", "Csus2",  "Csus2add6", "C",    "C5",
                                             "C6",    "Cadd11", "Csus4"};
    ASSERT_EQ(page->targets.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const RecommendationTarget& target = page->targets[i];
        SCOPED_TRACE(listed[i]);
        EXPECT_EQ(target.chord.name(), listed[i]);
        // Compared by the full name, since every entry starts with C. The open C shape sounds C, E
        // and G: it lacks the B of Cmaj7, and its E does not belong to C5.
        if (listed[i] != "C") {
            EXPECT_EQ(target.refusal, "The kept shape does not realize this target under its "
                                      "authored voice constraints");
            EXPECT_FALSE(target.realization.has_value());
            continue;
        }
        ASSERT_TRUE(target.realization.has_value()) << target.refusal.value_or("");
        EXPECT_EQ(target.realization->shape.frets, c_major);
        // The kept shape is the whole pool, so no searched fingering was added beside it.
        EXPECT_EQ(target.realization->candidate_count, 1U);
    }
}

TEST(BuildPage, EveryRealizedTargetIsAcceptedByTheModelAsItIs) {
    // The selected step carries an authored hand and a kept shape that an
    // insertion after it must release; the realized targets go in after
    // step 1 of three.
    Step authored = step("Am", a_minor);
    authored.intent.keep_shape = true;
    // One finger per string, low to high: middle, ring and index press the three fretted strings
    // of A minor, and the muted and open strings stay unknown.
    authored.shape.authored_fingering =
        AuthoredFingering{{Finger::unknown, Finger::unknown, Finger::middle, Finger::ring,
                           Finger::index, Finger::unknown},
                          {}};
    Document document = progression({step("C", c_major), authored, step("G", g_major)}, 1);
    // The model is to judge the recommendations, so the starting document, with its authored hand,
    // must itself be valid first.
    ASSERT_TRUE(document.validate().has_value());
    // Limiting the second query to triads on A brings plain A minor onto its page, the target that
    // can inherit the authored hand.
    RecommendationQuery a_triads = query_of(scope_diatonic, harmony_core::index_of(PitchClass::A));
    a_triads.family = static_cast<std::uint8_t>(harmony_core::QualityFamily::Triads);
    std::size_t applied = 0;
    bool inherited = false;
    for (const RecommendationQuery& query : {query_of(scope_all), a_triads}) {
        const auto page = page_of(document, query);
        ASSERT_TRUE(page.has_value()) << page.error().message();
        for (const RecommendationTarget& target : page->targets) {
            SCOPED_TRACE(target.chord.name());
            if (!target.realization) {
                continue;
            }
            // A fresh model for each target, because a reused one would already contain the
            // previous insertion and no longer match `page->document`.
            Model model = opened(document);
            // Position, shape and intent are passed on exactly as the page gave them; any repair
            // made here would hide a target that the model refuses.
            const auto placed = model.apply_harmony_recommendation(
                page->document, HarmonyPlacement::InsertAt,
                static_cast<std::size_t>(page->placement.position), target.realization->shape,
                target.intent);
            EXPECT_TRUE(placed.has_value()) << placed.error().message();
            ++applied;
            inherited = inherited || target.realization->shape.authored_fingering.has_value();
        }
    }
    // Unrealized targets are skipped, so without this count a page of nothing but refusals would
    // pass.
    EXPECT_GT(applied, 0U);
    EXPECT_TRUE(inherited); // A minor on the step's own positions keeps its hand
}

} // namespace recommendations_page_test
} // namespace
