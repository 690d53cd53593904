// The recovery service on its thread: start-up, snapshots, settling,
// stopping, and the requests of the recovery dialog. Tests wait for the
// worker's repaint requests, never for time to pass.
#include "recovery_fixtures.hpp"
#include "repaint_probe.hpp"

#include "infra/recovery/actor.hpp"
#include <lutmora_engine/infra/recovery/service.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {
namespace recovery_service_test {

using namespace lutmora_engine::recovery;
using namespace std::chrono_literals;
using recovery_fixtures::document_at_bpm;
using recovery_fixtures::marker_text;
using recovery_fixtures::SessionLayout;
using test_support::read_file;
using test_support::TempDir;

using test_support::Repaints;

// Runs the real recovery worker against a temporary directory, drives it through the client and
// checks the published status, the loaded replies and the files on disk. Sessions that the first
// listing should find are laid out with left_behind before start; start fills the client, which
// every other helper except left_behind dereferences. From then on a test sends a request, waits
// on a predicate that is checked as the worker asks for repaints, and then reads the result. The
// two last tests need no thread and call the service's static functions on a RecoveryShared of
// their own.
class RecoveryServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir.path("recovery");
    // Members are destroyed in reverse order, so the client goes first, while the probe behind its
    // callback and the directory it writes to still exist. Keep client declared last.
    Repaints repaints;
    std::optional<RecoveryClient> client;

    // The defaults give a quiet period of zero, so a submitted snapshot is due at once. Tests that
    // need a snapshot to stay pending pass 30s for both values.
    void start(RecoveryOptions options = {0ns, 3s}) {
        auto started = state::start_recovery_service(root, options, repaints.callback());
        ASSERT_TRUE(started.has_value()) << started.error().message();
        client.emplace(std::move(*started));
    }
    // Waits until the worker has nothing in hand.
    void settle_down() {
        ASSERT_TRUE(repaints.wait_for([&] {
            // One status copy serves both flags, so they describe the same moment. A running
            // listing is reported apart from busy, so waiting on busy alone could let a test read
            // an old candidate list.
            const RecoveryStatus status = client->status();
            return !status.busy && !status.listing;
        }));
    }
    [[nodiscard]] std::string own_directory() const {
        // The session name is published by the worker, so wait for it before calling this. Without
        // a name the path ends in "/?" instead of the access being undefined.
        return root + "/" + client->status().session_name.value_or("?");
    }
    // Builds what an earlier instance would leave: ownership, and a snapshot whose document has
    // 140 bpm. saved_at matters just to tests that check the order of the listing.
    SessionLayout left_behind(const std::string& name, std::uint64_t revision,
                              std::uint64_t saved_at = 1000) {
        SessionLayout layout(root, name);
        layout.with_ownership().with_snapshot(revision, saved_at, document_at_bpm(140));
        return layout;
    }
    // Keeps the order of the status, so comparing the result checks the sorting as well as the
    // membership.
    [[nodiscard]] std::vector<std::string> candidate_names() const {
        std::vector<std::string> names;
        for (const RecoveryCandidate& candidate : client->status().candidates) {
            names.push_back(candidate.session_name);
        }
        return names;
    }
    // Loads `name` and takes the reply.
    std::optional<LoadedSnapshot> load(const std::string& name) {
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(client->load_candidate(name).has_value());
        std::optional<LoadedSnapshot> reply;
        EXPECT_TRUE(repaints.wait_for([&] {
            reply = client->take_reply();
            // The second condition ends the wait for a load that brings no reply, as when it is
            // refused. The caller then gets an empty optional and finds the reason among the
            // warnings.
            return reply.has_value() || !client->status().busy;
        }));
        return reply;
    }
};

TEST(RecoveryServiceStart, RefusesInvalidIntervalsWithoutAThread) {
    const TempDir dir;
    const struct {
        RecoveryOptions options;
        bool starts;
    } cases[] = {
        {{600ms, 3s}, true}, {{0ns, 30s}, true}, {{0ns, 0ns}, false},
        {{0ns, 31s}, false}, {{2s, 1s}, false},  {{0ns, 30s + 1ns}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.maximum_write_interval.count());
        auto started = state::start_recovery_service(dir.path("recovery"), c.options, {});
        EXPECT_EQ(started.has_value(), c.starts);
        if (!started) {
            EXPECT_EQ(started.error().message(),
                      "Invalid recovery quiet-period or maximum-write interval");
        }
    }
}

TEST_F(RecoveryServiceTest, StartsItsSessionOnANamedThread) {
    start();
    settle_down();
    const RecoveryStatus status = client->status();
    ASSERT_TRUE(status.session_name.has_value());
    // The marker is on disk before any snapshot is submitted, with revision 0 and the session
    // unsaved.
    EXPECT_EQ(read_file(own_directory() + "/state.json"),
              marker_text(*status.session_name, 0, Disposition::Unsaved));
    EXPECT_FALSE(status.exited);
    EXPECT_TRUE(status.warnings.empty());
    EXPECT_EQ(client->thread_name(), "lutmora-recovery");

    bool named = false;
    // Linux lists one directory per live thread here, so the scan has to come before shutdown. The
    // client reports the full 16-character name, while the kernel's copy lacks the final "y".
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "lutmora-recover"; // the OS keeps 15 bytes
    }
    EXPECT_TRUE(named);
    // shutdown returns an optional error, so an empty result means success.
    EXPECT_FALSE(client->shutdown().has_value());
    EXPECT_TRUE(client->status().exited);
}

TEST_F(RecoveryServiceTest, WritesASubmittedRevisionAndReportsIt) {
    start();
    ASSERT_TRUE(client->submit_snapshot(3, document_at_bpm(123), std::string("/songs/a.lutmora")));
    ASSERT_TRUE(repaints.wait_for([&] { return client->status().written_through == 3U; }));
    // Reads the files back through the store rather than asking the client, so the test proves
    // what reached the disk and not just what the status claims.
    const auto loaded = RecoveryStore::read_snapshot(recovery_fixtures::opened(own_directory()),
                                                     client->status().session_name.value());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->document, document_at_bpm(123));
    EXPECT_EQ(loaded->candidate.source_path, "/songs/a.lutmora");
    EXPECT_FALSE(client->status().pending_revision.has_value());
    EXPECT_FALSE(client->shutdown().has_value());
}

TEST_F(RecoveryServiceTest, StoppingWritesAPendingSnapshotAtOnce) {
    // With 30s for both intervals the snapshot would not fall due during the test, so the write
    // seen below comes from stopping.
    start({30s, 30s});
    settle_down();
    ASSERT_TRUE(client->submit_snapshot(5, document_at_bpm(105), std::nullopt));
    EXPECT_EQ(client->status().pending_revision, 5U);
    EXPECT_TRUE(client->status().busy);
    EXPECT_FALSE(client->shutdown().has_value());
    const RecoveryStatus status = client->status();
    EXPECT_EQ(status.written_through, 5U);
    EXPECT_TRUE(status.exited);
    EXPECT_FALSE(status.busy);
    EXPECT_EQ(read_file(root + "/" + *status.session_name + "/state.json"),
              marker_text(*status.session_name, 5, Disposition::Unsaved));

    // The client outlives its worker: status stays readable, and snapshots and requests are both
    // refused with the same error.
    const auto refused = client->submit_snapshot(6, document_at_bpm(106), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "The recovery service has stopped");
    const auto request = client->request(Refresh{});
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message(), "The recovery service has stopped");
}

TEST_F(RecoveryServiceTest, AFailedWriteIsWarnedAndLeavesDurabilityUnconfirmed) {
    start();
    ASSERT_TRUE(client->submit_snapshot(1, document_at_bpm(101), std::nullopt));
    // Revision 1 must be on disk before the file is overwritten; otherwise its own write could
    // replace the garbage.
    ASSERT_TRUE(repaints.wait_for([&] { return client->status().written_through == 1U; }));
    const std::string snapshot = own_directory() + "/snapshot.recovery.json";
    test_support::write_file(snapshot, "garbage");

    // The service reads the existing snapshot before replacing it. As that can't be parsed,
    // revision 2 is not written and the unreadable file is kept.
    ASSERT_TRUE(client->submit_snapshot(2, document_at_bpm(102), std::nullopt));
    ASSERT_TRUE(repaints.wait_for([&] { return !client->status().warnings.empty(); }));
    EXPECT_EQ(client->status().warnings,
              std::vector<std::string>{"Could not save recovery revision 2: Unreadable recovery "
                                       "snapshot '" +
                                       snapshot +
                                       "': expected value at line 1 column 1; file preserved"});
    // Revision 2 was accepted but never written or settled, so stopping reports an error. The
    // garbage is still there afterwards, so shutdown did not force the write either.
    const auto failure = client->shutdown();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "Durability of the latest recovery revision could not be "
                                  "confirmed; recovery files were left in place");
    EXPECT_EQ(read_file(snapshot), "garbage");
}

TEST_F(RecoveryServiceTest, SettlingMarksTheSessionAndCoversOlderRevisions) {
    start({30s, 30s});
    settle_down();
    ASSERT_TRUE(client->submit_snapshot(8, document_at_bpm(108), std::nullopt));
    // Settling at 9 covers the pending revision 8, which the long intervals have kept off the
    // disk. Revisions 9 and 4 are then accepted without error but dropped, since neither is above
    // 9; hence written_through stays empty and no snapshot file appears.
    ASSERT_TRUE(client->request(Settle{9, Disposition::Saved}));
    EXPECT_TRUE(client->submit_snapshot(9, document_at_bpm(109), std::nullopt));
    EXPECT_TRUE(client->submit_snapshot(4, document_at_bpm(104), std::nullopt));
    ASSERT_TRUE(repaints.wait_for([&] { return client->status().settled_through == 9U; }));
    const RecoveryStatus status = client->status();
    EXPECT_FALSE(status.pending_revision.has_value());
    EXPECT_FALSE(status.written_through.has_value());
    EXPECT_EQ(read_file(own_directory() + "/state.json"),
              marker_text(*status.session_name, 9, Disposition::Saved));
    EXPECT_FALSE(std::filesystem::exists(own_directory() + "/snapshot.recovery.json"));
    EXPECT_FALSE(client->shutdown().has_value()); // settled counts as safe
}

TEST_F(RecoveryServiceTest, ASessionThatCannotBeCreatedEndsTheService) {
    // A plain file occupies the root path. start still succeeds, because the session is created on
    // the worker; the failure shows up later as a warning and an exited status.
    test_support::write_file(root, "a file where the root should be");
    start();
    ASSERT_TRUE(repaints.wait_for([&] { return client->status().exited; }));
    const RecoveryStatus status = client->status();
    EXPECT_EQ(status.warnings, std::vector<std::string>{"The recovery root is not a regular "
                                                        "directory; existing files were "
                                                        "preserved"});
    EXPECT_FALSE(status.session_name.has_value());
    EXPECT_FALSE(status.busy);
    EXPECT_FALSE(status.listing);
    const auto refused = client->submit_snapshot(1, document_at_bpm(100), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "The recovery service has stopped");
}

TEST_F(RecoveryServiceTest, ANinthQueuedRequestIsRefused) {
    // Must come before start, so that the worker's first repaint request is the one held. While it
    // is stuck there nothing leaves the queue, and the count below is exact.
    repaints.hold();
    start();
    ASSERT_TRUE(repaints.wait_until_held());
    // Fills the queue to its limit of 8; identical requests are not merged, so each takes a place.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(client->request(Refresh{}));
    }
    const auto ninth = client->request(Refresh{});
    ASSERT_FALSE(ninth.has_value());
    EXPECT_EQ(ninth.error().message(), "Recovery is busy; try this operation again");
    EXPECT_TRUE(client->status().busy);
    repaints.release();
    settle_down();
    // Once the worker has drained the queue, requests are accepted again.
    EXPECT_TRUE(client->request(Refresh{}));
}

TEST_F(RecoveryServiceTest, ListsLeftBehindSessionsAndLoadsOneForReview) {
    left_behind("session-older0", 3, 1000);
    left_behind("session-newer0", 7, 2000);
    start();
    settle_down();
    // Newest first: saved_at 2000 comes before 1000.
    EXPECT_EQ(candidate_names(), (std::vector<std::string>{"session-newer0", "session-older0"}));

    const auto reply = load("session-newer0");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->document, document_at_bpm(140));
    EXPECT_EQ(reply->candidate.revision, 7U);
    settle_down();
    // Held for review, so locked and no longer listed.
    EXPECT_EQ(candidate_names(), std::vector<std::string>{"session-older0"});
    // The test claims the session as another instance would, and finds that the service holds its
    // lock.
    EXPECT_TRUE(
        std::holds_alternative<Locked>(RecoveryStore::claim_session(root, "session-newer0")));

    // Loading it again while held is refused as a warning.
    EXPECT_FALSE(load("session-newer0").has_value());
    EXPECT_EQ(client->status().warnings,
              std::vector<std::string>{
                  "This recovery snapshot has already been loaded by this instance"});

    // Releasing gives the lock back, and the session returns to the listing without a separate
    // refresh.
    ASSERT_TRUE(client->request(Release{"session-newer0"}));
    settle_down();
    EXPECT_EQ(candidate_names(), (std::vector<std::string>{"session-newer0", "session-older0"}));
}

TEST_F(RecoveryServiceTest, ASecondLoadWaitsForTheFirstReply) {
    left_behind("session-first0", 1);
    left_behind("session-second", 1);
    start();
    settle_down();
    ASSERT_TRUE(client->load_candidate("session-first0"));
    // Refused whether or not the worker has answered the first load yet: the place is freed by
    // take_reply, not by the answer. This keeps the test independent of timing.
    const auto second = client->load_candidate("session-second");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "A recovery request is already waiting for review");
    std::optional<LoadedSnapshot> reply;
    ASSERT_TRUE(repaints.wait_for([&] { return (reply = client->take_reply()).has_value(); }));
    EXPECT_EQ(reply->candidate.session_name, "session-first0");
    EXPECT_TRUE(client->load_candidate("session-second"));
}

TEST_F(RecoveryServiceTest, AReleaseBeforeTheAnswerWithdrawsTheLoad) {
    left_behind("session-wanted", 2);
    repaints.hold();
    start();
    ASSERT_TRUE(repaints.wait_until_held());
    ASSERT_TRUE(client->load_candidate("session-wanted"));
    // The worker is held, so the load and its release are both waiting before it can act on
    // either. The load then ends with no reply, no warning and no lock left behind.
    ASSERT_TRUE(client->request(Release{"session-wanted"}));
    repaints.release();
    settle_down();
    EXPECT_FALSE(client->take_reply().has_value());
    EXPECT_TRUE(client->status().warnings.empty());
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-wanted")));
}

TEST_F(RecoveryServiceTest, AReleaseAfterTheAnswerDropsTheUnreadReply) {
    left_behind("session-wanted", 2);
    start();
    settle_down();
    ASSERT_TRUE(client->load_candidate("session-wanted"));
    settle_down(); // answered, not yet taken
    ASSERT_TRUE(client->request(Release{"session-wanted"}));
    // Checked before settling, so the reply must be gone as soon as the request returns. The
    // settle_down that follows is for the lock, which the worker gives up.
    EXPECT_FALSE(client->take_reply().has_value());
    settle_down();
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-wanted")));
}

TEST_F(RecoveryServiceTest, DismissingAHeldSnapshotSettlesItForEveryone) {
    SessionLayout held = left_behind("session-review", 4);
    SessionLayout other = left_behind("session-direct", 6);
    start();
    settle_down();
    // One session is loaded and held while the other is dismissed straight from the listing. Both
    // must end with a discarded marker carrying their own snapshot's revision, 4 and 6.
    ASSERT_TRUE(load("session-review").has_value());
    ASSERT_TRUE(client->dismiss_candidate("session-review"));
    ASSERT_TRUE(client->dismiss_candidate("session-direct"));
    settle_down();
    EXPECT_TRUE(candidate_names().empty());
    EXPECT_EQ(read_file(held.path("dismissed.json")),
              marker_text("session-review", 4, Disposition::Discarded));
    EXPECT_EQ(read_file(other.path("dismissed.json")),
              marker_text("session-direct", 6, Disposition::Discarded));
    // The service held this lock for review, so a successful claim shows that dismissing also
    // released it.
    EXPECT_TRUE(
        std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, "session-review")));
}

TEST_F(RecoveryServiceTest, AtMostThirtyTwoSnapshotsAreHeldForReview) {
    for (int i = 0; i < 33; ++i) {
        // Two digits give session-00 to session-32, one more than can be held.
        left_behind(fmt::format("session-{:02}", i), 1);
    }
    start();
    settle_down();
    for (int i = 0; i < 32; ++i) {
        // Each load takes its reply before the next one starts, since an unread reply would block
        // it. The snapshots stay held after that, so the count climbs to 32.
        ASSERT_TRUE(load(fmt::format("session-{:02}", i)).has_value()) << i;
    }
    EXPECT_FALSE(load("session-32").has_value());
    // The first listing met all 33 and said so.
    EXPECT_EQ(client->status().warnings,
              (std::vector<std::string>{
                  "Only the newest recovery candidates are listed; older snapshots were preserved",
                  "Release a reviewed recovery snapshot before loading another"}));
    // Frees one place, going from 32 to 31. No wait is needed before the next load, because the
    // worker handles the release first.
    ASSERT_TRUE(client->request(Release{"session-00"}));
    EXPECT_TRUE(load("session-32").has_value());
}

TEST_F(RecoveryServiceTest, ALoadThatFailsIsWarned) {
    start();
    settle_down();
    // Both requests are accepted and fail later on the worker: the first names a session that
    // doesn't exist, the second has a slash and is rejected as a name. Neither failure stops the
    // service.
    EXPECT_FALSE(load("session-absent").has_value());
    EXPECT_FALSE(load("session-a/b").has_value());
    EXPECT_EQ(client->status().warnings,
              (std::vector<std::string>{"No such file or directory (os error 2)",
                                        "Invalid recovery identity"}));
}

TEST(RecoveryServiceWarnings, AreBoundedDeduplicatedAndCapped) {
    RecoveryShared shared({});
    RecoveryService::push_warning(shared, "first");
    RecoveryService::push_warning(shared, "first");
    RecoveryService::push_warning(shared, "second");
    // Only a repeat of the latest warning is dropped. The second "first" is skipped, but this one
    // follows "second" and is kept, which leaves three.
    RecoveryService::push_warning(shared, "first");
    EXPECT_EQ(shared.status.warnings, (std::vector<std::string>{"first", "second", "first"}));
    // 3 + 20 makes 23 warnings with room for 16, so the oldest 7 go: the three above and w0 to w3.
    // That leaves w4 in front.
    for (int i = 0; i < 20; ++i) {
        RecoveryService::push_warning(shared, fmt::format("w{}", i));
    }
    ASSERT_EQ(shared.status.warnings.size(), 16U);
    EXPECT_EQ(shared.status.warnings.front(), "w4");
    // The cap counts bytes: 4093 letters plus the ellipsis, 3 bytes in UTF-8, make 4096.
    RecoveryService::push_warning(shared, std::string(4100, 'x'));
    EXPECT_EQ(shared.status.warnings.back(), std::string(4093, 'x') + "…");
}

TEST(RecoveryServiceStatus, BusyWhileWorkIsInHandOrWaiting) {
    RecoveryShared shared({});
    RecoveryService::publish_status(shared, false);
    EXPECT_FALSE(shared.status.busy);
    // Each call passes false, so from here on busy can come only from what waits in the inbox.
    ASSERT_TRUE(shared.inbox.submit(4, document_at_bpm(90), std::nullopt, Instant{}));
    RecoveryService::publish_status(shared, false);
    EXPECT_TRUE(shared.status.busy);
    EXPECT_EQ(shared.status.pending_revision, 4U);
    (void)shared.inbox.take_next(Instant{} + 1h, {}, false);
    // The snapshot was taken just above, at a time an hour past its submission, so this request is
    // all that waits. It makes the status busy without any pending revision.
    ASSERT_TRUE(shared.inbox.push(Refresh{}));
    RecoveryService::publish_status(shared, false);
    EXPECT_TRUE(shared.status.busy);
    EXPECT_FALSE(shared.status.pending_revision.has_value());
}

} // namespace recovery_service_test
} // namespace
