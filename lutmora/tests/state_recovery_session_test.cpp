// The application's recovery session on the real recovery service with
// short intervals: when a revision is handed over, how clean and discarded
// work is settled, what a refusal keeps owed, the dismissal of a restored
// session and a restarted service.
#include "state/recovery_session.hpp"

#include "recovery_fixtures.hpp"
#include "repaint_probe.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/service.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace {
namespace state_recovery_session_test {

using namespace std::chrono_literals;
using lutmora::state::open_recovery_session;
using lutmora::state::recovery_discard;
using lutmora::state::recovery_poll;
using lutmora::state::recovery_request;
using lutmora::state::recovery_restored;
using lutmora::state::recovery_submit_revision;
using lutmora::state::RecoverySession;
using lutmora::state::SettleMark;
using lutmora::state::SettleOutcome;
using lutmora_engine::Document;
using lutmora_engine::recovery::RecoveryOptions;
using lutmora_engine::recovery::RecoveryStatus;
using recovery_fixtures::document_at_bpm;
using test_support::Repaints;
using test_support::TempDir;

namespace recovery = lutmora_engine::recovery;

// Writes as soon as the worker sees a change.
constexpr RecoveryOptions short_options{0ns, 1ms};

class RecoverySessionTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the session and its client go first, then the
    // repaint probe its service calls, and the directory last. Keep this order when adding
    // members.
    TempDir dir;
    std::string root = dir.path("recovery");
    Repaints repaints;
    // Empty until open() has a running client to build it from.
    std::optional<RecoverySession> session;

    void open(RecoveryOptions options = short_options) {
        auto client = recovery::state::start_recovery_service(root, options, repaints.callback());
        ASSERT_TRUE(client.has_value()) << client.error().message();
        // The empty document is the baseline that the first submission is compared with.
        session.emplace(open_recovery_session(root, std::move(*client), Document{}));
        // Waiting here lets tests read the candidates and revision marks without racing the
        // service's first listing.
        idle();
    }
    // Waits until the service has nothing in hand.
    void idle() {
        ASSERT_TRUE(repaints.wait_for([&] {
            // Both flags come from one copy of the status, so they describe the same moment.
            const RecoveryStatus status = session->client.status();
            return !status.busy && !status.listing;
        }));
    }
    RecoveryStatus status() const { return session->client.status(); }
};

TEST(RecoverySessionStart, RefusesAnIntervalBeyondThirtySeconds) {
    const TempDir dir;
    // A quiet period of zero is accepted elsewhere in these tests, so it is the 31 seconds that is
    // refused.
    auto started = recovery::state::start_recovery_service(dir.path("recovery"), {0ns, 31s}, {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "Invalid recovery quiet-period or maximum-write interval");
}

TEST_F(RecoverySessionTest, TheSameDocumentAndPathMakeOneRevision) {
    open();
    const Document edited = document_at_bpm(120);
    recovery_submit_revision(*session, edited, std::string("/tmp/a.lutmora"), true);
    // The same path written another way is the same path.
    recovery_submit_revision(*session, edited, std::string("/tmp//a.lutmora"), true);
    EXPECT_EQ(session->revision, 1u);
    // Submitting only hands the revision to the worker; the write happens later and has to be
    // waited for.
    ASSERT_TRUE(repaints.wait_for([&] { return status().written_through == 1u; }));

    // A different path alone is enough for a new revision, even though the document is unchanged.
    recovery_submit_revision(*session, edited, std::string("/tmp/b.lutmora"), true);
    EXPECT_EQ(session->revision, 2u);
    EXPECT_FALSE(session->message.has_value());
}

TEST_F(RecoverySessionTest, WorkThatBecomesCleanIsSettledOnceAsClean) {
    open();
    const Document edited = document_at_bpm(120);
    recovery_submit_revision(*session, edited, std::nullopt, true);
    // Saved: the same document is now clean.
    recovery_submit_revision(*session, edited, std::nullopt, false);
    // Only the unsaved flag changed, so no revision is added; revision 1 itself is settled.
    EXPECT_EQ(session->revision, 1u);
    EXPECT_FALSE(session->settle_mark.has_value()); // sent
    ASSERT_TRUE(repaints.wait_for([&] { return status().settled_through == 1u; }));

    // Still clean: nothing more is owed.
    recovery_submit_revision(*session, edited, std::nullopt, false);
    EXPECT_FALSE(session->settle_mark.has_value());
    EXPECT_FALSE(session->submission_pending);

    // Editing again hands over revisions again.
    recovery_submit_revision(*session, document_at_bpm(121), std::nullopt, true);
    // Numbering goes on after a settlement, so this is 2 and not a new 1.
    EXPECT_EQ(session->revision, 2u);
    ASSERT_TRUE(repaints.wait_for([&] { return status().written_through == 2u; }));
}

TEST_F(RecoverySessionTest, AnUndoBackToTheSavedDocumentSettlesAsClean) {
    open();
    const Document saved = document_at_bpm(120);
    // Even a clean document counts as revision 1 here, because it differs from what the session
    // last held.
    recovery_submit_revision(*session, saved, std::string("/tmp/a.lutmora"), false);
    recovery_submit_revision(*session, document_at_bpm(130), std::string("/tmp/a.lutmora"), true);
    recovery_submit_revision(*session, saved, std::string("/tmp/a.lutmora"), false);
    // Each submission is compared with the one just before it, not with older ones. Going from 120
    // to 130 and back to 120 therefore makes revisions 1, 2 and 3, and settling through 3 covers
    // the edit in between.
    EXPECT_EQ(session->revision, 3u);
    ASSERT_TRUE(repaints.wait_for([&] { return status().settled_through == 3u; }));
    EXPECT_FALSE(session->message.has_value());
}

TEST_F(RecoverySessionTest, ABusyServiceKeepsTheSettleMarkForTheNextCall) {
    open();
    recovery_submit_revision(*session, document_at_bpm(120), std::nullopt, true);
    ASSERT_TRUE(repaints.wait_for([&] { return status().written_through == 1u; }));

    // Hold the worker in its next repaint and fill its queue behind it.
    repaints.hold();
    ASSERT_TRUE(session->client.request(recovery::Refresh{}).has_value());
    // The worker must be stuck before the queue is filled, or it would keep taking requests out
    // while the loop adds them.
    ASSERT_TRUE(repaints.wait_until_held());
    // The condition does the work: it queues refreshes until one is refused, which shows that the
    // queue is full.
    while (session->client.request(recovery::Refresh{}).has_value()) {
    }

    recovery_submit_revision(*session, document_at_bpm(120), std::nullopt, false);
    EXPECT_EQ(session->message, "Recovery is busy; try this operation again");
    // The mark names the last revision and its outcome. It stays because the service refused the
    // request, so the settlement is still owed.
    EXPECT_EQ(session->settle_mark, (SettleMark{1, SettleOutcome::Clean}));

    repaints.release();
    idle();
    // Sends the owed mark without another submission. The idle wait before it makes sure that the
    // queue has room again.
    recovery_request(*session);
    // The mark is cleared once the service accepts it; the settlement itself follows later on the
    // worker.
    EXPECT_FALSE(session->settle_mark.has_value());
    ASSERT_TRUE(repaints.wait_for([&] { return status().settled_through == 1u; }));
}

TEST_F(RecoverySessionTest, ARevisionCounterAtItsEndMakesNoRevision) {
    open();
    // One more step would wrap the counter to 0, and revisions would no longer be in rising order.
    session->revision = std::numeric_limits<std::uint64_t>::max();
    recovery_submit_revision(*session, document_at_bpm(120), std::nullopt, true);
    EXPECT_EQ(session->message, "Recovery revision identities are exhausted");
    // The refused document is not recorded as handed over, so the session still holds its
    // baseline.
    EXPECT_EQ(session->last_document, Document{});
    EXPECT_EQ(status().pending_revision, std::nullopt);
}

TEST_F(RecoverySessionTest, ARestartedServiceGetsANewRevisionWithoutAChange) {
    open();
    const Document edited = document_at_bpm(120);
    recovery_submit_revision(*session, edited, std::nullopt, true);
    // Revision 1 is durable before the stop, so the new revision below is not caused by unfinished
    // work.
    ASSERT_TRUE(repaints.wait_for([&] { return status().written_through == 1u; }));
    session->client.request_stop();
    ASSERT_TRUE(repaints.wait_for([&] { return status().exited; }));
    // The failure and the stop flag are set by hand to give the restart something to clear.
    session->failure = std::string("Recovery failed in a test");
    session->stop_requested = true;

    ASSERT_TRUE(lutmora::state::restart_recovery(*session, repaints.callback()));
    EXPECT_FALSE(session->stop_requested);
    EXPECT_EQ(session->failure_text(), nullptr);
    idle();
    // The same document, path and unsaved flag would normally add nothing. After a restart they
    // are handed over again as revision 2, so the new service has the current work.
    recovery_submit_revision(*session, edited, std::nullopt, true);
    EXPECT_EQ(session->revision, 2u);
    EXPECT_FALSE(session->message.has_value());
}

// A session another instance left behind, with a snapshot to restore.
class RestoredSessionTest : public RecoverySessionTest {
protected:
    const std::string left = "session-left-behind";

    void SetUp() override {
        // The files are laid out before open() so that the service's first listing finds them.
        recovery_fixtures::SessionLayout(root, left)
            .with_ownership()
            .with_snapshot(4, 1000, document_at_bpm(140));
        open();
        // open() has already waited for the listing to finish, so this can be checked at once.
        ASSERT_TRUE(listed(left));
    }
    bool listed(const std::string& name) const {
        // The local copy keeps the candidate list alive while it is searched.
        const RecoveryStatus now = status();
        return std::ranges::any_of(now.candidates, [&](const recovery::RecoveryCandidate& c) {
            return c.session_name == name;
        });
    }
};

TEST_F(RestoredSessionTest, IsDismissedOnceTheRestoredWorkIsDurable) {
    // Hold the worker in a repaint so that the first revision waits.
    repaints.hold();
    ASSERT_TRUE(session->client.request(recovery::Refresh{}).has_value());
    ASSERT_TRUE(repaints.wait_until_held());
    // This comes before the submission so that the next revision, 1, is noted as the first to hold
    // the restored work.
    recovery_restored(*session, left);
    recovery_submit_revision(*session, document_at_bpm(140), std::nullopt, true);
    ASSERT_TRUE(session->restored_session.has_value());
    EXPECT_EQ(session->restored_session->first_revision, 1u);
    // Revision 1 is not written yet, so polling must keep the old session: its snapshot is still
    // the only copy on disk.
    recovery_poll(*session);
    EXPECT_TRUE(session->restored_session.has_value());

    repaints.release();
    ASSERT_TRUE(repaints.wait_for([&] { return status().written_through == 1u; }));
    // written_through has reached first_revision, so this poll lets go of the old session and asks
    // the service to remove it.
    recovery_poll(*session);
    EXPECT_FALSE(session->restored_session.has_value());
    ASSERT_TRUE(repaints.wait_for([&] { return !listed(left) && !status().busy; }));
}

TEST_F(RestoredSessionTest, IsDismissedAtOnceWhenTheRestoredWorkIsDiscarded) {
    recovery_restored(*session, left);
    recovery_submit_revision(*session, document_at_bpm(140), std::nullopt, true);
    // Discarded work needs no durable copy, so the old session is dismissed in this call, without
    // a write to wait for or a poll.
    recovery_discard(*session);
    EXPECT_FALSE(session->restored_session.has_value());
    EXPECT_FALSE(session->settle_mark.has_value());
    // Waiting for the entry to vanish and the service to fall idle lets the settled revision be
    // read directly afterwards.
    ASSERT_TRUE(repaints.wait_for([&] { return !listed(left) && !status().busy; }));
    EXPECT_EQ(status().settled_through, 1u);
}

} // namespace state_recovery_session_test
} // namespace
