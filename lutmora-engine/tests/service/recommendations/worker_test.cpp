// The recommendation worker on its real thread: the newest request wins, a
// stale page is dropped, submitting never repaints while publishing does,
// and the real page job answers through the same mailbox.
#include <lutmora_engine/service/recommendations/worker.hpp>

#include "domain/model_fixtures.hpp"
#include "service/mailbox/worker_sync.hpp"
#include "service/recommendations/recommendation_notation.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using namespace lutmora_engine::recommendations;
using test_support::RepaintProbe;
using test_support::Turnstile;

RecommendationQuery page_query(std::uint64_t page) {
    RecommendationQuery query;
    query.page = page;
    return query;
}

// What a test runner saw: the generation and page of each request it ran,
// and what the real job answered for it.
class RunLog {
public:
    void add(const RecommendationRequest& request, std::string answer = {}) {
        const std::lock_guard lock(mutex_);
        runs_.push_back({request.generation, request.query.page, std::move(answer)});
    }

    struct Run {
        std::uint64_t generation = 0;
        std::uint64_t page = 0;
        std::string answer;
        friend bool operator==(const Run&, const Run&) = default;
    };

    [[nodiscard]] std::vector<Run> runs() const {
        const std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

// Answers with the request's page number as text.
RecommendationOutcome page_text(const RecommendationRequest& request) {
    return RecommendationFailed{"page " + std::to_string(request.query.page)};
}

// Waits for an outcome and takes it.
std::optional<RecommendationOutcome> collect(RecommendationWorker& worker, RepaintProbe& probe) {
    std::optional<RecommendationOutcome> outcome;
    const bool arrived = probe.wait_until([&] {
        outcome = worker.take_result();
        return outcome.has_value();
    });
    EXPECT_TRUE(arrived) << "no outcome was published in time";
    return outcome;
}

// A started worker whose jobs log their request, wait at `gate_` and answer
// with the page number.
class GatedRecommendations : public testing::Test {
protected:
    static constexpr std::uint64_t jobs_to_release = 1000;

    void SetUp() override {
        worker_.emplace(start_recommendation_worker(
            [this](const RecommendationRequest& request, fret_core::CancellationTest) {
                log_.add(request);
                gate_.pass();
                return page_text(request);
            }));
        worker_->set_repaint(probe_.callback());
    }

    // A failed test may leave a job held; let it finish so the worker's drop
    // does not wait for the deadline.
    void TearDown() override { gate_.admit(jobs_to_release); }

    // Declared before the worker, which calls them until it is dropped.
    RepaintProbe probe_;
    RunLog log_;
    Turnstile gate_;
    std::optional<RecommendationWorker> worker_;
};

TEST(RecommendationWorker, AFreshWorkerCarriesItsNameAndHasNothingToCollect) {
    RepaintProbe probe;
    std::string os_name;
    RecommendationWorker worker =
        start_recommendation_worker([&](const RecommendationRequest&, fret_core::CancellationTest) {
            std::array<char, 32> buffer{};
            pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
            return RecommendationOutcome{RecommendationFailed{buffer.data()}};
        });
    EXPECT_EQ(worker.thread_name(), "lutmora-recommendations");
    EXPECT_EQ(worker.current_request(), 0U);
    EXPECT_FALSE(worker.take_result().has_value());
    worker.set_repaint(probe.callback());
    EXPECT_EQ(probe.count(), 1U); // the new callback is called once right away

    worker.submit(Document{}, {}, {});
    const std::optional<RecommendationOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    // The OS keeps the first 15 bytes of the name.
    EXPECT_EQ(*outcome, RecommendationOutcome{RecommendationFailed{"lutmora-recomme"}});
}

TEST_F(GatedRecommendations, SubmittingDoesNotRepaintButPublishingDoes) {
    worker_->submit(Document{}, page_query(4), {});
    ASSERT_TRUE(gate_.wait_for_arrivals(1));
    EXPECT_EQ(probe_.count(), 1U); // only the one that came with the callback
    EXPECT_FALSE(worker_->take_result().has_value());

    gate_.admit();
    ASSERT_TRUE(probe_.wait_for_count(2));
    const std::optional<RecommendationOutcome> outcome = worker_->take_result();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, RecommendationOutcome{RecommendationFailed{"page 4"}});
}

TEST_F(GatedRecommendations, OnlyTheLatestRequestIsPublished) {
    const Document document;
    worker_->submit(document, page_query(1), {});
    ASSERT_TRUE(gate_.wait_for_arrivals(1)); // generation 1 is running
    worker_->submit(document, page_query(2), {});
    worker_->submit(document, page_query(3), {});
    EXPECT_EQ(worker_->current_request(), 3U);
    gate_.admit(2);

    const std::optional<RecommendationOutcome> outcome = collect(*worker_, probe_);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, RecommendationOutcome{RecommendationFailed{"page 3"}});
    // Page 2 was replaced before it started; page 1 ran but was not shown.
    EXPECT_EQ(log_.runs(), (std::vector<RunLog::Run>{{1, 1, ""}, {3, 3, ""}}));
    EXPECT_FALSE(worker_->take_result().has_value());
}

TEST_F(GatedRecommendations, ACancelBeforeCollectionDropsThePublishedOutcome) {
    gate_.admit();
    worker_->submit(Document{}, page_query(0), {});
    ASSERT_TRUE(probe_.wait_for_count(2)); // published
    worker_->cancel();
    EXPECT_FALSE(worker_->take_result().has_value());
}

TEST_F(GatedRecommendations, SubmitsAfterShutdownAreIgnored) {
    worker_->request_shutdown();
    const std::uint64_t generation = worker_->current_request();
    worker_->submit(Document{}, page_query(0), {});
    EXPECT_EQ(worker_->current_request(), generation);
    ASSERT_TRUE(probe_.wait_until([&] { return worker_->shutdown_and_join(); }));
    EXPECT_TRUE(log_.runs().empty());
}

TEST(RecommendationWorker, APageMadeStaleWhileItRunsIsDropped) {
    // The real page job, held before it starts until a newer request has
    // arrived; it then answers the cancellation, which is never published.
    RepaintProbe probe;
    RunLog log;
    Turnstile gate;
    RecommendationWorker worker = start_recommendation_worker(
        [&](const RecommendationRequest& request, fret_core::CancellationTest cancellation) {
            if (request.generation == 1) {
                gate.pass();
            }
            RecommendationOutcome outcome = run_recommendation_job(request, cancellation);
            const auto* failed = std::get_if<RecommendationFailed>(&outcome);
            log.add(request, failed ? failed->message : "a page");
            return outcome;
        });
    worker.set_repaint(probe.callback());
    const Document document = sketch("C", c_major);
    worker.submit(document, page_query(0), low_neck());
    ASSERT_TRUE(gate.wait_for_arrivals(1));
    worker.submit(document, page_query(0), low_neck());
    gate.admit();

    const std::optional<RecommendationOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    const auto* page = std::get_if<RecommendationPage>(&*outcome);
    ASSERT_NE(page, nullptr) << std::get<RecommendationFailed>(*outcome).message;
    EXPECT_EQ(page->document, document);
    EXPECT_EQ(page->targets.size(), targets_per_page);
    EXPECT_EQ(log.runs(), (std::vector<RunLog::Run>{{1, 0, "Recommendation search cancelled"},
                                                    {2, 0, "a page"}}));
}

TEST(RecommendationWorker, PublishesTheJobsSentences) {
    RepaintProbe probe;
    RecommendationWorker worker = start_recommendation_worker();
    worker.set_repaint(probe.callback());
    Document invalid;
    invalid.bpm = 10;
    RecommendationQuery replace;
    replace.replace = true;
    struct Row {
        const char* name;
        Document document;
        RecommendationQuery query;
        std::string expected;
    };
    const Row rows[] = {
        {"invalid document", invalid, {}, "Invalid capo or tempo"},
        {"replacement without selection", Document{}, replace,
         "Select a progression step before choosing a replacement"},
        {"page beyond the catalog", Document{}, page_query(7),
         "Recommendation page 8 is outside 7 pages"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        worker.submit(row.document, row.query, low_neck());
        const std::optional<RecommendationOutcome> outcome = collect(worker, probe);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, RecommendationOutcome{RecommendationFailed{row.expected}});
    }
}

} // namespace
