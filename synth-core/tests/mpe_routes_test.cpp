// The three checks of an MPE routing table: what each variant accepts, the
// first problem in table order with its code and payload, the validity of a
// track before its sharing, and the engine's sentence of every code.
#include <synth_core/synth/mpe/mpe_routes.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace mpe_routes_test {

using namespace synth_core;
using Code = MpeRouteCheck::Code;

// Both zones get 7 member channels in every route built here, so the cases differ only in the
// input and the two tracks.
MpeInputConfig route(std::uint8_t input, std::uint8_t lower, std::uint8_t upper) {
    return MpeInputConfig{.lower_members = 7,
                          .upper_members = 7,
                          .input = input,
                          .lower_track = lower,
                          .upper_track = upper};
}

// A default-constructed check is the accepted verdict. The passing cases compare against it, and
// the last test asks that its as_result() hold a value.
constexpr MpeRouteCheck accepted{};

// Eight modular tracks, every one present and taking MPE input.
const std::vector<std::uint32_t> modular_kinds(8, 0);
// Passed as both the presence table and the MPE table of check_prepared, so a route on tracks 0 to
// 7 can only fail there on its structure.
const std::vector<std::uint8_t> all_present(8, 1);

struct Case {
    std::string label;
    std::vector<MpeInputConfig> routes;
    // Order is code, input, track. A problem of the input leaves the track 0, a shared track
    // leaves the input 0, and an unsupported track fills in both.
    MpeRouteCheck expected;
};

TEST(MpeRoutes, AnEmptyTableAndTwoDistinctRoutesPassEveryVariant) {
    // Inputs 0 and 15 are the two ends of the accepted range, and the four tracks are all
    // different.
    const std::vector<std::vector<MpeInputConfig>> tables{
        {},
        {route(0, 0, 1), route(15, 2, 3)},
    };
    for (const auto& routes : tables) {
        SCOPED_TRACE(routes.size());
        EXPECT_EQ(MpeRoutes::check_structure(routes), accepted);
        EXPECT_EQ(MpeRoutes::check_description(routes, modular_kinds), accepted);
        EXPECT_EQ(MpeRoutes::check_prepared(routes, all_present, all_present), accepted);
        EXPECT_TRUE(MpeRoutes::check_structure(routes).accepted());
    }
    // An empty table needs no tracks at all.
    EXPECT_EQ(MpeRoutes::check_description({}, {}), accepted);
    EXPECT_EQ(MpeRoutes::check_prepared({}, {}, {}), accepted);
}

// The tracks named here all lie below 8, where both the kinds and the prepared tables have valid
// entries. The three variants must therefore agree on every case.
TEST(MpeRoutes, EachVariantReportsTheFirstStructuralProblemInTableOrder) {
    // Several cases hold two problems to pin down the order. In route(4, 1, 0) after route(4, 0,
    // 1), both the input and the tracks are repeated, and the duplicated input is reported. Routes
    // are finished one at a time, so the shared track 5 of the first route wins over input 16 in
    // the second.
    const std::vector<Case> cases{
        {"input 16", {route(16, 0, 1)}, {Code::InputOutOfRange, 16, 0}},
        {"input 255", {route(0, 0, 1), route(255, 2, 3)}, {Code::InputOutOfRange, 255, 0}},
        {"two routes on input 3", {route(3, 0, 1), route(3, 2, 3)}, {Code::InputDuplicated, 3, 0}},
        {"lower and upper on one track", {route(2, 4, 4)}, {Code::TrackShared, 0, 4}},
        {"a track of an earlier route",
         {route(0, 0, 1), route(1, 2, 1)},
         {Code::TrackShared, 0, 1}},
        {"the input checked before the tracks",
         {route(4, 0, 1), route(4, 1, 0)},
         {Code::InputDuplicated, 4, 0}},
        {"a shared track before a later input 16",
         {route(0, 5, 5), route(16, 0, 1)},
         {Code::TrackShared, 0, 5}},
        {"input 16 before a later duplicate",
         {route(16, 0, 1), route(1, 2, 3), route(1, 4, 5)},
         {Code::InputOutOfRange, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(MpeRoutes::check_structure(c.routes), c.expected);
        EXPECT_EQ(MpeRoutes::check_description(c.routes, modular_kinds), c.expected);
        EXPECT_EQ(MpeRoutes::check_prepared(c.routes, all_present, all_present), c.expected);
    }
}

// Only tracks 0 and 2 are usable here. A track's validity is examined before its sharing, and the
// lower track before the upper one.
TEST(MpeRoutes, TheDescriptionVariantWantsAnExistingModularTrack) {
    // Three tracks; track 1 plays another kind (4, the pluck model).
    const std::vector<std::uint32_t> kinds{0, 4, 0};
    // With three tracks the highest index is 2, so route(0, 3, 3) is both missing and shared, and
    // is reported as unsupported. route(0, 2, 2) names an existing track and fails only for
    // sharing. In the fourth case lower track 3 is missing and upper track 2 is already taken by
    // the first route; the lower one is reported.
    const std::vector<Case> cases{
        {"a track equal to the track count, in both zones",
         {route(0, 3, 3)},
         {Code::TrackUnsupported, 0, 3}},
        {"a missing upper track", {route(6, 0, 200)}, {Code::TrackUnsupported, 6, 200}},
        {"a track of another kind", {route(2, 0, 1)}, {Code::TrackUnsupported, 2, 1}},
        {"a missing lower track before a shared upper one",
         {route(0, 0, 2), route(1, 3, 2)},
         {Code::TrackUnsupported, 1, 3}},
        {"a shared track on the upper zone", {route(0, 2, 2)}, {Code::TrackShared, 0, 2}},
        {"a missing track before a later input 16",
         {route(0, 9, 0), route(16, 0, 2)},
         {Code::TrackUnsupported, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(MpeRoutes::check_description(c.routes, kinds), c.expected);
    }
    // The structure alone never looks at the tracks: the route on track 3
    // twice is refused only for sharing.
    EXPECT_EQ(MpeRoutes::check_structure(std::vector{route(0, 3, 3)}),
              (MpeRouteCheck{Code::TrackShared, 0, 3}));
}

TEST(MpeRoutes, ThePreparedVariantWantsBothEntriesWithinBothTables) {
    // Track 1 is absent, track 2 takes no MPE input, track 3 lies past the
    // presence table and track 4 past both.
    const std::vector<std::uint8_t> present{1, 0, 1};
    // One entry longer than the presence table, so track 3 has an MPE entry but no presence entry.
    // A check bounded by this table alone would read past the other.
    const std::vector<std::uint8_t> mpe{1, 1, 0, 1};
    // Track 0 is the only one usable in both tables, so no route of two distinct tracks can pass.
    // The first case shows that track 0 is valid by getting as far as the sharing problem.
    const std::vector<Case> cases{
        {"a valid track in both zones", {route(0, 0, 0)}, {Code::TrackShared, 0, 0}},
        {"an absent track", {route(1, 0, 1)}, {Code::TrackUnsupported, 1, 1}},
        {"a track without MPE", {route(2, 2, 0)}, {Code::TrackUnsupported, 2, 2}},
        {"past the presence table", {route(3, 3, 0)}, {Code::TrackUnsupported, 3, 3}},
        {"past both tables", {route(4, 0, 4)}, {Code::TrackUnsupported, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(MpeRoutes::check_prepared(c.routes, present, mpe), c.expected);
    }
}

TEST(MpeRouteCheck, EachCodeBecomesTheEnginesRefusalWithItsSentence) {
    struct Row {
        MpeRouteCheck check;
        const char* text;
    };
    // The rows give each sentence distinct numbers where it prints two: input 2 and track 9 in the
    // last one would show a swap of the fields.
    const Row rows[] = {
        {{Code::InputOutOfRange, 16, 0}, "MPE input 16 is outside 0..16"},
        {{Code::InputDuplicated, 3, 0}, "MPE input 3 is configured more than once"},
        {{Code::TrackShared, 0, 4}, "MPE track 4 is shared by multiple zones or inputs"},
        {{Code::TrackUnsupported, 2, 9},
         "MPE input 2 track 9 does not support independent notes and global expression"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = row.check.as_result();
        // An ASSERT, because error() is only meaningful on a refusal; a success here ends the test
        // before the next line reads it.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(message(result.error()), row.text);
    }
    EXPECT_TRUE(accepted.as_result().has_value());
}

} // namespace mpe_routes_test
} // namespace
