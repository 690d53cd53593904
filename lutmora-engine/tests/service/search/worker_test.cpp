// The search worker's protocol on its real thread: the newest request wins,
// stale outcomes never reach the client, shutdown never blocks the caller,
// and the real jobs arrive through the same mailbox.
#include <lutmora_engine/service/search/engine/worker.hpp>

#include "service/mailbox/worker_sync.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace lutmora_engine;
using test_support::RepaintProbe;
using test_support::Turnstile;

std::string job_text(std::uint64_t generation) {
    return "job " + std::to_string(generation);
}

// The generations a test runner was given, in the order it ran them.
class RunLog {
public:
    void add(std::uint64_t generation) {
        const std::lock_guard lock(mutex_);
        generations_.push_back(generation);
    }
    [[nodiscard]] std::vector<std::uint64_t> generations() const {
        const std::lock_guard lock(mutex_);
        return generations_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> generations_;
};

// A runner that logs its generation, waits at `gate`, and answers with the
// generation's text.
SearchRunner gated_runner(RunLog& log, Turnstile& gate) {
    return [&log, &gate](const SearchRequest& request, fret_core::CancellationTest) {
        log.add(request.generation);
        gate.pass();
        return SearchOutcome{SearchFailed{job_text(request.generation)}};
    };
}

// Waits for an outcome and takes it.
std::optional<SearchOutcome> collect(SearchWorker& worker, RepaintProbe& probe) {
    std::optional<SearchOutcome> outcome;
    const bool arrived = probe.wait_until([&] {
        outcome = worker.take_result();
        return outcome.has_value();
    });
    EXPECT_TRUE(arrived) << "no outcome was published in time";
    return outcome;
}

// A started worker whose jobs log their generation and wait at `gate_`.
class GatedSearch : public testing::Test {
protected:
    static constexpr std::uint64_t jobs_to_release = 1000;

    void SetUp() override {
        worker_.emplace(start_search_worker(gated_runner(log_, gate_)));
        worker_->set_repaint(probe_.callback());
    }

    // A failed test may leave a job held; let it finish so the worker's drop
    // does not wait for the deadline.
    void TearDown() override { gate_.admit(jobs_to_release); }

    // Declared before the worker, which calls them until it is dropped.
    RepaintProbe probe_;
    RunLog log_;
    Turnstile gate_;
    std::optional<SearchWorker> worker_;
};

TEST(SearchWorker, AFreshWorkerHasNothingToCollect) {
    RepaintProbe probe;
    SearchWorker worker = start_search_worker();
    EXPECT_EQ(worker.thread_name(), "lutmora-search");
    EXPECT_EQ(worker.current_request(), 0U);
    EXPECT_FALSE(worker.take_result().has_value());
    worker.set_repaint(probe.callback());
    EXPECT_EQ(probe.count(), 1U); // the new callback is called once right away
}

TEST_F(GatedSearch, TwoSubmitsWhileTheWorkerIsBusyRunOnlyTheSecond) {
    const Document document;

    worker_->submit(document, {}, SearchJob::Voicings);
    ASSERT_TRUE(gate_.wait_for_arrivals(1)); // generation 1 is running
    worker_->submit(document, {}, SearchJob::Voicings);
    worker_->submit(document, {}, SearchJob::OpenPhrase);
    EXPECT_EQ(worker_->current_request(), 3U);
    gate_.admit(2);

    const std::optional<SearchOutcome> outcome = collect(*worker_, probe_);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SearchOutcome{SearchFailed{job_text(3)}});
    EXPECT_EQ(log_.generations(), (std::vector<std::uint64_t>{1, 3}));
}

TEST(SearchWorker, ARunningJobSeesItsTokenGoStaleWhenANewerRequestArrives) {
    RepaintProbe probe;
    Turnstile started;
    std::atomic<bool> saw_stale = false;
    SearchWorker worker = start_search_worker(
        [&](const SearchRequest& request, fret_core::CancellationTest cancellation) {
            if (request.generation == 1) {
                started.pass();
                while (!cancellation.is_cancelled()) {
                    std::this_thread::yield();
                }
                saw_stale = true;
            }
            return SearchOutcome{SearchFailed{job_text(request.generation)}};
        });
    worker.set_repaint(probe.callback());
    const Document document;
    worker.submit(document, {}, SearchJob::Voicings);
    ASSERT_TRUE(started.wait_for_arrivals(1));
    started.admit();
    worker.submit(document, {}, SearchJob::Voicings);

    const std::optional<SearchOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SearchOutcome{SearchFailed{job_text(2)}});
    EXPECT_TRUE(saw_stale);
}

TEST_F(GatedSearch, ACancelBetweenPublicationAndCollectionDropsTheOutcome) {
    gate_.admit();
    worker_->submit(Document{}, {}, SearchJob::Voicings);
    // Repaint 1 came with the callback; repaint 2 follows the publication.
    ASSERT_TRUE(probe_.wait_for_count(2));
    worker_->cancel();
    EXPECT_EQ(worker_->current_request(), 2U);
    EXPECT_FALSE(worker_->take_result().has_value());
    EXPECT_FALSE(worker_->take_result().has_value());
    EXPECT_EQ(log_.generations(), (std::vector<std::uint64_t>{1}));
}

TEST_F(GatedSearch, ASubmitAfterShutdownWasRequestedChangesNothing) {
    worker_->request_shutdown();
    EXPECT_EQ(worker_->current_request(), 1U);
    worker_->submit(Document{}, {}, SearchJob::Voicings);
    worker_->request_shutdown(); // the second call only wakes the thread
    EXPECT_EQ(worker_->current_request(), 1U);
    EXPECT_FALSE(worker_->take_result().has_value());
    ASSERT_TRUE(probe_.wait_until([&] { return worker_->shutdown_and_join(); }));
    EXPECT_TRUE(log_.generations().empty());
}

TEST_F(GatedSearch, ShutdownReturnsAtOnceWhileAJobRunsAndJoinsOnceItEnds) {
    worker_->submit(Document{}, {}, SearchJob::Voicings);
    ASSERT_TRUE(gate_.wait_for_arrivals(1));

    EXPECT_FALSE(worker_->shutdown_and_join()); // the job still holds the thread
    EXPECT_FALSE(worker_->shutdown_and_join());
    gate_.admit();
    // The exit guard asks for a repaint once the thread's body has ended.
    EXPECT_TRUE(probe_.wait_until([&] { return worker_->shutdown_and_join(); }));
    EXPECT_TRUE(worker_->shutdown_and_join());
    EXPECT_FALSE(worker_->take_result().has_value()); // the stale job published nothing
}

TEST(SearchWorker, TheThreadCarriesItsNameForTheOs) {
    RepaintProbe probe;
    std::string seen;
    SearchWorker worker =
        start_search_worker([&](const SearchRequest&, fret_core::CancellationTest) {
            std::array<char, 32> buffer{};
            pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
            return SearchOutcome{SearchFailed{buffer.data()}};
        });
    worker.set_repaint(probe.callback());
    worker.submit(Document{}, {}, SearchJob::Voicings);
    const std::optional<SearchOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SearchOutcome{SearchFailed{"lutmora-search"}});
}

TEST(SearchWorker, RunsTheRealJobsForEachKind) {
    RepaintProbe probe;
    SearchWorker worker = start_search_worker();
    worker.set_repaint(probe.callback());
    const Document document; // the draft "C", no steps

    worker.submit(document, {}, SearchJob::WrappedPhrase);
    std::optional<SearchOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome,
              SearchOutcome{SearchFailed{"Add progression steps before connecting voices"}});

    worker.submit(document, {}, SearchJob::Voicings);
    outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    const auto* voicings = std::get_if<run::VoicingRun>(&*outcome);
    ASSERT_NE(voicings, nullptr);
    ASSERT_TRUE(voicings->draft.has_value()) << voicings->draft.error().message();
    EXPECT_FALSE(voicings->draft->candidates.empty());
    EXPECT_TRUE(voicings->steps.empty());
}

} // namespace
