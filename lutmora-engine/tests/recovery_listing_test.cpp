// Listing the snapshots nobody settled: which sessions are listed, the 32
// newest kept, and the steps of at most 32 entries.
#include "recovery_fixtures.hpp"

#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace recovery_listing_test {

using namespace lutmora_engine::recovery;
using recovery_fixtures::SessionLayout;
using test_support::TempDir;

constexpr const char* older_omitted =
    "Only the newest recovery candidates are listed; older snapshots were preserved";

class RecoveryListingTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialized from dir, which therefore has to stay declared above it.
    std::string root = dir.path("recovery");

    // Opening a listing fails on a root that does not exist, so the directory is made even for a
    // test that adds no session itself.
    void SetUp() override { std::filesystem::create_directories(root); }

    // Gives the session its ownership file without a lock, which is what a listing needs to take
    // it for ended. The layout is returned by value so that a test can chain its further files.
    SessionLayout left_behind(const std::string& name) {
        SessionLayout layout(root, name);
        layout.with_ownership();
        return layout;
    }

    struct Listed {
        std::vector<std::string> names;
        std::vector<std::string> warnings;
        std::size_t steps = 0;
        std::vector<RecoveryCandidate> candidates;
    };
    // Runs a whole listing.
    Listed list(const std::string& own_name = "session-own000") {
        auto listing = RecoveryStore::open_root(root, own_name);
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a listing that did open.
        EXPECT_TRUE(listing.has_value()) << listing.error().message();
        Listed listed;
        if (!listing) {
            return listed;
        }
        // The limit on steps makes a listing that never reports its end stop here instead of
        // hanging the test run.
        for (bool ended = false; !ended && listed.steps < 1000;) {
            ListingBatch batch = RecoveryStore::list_candidates(*listing);
            ++listed.steps;
            // Warnings are gathered because each batch brings its own, while the candidates are
            // replaced: a batch carries the sorted list kept so far, so the last one holds the
            // result.
            listed.warnings.insert(listed.warnings.end(), batch.warnings.begin(),
                                   batch.warnings.end());
            listed.candidates = std::move(batch.candidates);
            ended = batch.ended;
        }
        for (const RecoveryCandidate& candidate : listed.candidates) {
            listed.names.push_back(candidate.session_name);
        }
        return listed;
    }
};

TEST_F(RecoveryListingTest, ListsWhatNoMarkerSettlesAndSkipsWhatIsHeld) {
    // A marker settles a snapshot when its disposition is Saved or Discarded and its revision
    // reaches the snapshot's. For revision 4, Saved through 4 or 9 hides it and Saved through 3
    // does not, while Unsaved hides nothing even through 9. Either marker is enough:
    // session-dism9x is hidden by its dismissal despite an Unsaved state.
    const struct {
        const char* name;
        std::uint64_t revision;
        std::optional<std::pair<std::uint64_t, Disposition>> state;
        std::optional<std::uint64_t> dismissed;
        bool listed;
    } cases[] = {
        {"session-nomark", 4, std::nullopt, std::nullopt, true},
        {"session-unsave", 4, std::pair{4, Disposition::Unsaved}, std::nullopt, true},
        {"session-unsav9", 4, std::pair{9, Disposition::Unsaved}, std::nullopt, true},
        {"session-saved0", 4, std::pair{4, Disposition::Saved}, std::nullopt, false},
        {"session-saved9", 4, std::pair{9, Disposition::Saved}, std::nullopt, false},
        {"session-savedo", 4, std::pair{3, Disposition::Saved}, std::nullopt, true},
        {"session-discrd", 4, std::pair{4, Disposition::Discarded}, std::nullopt, false},
        {"session-dismis", 4, std::nullopt, 4, false},
        {"session-dism9x", 4, std::pair{1, Disposition::Unsaved}, 9, false},
        {"session-dismol", 4, std::nullopt, 3, true},
    };
    for (const auto& c : cases) {
        SessionLayout session = left_behind(c.name);
        session.with_snapshot(c.revision);
        if (c.state) {
            session.with_state(c.state->first, c.state->second);
        }
        if (c.dismissed) {
            session.with_dismissal(*c.dismissed);
        }
    }
    // All the sessions lie in one root and are listed together, so a marker that affected a
    // neighbouring session would show as well.
    const Listed listed = list();
    EXPECT_TRUE(listed.warnings.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool found =
            std::find(listed.names.begin(), listed.names.end(), c.name) != listed.names.end();
        EXPECT_EQ(found, c.listed);
    }
}

TEST_F(RecoveryListingTest, ADoubtfulMarkerListsTheSnapshotWithAWarning) {
    left_behind("session-badsta").with_snapshot(4).with_file("state.json", "{\"schema\":1}");
    // The readable state alone would settle revision 4. The unreadable dismissal next to it still
    // puts the snapshot on the list, so doubt about one marker outweighs the other.
    left_behind("session-baddis")
        .with_snapshot(4)
        .with_state(4, Disposition::Saved)
        .with_file("dismissed.json", "not json");
    const Listed listed = list();
    std::vector<std::string> names = listed.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"session-baddis", "session-badsta"}));
    ASSERT_EQ(listed.warnings.size(), 2U);
    std::vector<std::string> warnings = listed.warnings;
    // A directory yields its entries in no fixed order, so the warnings are compared sorted.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings[0], "Unreadable recovery state '" + root +
                               "/session-baddis/dismissed.json': expected ident at line 1 column "
                               "2; file preserved");
    // The text {"schema":1} is 12 bytes long, and the missing member is noticed at the closing
    // brace, hence column 12.
    EXPECT_EQ(warnings[1], "Unreadable recovery state '" + root +
                               "/session-badsta/state.json': missing field `session_id` at line 1 "
                               "column 12; file preserved");
}

TEST_F(RecoveryListingTest, EntriesThatAreNotCandidatesAreSkippedOrReported) {
    left_behind("session-listed").with_snapshot(1);
    left_behind("session-empty0");                          // no snapshot: silent
    SessionLayout(root, "session-nolock").with_snapshot(1); // no ownership file: warned
    left_behind("session-broken").with_file("snapshot.recovery.json", "{}"); // warned
    left_behind("session-bad.name").with_snapshot(1);    // not an identity: warned
    left_behind(".new-session-abcdef").with_snapshot(1); // hidden: silent
    left_behind("sessio").with_snapshot(1);              // too short: silent
    left_behind("archive-abcdef").with_snapshot(1);      // other prefix: silent
    // A plain file without the session prefix is passed over in silence, like the directories that
    // lack it.
    test_support::write_file(root + "/notes.txt", "");

    const Listed listed = list();
    EXPECT_EQ(listed.names, std::vector<std::string>{"session-listed"});
    std::vector<std::string> warnings = listed.warnings;
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Invalid recovery identity",
                            "No such file or directory (os error 2)",
                            "Unreadable recovery snapshot '" + root +
                                "/session-broken/snapshot.recovery.json': missing field `schema` "
                                "at line 1 column 2; file preserved",
                        }));
}

TEST_F(RecoveryListingTest, LockedSessionsAndTheOwnSessionAreNeverListed) {
    left_behind("session-own000").with_snapshot(2); // unlocked, but our own name
    left_behind("session-runnin").with_snapshot(2);
    left_behind("session-endedx").with_snapshot(2);
    // The outcome stays in a variable until the end of the test, so the claim is still held while
    // the listing runs.
    const ClaimOutcome running = RecoveryStore::claim_session(root, "session-runnin");
    ASSERT_TRUE(std::holds_alternative<Claimed>(running));

    const Listed listed = list("session-own000");
    EXPECT_EQ(listed.names, std::vector<std::string>{"session-endedx"});
    // Being held or being our own is an ordinary state, so neither session brings a warning.
    EXPECT_TRUE(listed.warnings.empty());
}

TEST_F(RecoveryListingTest, FortySessionsListTheThirtyTwoNewest) {
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        // Four sessions share each time, two of them each revision, so that
        // the revision and then the name order the ties.
        const std::string name = fmt::format("session-{:02}", i);
        // Integer division puts four sessions on each time: number 13 falls in group 3 and gets
        // time 1003 and revision 1.
        const std::uint64_t saved_at = 1000 + static_cast<std::uint64_t>(i / 4);
        const std::uint64_t revision = static_cast<std::uint64_t>(i % 2);
        left_behind(name).with_snapshot(revision, saved_at);
    }
    // Newest time first; within a time, revision 1 (odd i) before 0, then the
    // names ascending.
    for (int group = 9; group >= 2; --group) {
        for (const int offset : {1, 3, 0, 2}) {
            expected.push_back(fmt::format("session-{:02}", group * 4 + offset));
        }
    }
    const Listed listed = list();
    EXPECT_EQ(listed.names, expected);
    EXPECT_EQ(listed.warnings, std::vector<std::string>{older_omitted});
    // 40 sessions do not fit in one step of 32, so the omission is also checked across a boundary
    // between steps.
    EXPECT_GE(listed.steps, 2U);
}

TEST_F(RecoveryListingTest, ExactlyThirtyTwoSessionsGiveNoWarning) {
    for (int i = 0; i < 32; ++i) {
        // The time falls as the number rises, which makes session-00 the newest and so the first.
        // With exactly 32 nothing is left out, and the notice about older snapshots must not
        // appear.
        left_behind(fmt::format("session-{:02}", i)).with_snapshot(1, 5000 - i);
    }
    const Listed listed = list();
    EXPECT_EQ(listed.names.size(), 32U);
    EXPECT_EQ(listed.names.front(), "session-00");
    EXPECT_TRUE(listed.warnings.empty());
}

TEST_F(RecoveryListingTest, EachStepHandlesAtMostThirtyTwoEntries) {
    // 70 entries (with "." and "..", 72): three steps of 32, 32 and 8, the
    // last of which sees the iteration end.
    for (int i = 0; i < 70; ++i) {
        left_behind(fmt::format("session-{:02}", i)).with_snapshot(1, 1000 + i);
    }
    auto listing = RecoveryStore::open_root(root, "session-own000");
    ASSERT_TRUE(listing.has_value());
    std::vector<std::size_t> found;
    std::vector<bool> ended;
    for (int step = 0; step < 3; ++step) {
        const ListingBatch batch = RecoveryStore::list_candidates(*listing);
        // The total counts each candidate found so far, also those beyond the 32 that are kept, so
        // its growth shows how much a step handled.
        found.push_back(listing->total);
        ended.push_back(batch.ended);
        EXPECT_EQ(batch.candidates.size(), std::min<std::size_t>(listing->total, 32));
        // The kept list is in its final order after each step, not only once the listing has
        // ended.
        EXPECT_TRUE(std::is_sorted(batch.candidates.begin(), batch.candidates.end(), lists_before));
    }
    EXPECT_EQ(ended, (std::vector<bool>{false, false, true}));
    // These are upper bounds and not exact counts, because the two dot entries use up places in
    // whichever step meets them. Only the total at the end is certain to be 70.
    EXPECT_LE(found[0], 32U);
    EXPECT_LE(found[1] - found[0], 32U);
    EXPECT_EQ(found[2], 70U);
}

TEST_F(RecoveryListingTest, ARootThatCannotBeOpenedIsReported) {
    test_support::write_file(dir.path("plain"), "");
    // The two ways to fail differ only in the system's own text, which is carried behind the same
    // opening words: nothing at the path, or something there that is no directory.
    const struct {
        std::string root;
        const char* expected;
    } cases[] = {
        {dir.path("missing"),
         "Could not inspect recovery sessions: No such file or directory (os error 2)"},
        {dir.path("plain"), "Could not inspect recovery sessions: Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const auto listing = RecoveryStore::open_root(c.root, "session-own000");
        ASSERT_FALSE(listing.has_value());
        EXPECT_EQ(listing.error().message(), c.expected);
    }
}

TEST(RecoveryListingWarnings, KeepTheSixteenNewestEachBounded) {
    std::vector<std::string> warnings;
    for (int i = 0; i < 20; ++i) {
        // The list holds 16, so the last four of the 20 push out warnings 0 to 3 from the front.
        RecoveryStore::note_warning(warnings, fmt::format("warning {}", i));
    }
    ASSERT_EQ(warnings.size(), 16U);
    EXPECT_EQ(warnings.front(), "warning 4");
    EXPECT_EQ(warnings.back(), "warning 19");

    RecoveryStore::note_warning(warnings, std::string(5000, 'w'));
    // The ellipsis takes 3 bytes in UTF-8, so 4093 bytes of text and the mark come to 4096
    // together.
    EXPECT_EQ(warnings.back(), std::string(4093, 'w') + "…");
}

} // namespace recovery_listing_test
} // namespace
