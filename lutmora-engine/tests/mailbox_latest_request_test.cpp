// The latest-request-wins protocol. The single-slot mailbox on its own,
// driven from one thread: which request waits, which outcome is published and
// collected, and what shutdown ends. Then its client with a real worker
// thread, as every such service uses it: the newest request wins, stale
// outcomes never reach the client, a failed job loses only its own request,
// and shutdown never blocks the caller, leaving a job that never ends at its
// deadline.
#include <lutmora_engine/service/mailbox/latest_request_client.hpp>
#include <lutmora_engine/service/mailbox/latest_request_mailbox.hpp>

#include "worker_sync.hpp"

#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace mailbox_latest_request_test {

using lutmora_engine::mailbox::LatestRequestClient;
using lutmora_engine::mailbox::LatestRequestMailbox;
using test_support::collect;
using test_support::RepaintProbe;
using test_support::RunLog;
using test_support::Turnstile;

struct Note {
    std::string text;
    std::uint64_t generation = 0;
};

using Mailbox = LatestRequestMailbox<Note, std::string>;

TEST(LatestRequestMailbox, ANewerSubmitReplacesTheWaitingRequest) {
    Mailbox mailbox;
    EXPECT_EQ(mailbox.submit({"first", 0}), 1U);
    EXPECT_EQ(mailbox.submit({"second", 0}), 2U);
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
        row.meanwhile(mailbox);
        EXPECT_EQ(mailbox.publish("outcome", running->generation), row.published);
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
    EXPECT_EQ(mailbox.submit({"late", 0}), std::nullopt);
    EXPECT_EQ(mailbox.request_shutdown(), std::nullopt); // the second call only wakes
    EXPECT_EQ(mailbox.generation(), 2U);
    // The waiting request was dropped: the worker leaves at once.
    EXPECT_EQ(mailbox.wait_for_request().has_value(), false);
}

// A client whose jobs answer with their request's text.
using Client = LatestRequestClient<Note, std::string>;

constexpr std::string_view start_fault = "start the test worker";

Client start_client(Client::Job job) {
    return Client::start("lutmora-test", std::move(job), start_fault);
}

// A started client whose jobs log their generation, wait at `gate_` and
// answer with the request's text.
class GatedClient : public testing::Test {
protected:
    static constexpr std::uint64_t jobs_to_release = 1000;

    void SetUp() override {
        client_.emplace(start_client([this](const Note& note, fret_core::CancellationTest) {
            log_.add(note.generation);
            gate_.pass();
            return note.text;
        }));
        client_->set_repaint(probe_.callback());
    }

    // A failed test may leave a job held; let it finish so the client's drop
    // does not wait for the deadline.
    void TearDown() override { gate_.admit(jobs_to_release); }

    // Declared before the client, which calls them until it is dropped.
    RepaintProbe probe_;
    RunLog<std::uint64_t> log_;
    Turnstile gate_;
    std::optional<Client> client_;
};

TEST(LatestRequestClient, AFreshClientHasNothingToCollect) {
    RepaintProbe probe;
    Client client =
        start_client([](const Note& note, fret_core::CancellationTest) { return note.text; });
    EXPECT_EQ(client.thread_name(), "lutmora-test");
    EXPECT_EQ(client.current_request(), 0U);
    EXPECT_FALSE(client.take_result().has_value());
    client.set_repaint(probe.callback());
    EXPECT_EQ(probe.count(), 1U); // the new callback is called once right away
}

TEST_F(GatedClient, SubmittingDoesNotRepaintButPublishingDoes) {
    client_->submit({"job", 0});
    ASSERT_TRUE(gate_.wait_for_arrivals(1));
    EXPECT_EQ(probe_.count(), 1U); // only the one that came with the callback
    EXPECT_FALSE(client_->take_result().has_value());

    gate_.admit();
    ASSERT_TRUE(probe_.wait_for_count(2));
    EXPECT_EQ(client_->take_result(), "job");
}

TEST_F(GatedClient, TwoSubmitsWhileTheWorkerIsBusyRunOnlyTheSecond) {
    client_->submit({"first", 0});
    ASSERT_TRUE(gate_.wait_for_arrivals(1)); // generation 1 is running
    client_->submit({"second", 0});
    client_->submit({"third", 0});
    EXPECT_EQ(client_->current_request(), 3U);
    gate_.admit(2);

    EXPECT_EQ(collect(*client_, probe_), "third");
    // The second was replaced before it started; the first ran but was not
    // shown.
    EXPECT_EQ(log_.entries(), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_FALSE(client_->take_result().has_value());
}

TEST(LatestRequestClient, ARunningJobSeesItsTokenGoStaleWhenANewerRequestArrives) {
    RepaintProbe probe;
    Turnstile started;
    std::atomic<bool> saw_stale = false;
    Client client = start_client([&](const Note& note, fret_core::CancellationTest cancellation) {
        if (note.generation == 1) {
            started.pass();
            while (!cancellation.is_cancelled()) {
                std::this_thread::yield();
            }
            saw_stale = true;
        }
        return note.text;
    });
    client.set_repaint(probe.callback());
    client.submit({"first", 0});
    ASSERT_TRUE(started.wait_for_arrivals(1));
    started.admit();
    client.submit({"second", 0});

    EXPECT_EQ(collect(client, probe), "second");
    EXPECT_TRUE(saw_stale);
}

TEST_F(GatedClient, ACancelBetweenPublicationAndCollectionDropsTheOutcome) {
    gate_.admit();
    client_->submit({"job", 0});
    // Repaint 1 came with the callback; repaint 2 follows the publication.
    ASSERT_TRUE(probe_.wait_for_count(2));
    client_->cancel();
    EXPECT_EQ(client_->current_request(), 2U);
    EXPECT_FALSE(client_->take_result().has_value());
    EXPECT_FALSE(client_->take_result().has_value());
    EXPECT_EQ(log_.entries(), (std::vector<std::uint64_t>{1}));
}

TEST(LatestRequestClient, AJobThatThrowsLosesOnlyItsOwnRequest) {
    RepaintProbe probe;
    Turnstile gate;
    Client client = start_client([&gate](const Note& note, fret_core::CancellationTest) {
        gate.pass();
        if (note.text == "throws") {
            throw std::runtime_error("job failure");
        }
        return note.text;
    });
    client.set_repaint(probe.callback());
    client.submit({"throws", 0});
    ASSERT_TRUE(gate.wait_for_arrivals(1));
    gate.admit();
    client.submit({"served", 0});
    // The thread goes on to the next request, and nothing was published for
    // the failed one.
    ASSERT_TRUE(gate.wait_for_arrivals(2));
    EXPECT_EQ(probe.count(), 1U); // only the one that came with the callback
    EXPECT_FALSE(client.take_result().has_value());
    gate.admit();
    EXPECT_EQ(collect(client, probe), "served");
}

TEST_F(GatedClient, ASubmitAfterShutdownWasRequestedChangesNothing) {
    client_->request_shutdown();
    EXPECT_EQ(client_->current_request(), 1U);
    client_->submit({"late", 0});
    client_->request_shutdown(); // the second call only wakes the thread
    EXPECT_EQ(client_->current_request(), 1U);
    EXPECT_FALSE(client_->take_result().has_value());
    ASSERT_TRUE(probe_.wait_until([&] { return client_->shutdown_and_join(); }));
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(GatedClient, ShutdownReturnsAtOnceWhileAJobRunsAndJoinsOnceItEnds) {
    client_->submit({"job", 0});
    ASSERT_TRUE(gate_.wait_for_arrivals(1));

    EXPECT_FALSE(client_->shutdown_and_join()); // the job still holds the thread
    EXPECT_FALSE(client_->shutdown_and_join());
    gate_.admit();
    // The thread asks for a repaint once its body has ended.
    EXPECT_TRUE(probe_.wait_until([&] { return client_->shutdown_and_join(); }));
    EXPECT_TRUE(client_->shutdown_and_join());
    EXPECT_FALSE(client_->take_result().has_value()); // the stale job published nothing
}

// A job that never notices its stale token: 1 s after the first shutdown
// call the thread is named and left, holding its own share of the gate, and
// the shutdown answers true.
TEST(LatestRequestClient, AJobThatNeverEndsIsLeftAtTheShutdownDeadline) {
    auto gate = std::make_shared<Turnstile>();
    Client client = start_client([gate](const Note& note, fret_core::CancellationTest) {
        gate->pass();
        return note.text;
    });
    client.submit({"stuck", 0});
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    ::testing::internal::CaptureStderr();
    const auto give_up = std::chrono::steady_clock::now() + test_support::worker_deadline;
    bool ended = false;
    while (!(ended = client.shutdown_and_join()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        base_core::late_thread_text("lutmora-test", lutmora_engine::mailbox::job_stop_deadline) +
            "\n");
    EXPECT_TRUE(ended);
    EXPECT_EQ(gate->arrivals(), 1U) << "the job still held the thread";
    gate->admit();
}

} // namespace mailbox_latest_request_test
} // namespace
