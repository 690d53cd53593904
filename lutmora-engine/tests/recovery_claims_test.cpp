// Claiming, loading and dismissing the sessions that other instances left
// behind.
#include "recovery_fixtures.hpp"

#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace recovery_claims_test {

using namespace lutmora_engine::recovery;
using recovery_fixtures::document_at_bpm;
using recovery_fixtures::marker_text;
using recovery_fixtures::SessionLayout;
using test_support::read_file;
using test_support::TempDir;

// Builds session directories in a temporary root, runs the RecoveryStore calls on them and checks
// both the returned outcome and what is on disk afterwards. A successful claim or load hands back
// an object that keeps the session locked while it lives, so a test gives a session up by
// overwriting that object. Loading and dismissing by name need the claim themselves and fail while
// it is held elsewhere; dismiss_owned works on a claim already held. Failure messages are compared
// word for word, so rewording one in the store breaks these tests.
class RecoveryClaimTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    std::string root = dir.path("recovery");

    // Lays out a session that can be claimed; one built without with_ownership is refused. The
    // directory outlives the returned layout, so callers may drop it or chain more files onto it.
    SessionLayout left_behind(const std::string& name) {
        SessionLayout layout(root, name);
        layout.with_ownership();
        return layout;
    }
    // Claimed and Locked yield a placeholder, so a wrong outcome shows up as a readable text
    // mismatch instead of a bad variant access.
    [[nodiscard]] std::string failure_of(const ClaimOutcome& outcome) const {
        const auto* failed = std::get_if<Failed>(&outcome);
        return failed == nullptr ? std::string("(not a failure)") : failed->failure.message();
    }
};

TEST_F(RecoveryClaimTest, ANameThatIsNotAValidIdentityTouchesNothing) {
    // 8 characters of prefix and 72 more make 80, the longest name accepted; the next case adds
    // one and is refused at 81.
    const std::string longest = "session-" + std::string(72, 'x');
    left_behind(longest);
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {longest, true},      {longest + "x", false}, {"session-a/b", false},
        {"session-.", false}, {"session-a b", false}, {"../session-x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The root of the invalid cases does not even exist.
        const std::string claimed_root = c.valid ? root : dir.path("missing");
        const ClaimOutcome outcome = RecoveryStore::claim_session(claimed_root, c.name);
        if (c.valid) {
            EXPECT_TRUE(std::holds_alternative<Claimed>(outcome)) << failure_of(outcome);
        } else {
            // This message, and not one about a missing directory, shows that the name is checked
            // before the root matters.
            EXPECT_EQ(failure_of(outcome), "Invalid recovery identity");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));
}

TEST_F(RecoveryClaimTest, OnlyOneClaimHoldsASessionAtATime) {
    left_behind("session-aaaaaa");
    ClaimOutcome first = RecoveryStore::claim_session(root, "session-aaaaaa");
    ASSERT_TRUE(std::holds_alternative<Claimed>(first)) << failure_of(first);
    EXPECT_EQ(std::get<Claimed>(first).session.name(), "session-aaaaaa");
    EXPECT_EQ(std::get<Claimed>(first).session.directory().path(), root + "/session-aaaaaa");
    // The first claim is still alive in this same process, so the lock must also exclude a second
    // claim from within one process.
    EXPECT_TRUE(
        std::holds_alternative<Locked>(RecoveryStore::claim_session(root, "session-aaaaaa")));
    // Replacing the variant's value destroys the Claimed session and with it the lock; without
    // this the next claim would be Locked.
    first = Locked{};
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-aaaaaa")));
}

TEST_F(RecoveryClaimTest, RefusesSessionsThatAreNotLaidOutAsSessions) {
    std::filesystem::create_directories(root);
    test_support::write_file(root + "/session-file00", "");
    left_behind("session-real00");
    // The link points at a session that is itself well formed, so only its being a link can cause
    // the refusal.
    std::filesystem::create_directory_symlink(root + "/session-real00", root + "/session-link00");
    SessionLayout(root, "session-nolock");
    SessionLayout folder(root, "session-folder");
    std::filesystem::create_directory(folder.path("ownership.lock"));
    SessionLayout linked(root, "session-linked");
    // A regular file outside the root: the link to it is refused although its target would pass as
    // a lock file.
    test_support::write_file(dir.path("elsewhere.lock"), "");
    std::filesystem::create_symlink(dir.path("elsewhere.lock"), linked.path("ownership.lock"));

    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"session-file00", "Recovery session is not a regular directory; it was preserved"},
        {"session-link00", "Recovery session is not a regular directory; it was preserved"},
        {"session-absent", "No such file or directory (os error 2)"},
        {"session-nolock", "No such file or directory (os error 2)"},
        {"session-folder", "Recovery ownership is not a regular file; existing entries were "
                           "preserved"},
        {"session-linked", "Recovery ownership is not a regular file; existing entries were "
                           "preserved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(RecoveryStore::claim_session(root, c.name)), c.expected);
    }
    // A claim must not create the missing lock file, or a refused session would become claimable
    // on the next try.
    EXPECT_FALSE(std::filesystem::exists(root + "/session-nolock/ownership.lock"));
}

TEST_F(RecoveryClaimTest, LoadingKeepsTheSessionLockedUntilTheClaimIsDropped) {
    left_behind("session-load00").with_snapshot(6, 1000, document_at_bpm(150));
    auto loaded = RecoveryStore::load_session(root, "session-load00");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->snapshot.document, document_at_bpm(150));
    EXPECT_EQ(loaded->snapshot.candidate.revision, 6U);
    EXPECT_EQ(loaded->session.name(), "session-load00");

    const auto again = RecoveryStore::load_session(root, "session-load00");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(),
              "This recovery session is currently locked; its files were not changed");
    // Dismissing by name has to claim the session too, so the load above blocks it.
    const auto dismissed = RecoveryStore::dismiss_session(root, "session-load00");
    ASSERT_FALSE(dismissed.has_value());
    EXPECT_EQ(dismissed.error().kind, StoreFailureKind::SessionLocked);

    // Storing an error destroys the loaded value and the session inside it, which releases the
    // lock for the load below.
    loaded = std::unexpected(StoreFailure{});
    EXPECT_TRUE(RecoveryStore::load_session(root, "session-load00").has_value());
}

TEST_F(RecoveryClaimTest, AnUnreadableSnapshotFailsTheLoadAndReleasesTheClaim) {
    left_behind("session-broken").with_file("snapshot.recovery.json", "[");
    const auto loaded = RecoveryStore::load_session(root, "session-broken");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Unreadable recovery snapshot '" + root +
                                            "/session-broken/snapshot.recovery.json': EOF while "
                                            "parsing a list at line 1 column 1; file preserved");
    // The failed result is still in scope here, so the lock must have been released by the load
    // itself.
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-broken")));
}

TEST_F(RecoveryClaimTest, DismissingWritesTheDismissalThroughTheSnapshotsRevision) {
    SessionLayout session = left_behind("session-dism00");
    session.with_snapshot(8).with_state(8, Disposition::Unsaved);
    ASSERT_TRUE(RecoveryStore::dismiss_session(root, "session-dism00").has_value());
    EXPECT_EQ(read_file(session.path("dismissed.json")),
              marker_text("session-dism00", 8, Disposition::Discarded));
    // The dismissal goes to its own file; the state marker keeps its Unsaved disposition.
    EXPECT_EQ(read_file(session.path("state.json")),
              marker_text("session-dism00", 8, Disposition::Unsaved));
    // Released afterwards.
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-dism00")));
}

TEST_F(RecoveryClaimTest, AHigherDismissalIsKeptAndAnUnreadableOneBlocks) {
    SessionLayout higher = left_behind("session-high00");
    higher.with_snapshot(3).with_dismissal(10);
    // The snapshot is at 3 but the existing dismissal already reaches 10, so success leaves 10 in
    // place: a dismissal's revision is not lowered.
    ASSERT_TRUE(RecoveryStore::dismiss_session(root, "session-high00").has_value());
    EXPECT_EQ(read_file(higher.path("dismissed.json")),
              marker_text("session-high00", 10, Disposition::Discarded));

    SessionLayout unreadable = left_behind("session-bad000");
    unreadable.with_snapshot(3).with_file("dismissed.json", "{");
    const auto dismissed = RecoveryStore::dismiss_session(root, "session-bad000");
    ASSERT_FALSE(dismissed.has_value());
    EXPECT_EQ(dismissed.error().kind, StoreFailureKind::UnreadableState);
    // The damaged marker is kept byte for byte, since the revision it covered can't be compared
    // with the snapshot's.
    EXPECT_EQ(read_file(unreadable.path("dismissed.json")), "{");
}

TEST_F(RecoveryClaimTest, DismissingAnUnreadableSnapshotWritesNothing) {
    SessionLayout session = left_behind("session-nosnap");
    // Well-formed JSON without the required fields, unlike the truncated text in the load test.
    session.with_file("snapshot.recovery.json", "{}");
    const auto dismissed = RecoveryStore::dismiss_session(root, "session-nosnap");
    ASSERT_FALSE(dismissed.has_value());
    EXPECT_EQ(dismissed.error().message(),
              "Unreadable recovery snapshot '" + session.path("snapshot.recovery.json") +
                  "': missing field `schema` at line 1 column 2; file preserved");
    // The dismissal takes its revision from the snapshot, so with none readable no marker may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(session.path("dismissed.json")));
}

TEST_F(RecoveryClaimTest, DismissingAHeldSessionKeepsItHeld) {
    SessionLayout session = left_behind("session-held00");
    session.with_snapshot(5);
    auto loaded = RecoveryStore::load_session(root, "session-held00");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // Uses the claim that loaded already holds; dismiss_session would fail here with
    // SessionLocked. With no state marker laid out, the 5 written below comes from the snapshot.
    ASSERT_TRUE(RecoveryStore::dismiss_owned(loaded->session).has_value());
    EXPECT_EQ(read_file(session.path("dismissed.json")),
              marker_text("session-held00", 5, Disposition::Discarded));
    // The session is still owned by loaded, so dismissing it must not have given up the lock.
    EXPECT_TRUE(
        std::holds_alternative<Locked>(RecoveryStore::claim_session(root, "session-held00")));
}

} // namespace recovery_claims_test
} // namespace
