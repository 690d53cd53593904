// The single-slot mailbox on its own, driven from one thread: which request
// waits, which outcome is published and collected, and what shutdown ends.
#include <lutmora_engine/service/mailbox/latest_request_mailbox.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

using lutmora_engine::mailbox::LatestRequestMailbox;

struct Note {
    std::string text;
    // Stamped by the mailbox on submit: the tests pass 0, and the taken note carries the number
    // `submit` returned.
    std::uint64_t generation = 0;
};

using Mailbox = LatestRequestMailbox<Note, std::string>;

TEST(LatestRequestMailbox, ANewerSubmitReplacesTheWaitingRequest) {
    Mailbox mailbox;
    EXPECT_EQ(mailbox.submit({"first", 0}), 1U);
    EXPECT_EQ(mailbox.submit({"second", 0}), 2U);
    // This call waits while nothing is pending; on a single thread it can return because a request
    // was submitted first.
    const std::optional<Note> taken = mailbox.wait_for_request();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->text, "second");
    EXPECT_EQ(taken->generation, 2U);
}

TEST(LatestRequestMailbox, PublishesOnlyWhatIsStillCurrent) {
    struct Row {
        std::string name;
        // Runs after the request of generation 1 was taken.
        std::function<void(Mailbox&)> meanwhile;
        // Expected both as the return value of `publish` and as whether `take` then finds an
        // outcome.
        bool published;
    };
    const Row rows[] = {
        {"nothing happened", [](Mailbox&) {}, true},
        {"a newer request waits",
         [](Mailbox& m) {
             (void)m.submit({"newer", 0});
         },
         false},
        {"the request was cancelled", [](Mailbox& m) { (void)m.cancel(); }, false},
        {"shutdown was requested", [](Mailbox& m) { (void)m.request_shutdown(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mailbox mailbox;
        (void)mailbox.submit({"job", 0});
        const std::optional<Note> running = mailbox.wait_for_request();
        ASSERT_TRUE(running.has_value());
        // The running job has generation 1. The last three rows move the mailbox on to 2, so
        // publishing under 1 is refused.
        row.meanwhile(mailbox);
        EXPECT_EQ(mailbox.publish("outcome", running->generation), row.published);
        // Asks with the job's own generation, not the newest: an outcome stored despite the
        // refusal would match and be found here.
        const std::optional<std::string> collected = mailbox.take(running->generation);
        EXPECT_EQ(collected.has_value(), row.published);
    }
}

TEST(LatestRequestMailbox, ANewerOutcomeReplacesAnUnreadOne) {
    Mailbox mailbox;
    (void)mailbox.submit({"job", 0});
    ASSERT_TRUE(mailbox.wait_for_request().has_value());
    EXPECT_TRUE(mailbox.publish("first", 1));
    EXPECT_TRUE(mailbox.publish("second", 1));
    // The second publication under generation 1 is accepted too and overwrites the first. An empty
    // optional compares unequal to the text, so this needs no separate check for a value.
    EXPECT_EQ(mailbox.take(1), "second");
}

TEST(LatestRequestMailbox, TakingEmptiesTheSlotAndDropsAStaleOutcome) {
    Mailbox mailbox;
    (void)mailbox.submit({"job", 0});
    ASSERT_TRUE(mailbox.wait_for_request().has_value());
    ASSERT_TRUE(mailbox.publish("outcome", 1));
    EXPECT_EQ(mailbox.take(2), std::nullopt); // the client knows a newer generation
    EXPECT_EQ(mailbox.take(1), std::nullopt); // and the slot was emptied by that look
    EXPECT_EQ(mailbox.take(1), std::nullopt);
}

TEST(LatestRequestMailbox, ASubmitDropsTheUnreadOutcome) {
    Mailbox mailbox;
    (void)mailbox.submit({"job", 0});
    ASSERT_TRUE(mailbox.wait_for_request().has_value());
    ASSERT_TRUE(mailbox.publish("outcome", 1));
    EXPECT_EQ(mailbox.submit({"next", 0}), 2U);
    // Generation 1 matches the published outcome, so an empty answer shows that the submit cleared
    // the slot, not that the numbers differ.
    EXPECT_EQ(mailbox.take(1), std::nullopt);
}

TEST(LatestRequestMailbox, TheTokenGoesStaleWithEveryBump) {
    struct Row {
        std::string name;
        std::function<void(Mailbox&)> bump;
    };
    const Row rows[] = {
        {"submit",
         [](Mailbox& m) {
             (void)m.submit({"newer", 0});
         }},
        {"cancel",
         [](Mailbox& m) {
             (void)m.cancel();
         }},
        {"shutdown",
         [](Mailbox& m) {
             (void)m.request_shutdown();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mailbox mailbox;
        (void)mailbox.submit({"job", 0});
        // The token is bound to generation 1 but looks at the mailbox on each call, so the same
        // token answers false before the bump and true after it.
        const auto token = mailbox.token(1);
        EXPECT_FALSE(token());
        row.bump(mailbox);
        EXPECT_TRUE(token());
        EXPECT_EQ(mailbox.generation(), 2U);
    }
}

TEST(LatestRequestMailbox, AfterShutdownSubmitsChangeNothingAndTheWorkerEnds) {
    Mailbox mailbox;
    (void)mailbox.submit({"waiting", 0});
    EXPECT_EQ(mailbox.request_shutdown(), 2U);
    // A refused submit returns no number and leaves the generation at 2, the one the shutdown
    // took.
    EXPECT_EQ(mailbox.submit({"late", 0}), std::nullopt);
    EXPECT_EQ(mailbox.request_shutdown(), std::nullopt); // the second call only wakes
    EXPECT_EQ(mailbox.generation(), 2U);
    // The waiting request was dropped: the worker leaves at once.
    EXPECT_EQ(mailbox.wait_for_request().has_value(), false);
}

} // namespace
