// The recovery inbox's bookkeeping and the worker's write decision, driven
// by a clock of the test's own.
#include "recovery_fixtures.hpp"

#include "infra/recovery/inbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace recovery_inbox_test {

using namespace lutmora_engine::recovery;
using namespace std::chrono_literals;
using recovery_fixtures::document_at_bpm;

// An instant `ms` milliseconds after an arbitrary origin.
Instant at(std::int64_t ms) {
    // Only differences between instants matter to these tests, so the clock's default value serves
    // as the origin and nothing has to sleep.
    return Instant{} + std::chrono::milliseconds(ms);
}

std::string kind_of(const RecoveryEvent& event) {
    // Indexed by the position of the alternative in RecoveryEvent, so the names must stand in the
    // variant's order. An alternative added there needs a name here, or the lookup runs past the
    // array.
    constexpr const char* names[] = {"write", "request", "exit", "listing", "wait", "wait until"};
    return names[event.index()];
}

TEST(RecoveryOptions, AcceptOnlyBoundedIntervals) {
    // The cases mark out the rule from both sides: the quiet period runs from 0 up to the maximum,
    // and the maximum lies above 0 and at most 30 s. One nanosecond past either upper bound is
    // refused, and equal values are accepted unless both are 0.
    const struct {
        std::chrono::nanoseconds quiet;
        std::chrono::nanoseconds maximum;
        bool valid;
    } cases[] = {
        {600ms, 3s, true}, {0ns, 30s, true},  {30s, 30s, true},       {0ns, 1ns, true},
        {3s, 3s, true},    {0ns, 0ns, false}, {1s, 30s + 1ns, false}, {3s + 1ns, 3s, false},
        {-1ns, 3s, false}, {0ns, -1s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quiet.count()) + " / " + std::to_string(c.maximum.count()));
        EXPECT_EQ((RecoveryOptions{c.quiet, c.maximum}.valid()), c.valid);
    }
}

TEST(RecoveryInboxSubmission, RefusesObsoleteRevisionsAndReplacesEqualOnes) {
    RecoveryInbox inbox;
    ASSERT_TRUE(inbox.submit(7, document_at_bpm(70), std::nullopt, at(0)));
    const auto older = inbox.submit(5, document_at_bpm(50), std::nullopt, at(10));
    ASSERT_FALSE(older.has_value());
    EXPECT_EQ(older.error().message(), "An obsolete recovery revision was refused");

    // An equal revision is no error: it replaces the document and the source and moves the latest
    // change to 20 ms, but it does not restart the first change, from which the maximum interval
    // counts.
    const auto again = inbox.submit(7, document_at_bpm(77), std::string("/p"), at(20));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, RecoveryInbox::Submitted::Pending);
    EXPECT_EQ(inbox.latest_revision(), 7U);
    RecoveryEvent event = inbox.take_next(at(20), {}, false);
    ASSERT_TRUE(std::holds_alternative<WaitUntil>(event));
    // The first change stays at 0 ms; the latest moved to 20 ms.
    EXPECT_EQ(std::get<WaitUntil>(event).deadline, at(620));

    // The deadline itself already counts as due: 20 ms plus the quiet period of 600 ms is 620 ms,
    // and the write comes at exactly that instant.
    event = inbox.take_next(at(620), {}, false);
    ASSERT_TRUE(std::holds_alternative<WriteSnapshot>(event)) << kind_of(event);
    const PendingSnapshot& snapshot = std::get<WriteSnapshot>(event).snapshot;
    EXPECT_EQ(snapshot.revision, 7U);
    EXPECT_EQ(snapshot.document, document_at_bpm(77));
    EXPECT_EQ(snapshot.source, "/p");
    EXPECT_EQ(snapshot.first_change, at(0));
    EXPECT_EQ(snapshot.latest_change, at(20));
    // Handing out the write takes the snapshot out of the inbox, so it is not written a second
    // time.
    EXPECT_FALSE(inbox.pending_revision().has_value());
}

TEST(RecoveryInboxSubmission, ASettledRevisionIsAcceptedWithoutASnapshot) {
    RecoveryInbox inbox;
    ASSERT_TRUE(inbox.submit(8, document_at_bpm(80), std::nullopt, at(0)));
    // A settle covers its own revision and those below it. 9 therefore drops the pending 8 as soon
    // as it is pushed, before any worker takes the request.
    ASSERT_TRUE(inbox.push(Settle{9, Disposition::Saved}));
    EXPECT_FALSE(inbox.pending_revision().has_value()); // the pending 8 was dropped
    EXPECT_EQ(inbox.settled_floor(), 9U);
    // 9 is equal to the floor and 3 lies below it. 3 is also older than the submitted 8, yet it is
    // reported as settled and not refused as obsolete, so the floor is what decides first.
    for (const std::uint64_t revision : {9U, 3U}) {
        SCOPED_TRACE(revision);
        const auto submitted = inbox.submit(revision, document_at_bpm(90), std::nullopt, at(5));
        ASSERT_TRUE(submitted.has_value());
        EXPECT_EQ(*submitted, RecoveryInbox::Submitted::AlreadySettled);
        EXPECT_FALSE(inbox.pending_revision().has_value());
    }
    ASSERT_TRUE(inbox.submit(10, document_at_bpm(100), std::nullopt, at(6)));
    EXPECT_EQ(inbox.pending_revision(), 10U);
    // A lower settle keeps the floor and the newer pending snapshot.
    ASSERT_TRUE(inbox.push(Settle{4, Disposition::Discarded}));
    // The floor only rises: it stays at the higher of 9 and 4, and 10 stays pending because it
    // lies above both.
    EXPECT_EQ(inbox.settled_floor(), 9U);
    EXPECT_EQ(inbox.pending_revision(), 10U);
}

TEST(RecoveryInboxRequests, TheQueueHoldsEightRequests) {
    RecoveryInbox inbox;
    // Nothing is taken out in between, so these fill the queue and the next push meets the limit
    // whatever its kind.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(inbox.push(Refresh{}));
    }
    const struct {
        RecoveryRequest request;
    } ninth[] = {{Refresh{}}, {Settle{1, Disposition::Saved}}, {Load{"session-abcdef", 0}}};
    for (const auto& c : ninth) {
        const auto refused = inbox.push(c.request);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "Recovery is busy; try this operation again");
    }
    // The refused load must leave no trace. Had it been noted as awaited, later loads would be
    // refused for a reply that can never come.
    EXPECT_FALSE(inbox.awaiting_review().has_value());
}

TEST(RecoveryInboxRequests, LoadsAreNumberedAndOneAwaitsReviewAtATime) {
    RecoveryInbox inbox;
    // The request id passed in is a placeholder; the inbox replaces it with the next number, here
    // 1.
    ASSERT_TRUE(inbox.push(Load{"session-first0", 0}));
    EXPECT_EQ(inbox.awaiting_review(), (AwaitedReview{"session-first0", 1}));
    // The refused load uses up no number, which is why the next accepted one below gets 2 and not
    // 3.
    const auto second = inbox.push(Load{"session-second", 0});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "A recovery request is already waiting for review");

    // A reply has to match both the session and the number. One with the wrong number changes
    // nothing, so the right reply is still accepted afterwards.
    EXPECT_FALSE(inbox.accept_reply("session-first0", 2));
    EXPECT_TRUE(inbox.accept_reply("session-first0", 1));
    EXPECT_FALSE(inbox.awaiting_review().has_value());
    ASSERT_TRUE(inbox.push(Load{"session-second", 0}));
    EXPECT_EQ(inbox.awaiting_review(), (AwaitedReview{"session-second", 2}));

    // The requests come out in order with their ids.
    const auto next = [&] {
        // With no snapshot pending, a request is the only event expected here; std::get throws on
        // another alternative and so fails the test.
        return std::get<HandleRequest>(inbox.take_next(at(0), {}, false));
    };
    // Accepting the reply ended the wait for review but did not touch the queue, so the first load
    // is still there to be taken, ahead of the second.
    EXPECT_EQ(std::get<Load>(next().request), (Load{"session-first0", 1}));
    EXPECT_EQ(std::get<Load>(next().request), (Load{"session-second", 2}));
}

TEST(RecoveryInboxRequests, RequestIdentitiesRefuseToWrap) {
    // The argument is the last number already used, so the first load gets the largest 64-bit
    // value and the one after it would wrap to 0.
    RecoveryInbox inbox(std::numeric_limits<std::uint64_t>::max() - 1);
    ASSERT_TRUE(inbox.push(Load{"session-last00", 0}));
    EXPECT_EQ(inbox.awaiting_review()->request_id, std::numeric_limits<std::uint64_t>::max());
    // The awaited load has to be cleared first; otherwise the next push would be refused for
    // waiting on review and never reach the exhausted numbers.
    ASSERT_TRUE(inbox.accept_reply("session-last00", std::numeric_limits<std::uint64_t>::max()));
    const auto exhausted = inbox.push(Load{"session-more00", 0});
    ASSERT_FALSE(exhausted.has_value());
    EXPECT_EQ(exhausted.error().message(), "Recovery request identities are exhausted");
}

TEST(RecoveryInboxRequests, DismissAndReleaseWithdrawAnAwaitedLoadOfTheirSession) {
    // The third member is what push gives back, apart from whether a load was withdrawn: releasing
    // session-other0 names that session although the awaited load belongs to another and stays.
    const struct {
        RecoveryRequest request;
        bool withdraws;
        std::optional<std::string> reply_dropped_for;
    } cases[] = {
        {Release{"session-await0"}, true, "session-await0"},
        {Dismiss{"session-await0"}, true, "session-await0"},
        {Release{"session-other0"}, false, "session-other0"},
        {Refresh{}, false, std::nullopt},
        {Settle{1, Disposition::Saved}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.index());
        RecoveryInbox inbox;
        ASSERT_TRUE(inbox.push(Load{"session-await0", 0}));
        const auto pushed = inbox.push(c.request);
        ASSERT_TRUE(pushed.has_value());
        EXPECT_EQ(*pushed, c.reply_dropped_for);
        EXPECT_EQ(inbox.awaits("session-await0", 1), !c.withdraws);
    }
}

TEST(RecoveryInboxRequests, AStoppedInboxRefusesEverything) {
    RecoveryInbox inbox;
    // Stopping closes the way in for snapshots and requests alike. What was accepted before can
    // still be taken out, as the cases of the write decision show.
    inbox.stop();
    const auto submitted = inbox.submit(1, document_at_bpm(60), std::nullopt, at(0));
    ASSERT_FALSE(submitted.has_value());
    EXPECT_EQ(submitted.error().message(), "The recovery service has stopped");
    const auto pushed = inbox.push(Refresh{});
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error().message(), "The recovery service has stopped");
}

TEST(RecoveryWriteDecision, TakesEventsInTheirOrderOfPriority) {
    const RecoveryOptions options{600ms, 3s};
    // The snapshot is submitted at 0 ms, so with a quiet period of 600 ms it is due at 600 and not
    // yet at 599. The cases change one condition at a time to show which event wins over which.
    const struct {
        const char* label;
        bool pending;
        std::int64_t now_ms;
        std::vector<RecoveryRequest> queue;
        bool stop;
        bool listing;
        const char* expected;
    } cases[] = {
        {"a settle behind another request waits its turn",
         true,
         5000,
         {Refresh{}, Settle{1, Disposition::Saved}},
         false,
         true,
         "write"},
        {"a due snapshot before requests", true, 600, {Refresh{}}, false, true, "write"},
        {"requests before an undue snapshot", true, 599, {Refresh{}}, false, true, "request"},
        {"a stop writes a pending snapshot at once", true, 1, {}, true, true, "write"},
        {"requests still answered while stopping", false, 0, {Refresh{}}, true, true, "request"},
        {"exit before listing", false, 0, {}, true, true, "exit"},
        {"listing while nothing else", false, 0, {}, false, true, "listing"},
        {"listing before waiting for a deadline", true, 10, {}, false, true, "listing"},
        {"idle", false, 0, {}, false, false, "wait"},
        {"waiting for the deadline", true, 10, {}, false, false, "wait until"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecoveryInbox inbox;
        if (c.pending) {
            ASSERT_TRUE(inbox.submit(1, document_at_bpm(61), std::nullopt, at(0)));
        }
        for (const RecoveryRequest& request : c.queue) {
            // A settle pushed after the submission would drop it; queue the
            // settle for revision 0 instead when a snapshot is to stay.
            RecoveryRequest queued = request;
            if (auto* settle = std::get_if<Settle>(&queued)) {
                settle->through_revision = 0;
            }
            ASSERT_TRUE(inbox.push(queued));
        }
        // The stop has to come last, because a stopped inbox would refuse the submission and the
        // requests that the case needs.
        if (c.stop) {
            inbox.stop();
        }
        EXPECT_EQ(kind_of(inbox.take_next(at(c.now_ms), options, c.listing)), c.expected);
    }
}

TEST(RecoveryWriteDecision, ASettleAtTheHeadGoesFirst) {
    RecoveryInbox inbox;
    ASSERT_TRUE(inbox.submit(5, document_at_bpm(61), std::nullopt, at(0)));
    // Settling 2 leaves the pending 5 in place, so at 9000 ms both a due snapshot and a settle are
    // waiting. The settle at the head of the queue goes first, then the write, and the refresh
    // last.
    ASSERT_TRUE(inbox.push(Settle{2, Disposition::Saved}));
    ASSERT_TRUE(inbox.push(Refresh{}));
    const RecoveryEvent first = inbox.take_next(at(9000), {}, false);
    ASSERT_TRUE(std::holds_alternative<HandleRequest>(first));
    EXPECT_TRUE(std::holds_alternative<Settle>(std::get<HandleRequest>(first).request));
    EXPECT_EQ(kind_of(inbox.take_next(at(9000), {}, false)), "write");
    EXPECT_EQ(kind_of(inbox.take_next(at(9000), {}, false)), "request");
}

struct Written {
    std::int64_t at_ms;
    std::uint64_t revision;
    friend bool operator==(const Written&, const Written&) = default;
};

// Submissions every 0.2 s for 10 s under the application's options: the
// worker is simulated waking at each submission and at each deadline.
TEST(RecoveryWriteDecision, ContinuousEditingIsWrittenEveryMaximumIntervalThenAfterTheQuiet) {
    const RecoveryOptions options{600ms, 3s};
    RecoveryInbox inbox;
    std::vector<Written> written;
    // The instant the worker last asked to be woken at; empty while it waits without a deadline.
    std::optional<std::int64_t> deadline_ms;

    const auto run_worker = [&](std::int64_t now_ms) {
        // One waking may bring several events, so the worker goes on after a write until it is
        // told to wait.
        while (true) {
            RecoveryEvent event = inbox.take_next(at(now_ms), options, false);
            if (auto* write = std::get_if<WriteSnapshot>(&event)) {
                written.push_back({now_ms, write->snapshot.revision});
                continue;
            }
            deadline_ms.reset();
            if (const auto* until = std::get_if<WaitUntil>(&event)) {
                // The reverse of at(): the distance from the origin in whole milliseconds, so that
                // it compares with the loop's own time.
                deadline_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until->deadline - Instant{})
                                  .count();
            }
            return;
        }
    };

    std::uint64_t revision = 0;
    // The steps of 100 ms are finer than the submissions and meet each deadline exactly. At a
    // shared instant the submission goes in before the worker runs, so the write at 3000 ms
    // carries revision 16 and not 15.
    for (std::int64_t now_ms = 0; now_ms <= 20'000; now_ms += 100) {
        if (now_ms <= 10'000 && now_ms % 200 == 0) {
            ASSERT_TRUE(inbox.submit(++revision, document_at_bpm(60), std::nullopt, at(now_ms)));
            run_worker(now_ms);
        }
        if (deadline_ms && *deadline_ms <= now_ms) {
            run_worker(now_ms);
        }
    }
    // Revision n is submitted at (n - 1) * 200 ms. The first change at 0 forces a write at 3000,
    // the next at 3200 one at 6200, and the one at 6400 one at 9400. The last batch starts at 9600
    // and ends with 51 at 10,000, so the quiet period ends it at 10,600, before the maximum at
    // 12,600.
    EXPECT_EQ(written, (std::vector<Written>{{3000, 16}, {6200, 32}, {9400, 48}, {10'600, 51}}));
}

} // namespace recovery_inbox_test
} // namespace
