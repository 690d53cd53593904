// The recommendation worker on its real thread: its name, the request each
// submit hands the job, and the real page job answering through the mailbox,
// a page made stale while it runs included. The latest-request protocol it
// shares is tested on the mailbox client.
#include <lutmora_engine/service/recommendations/worker.hpp>

#include "model_fixtures.hpp"
#include "recommendation_notation.hpp"
#include "worker_sync.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {
namespace recommendations_worker_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using namespace lutmora_engine::recommendations;
using test_support::collect;
using test_support::RepaintProbe;
using test_support::RunLog;
using test_support::Turnstile;

RecommendationQuery page_query(std::uint64_t page) {
    RecommendationQuery query;
    query.page = page;
    return query;
}

// What the job was handed for one request.
struct Handed {
    std::uint64_t generation = 0;
    Document document;
    RecommendationQuery query;
    SearchOptions options;
    friend bool operator==(const Handed&, const Handed&) = default;
};

TEST(RecommendationWorker, TheThreadCarriesItsName) {
    RepaintProbe probe;
    RecommendationWorker worker =
        start_recommendation_worker([](const RecommendationRequest&, fret_core::CancellationTest) {
            return RecommendationOutcome{RecommendationFailed{test_support::os_thread_name()}};
        });
    EXPECT_EQ(worker.thread_name(), "lutmora-recommendations");
    worker.set_repaint(probe.callback());
    worker.submit(Document{}, {}, {});
    const std::optional<RecommendationOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    // The OS keeps the first 15 bytes of the name.
    EXPECT_EQ(*outcome, RecommendationOutcome{RecommendationFailed{"lutmora-recomme"}});
}

TEST(RecommendationWorker, EachSubmitHandsTheJobACopyOfTheDocumentWithItsQueryAndOptions) {
    RepaintProbe probe;
    Turnstile gate;
    RunLog<Handed> log;
    RecommendationWorker worker = start_recommendation_worker(
        [&](const RecommendationRequest& request, fret_core::CancellationTest) {
            gate.pass();
            log.add({request.generation, request.document, request.query, request.options});
            return RecommendationOutcome{RecommendationFailed{"done"}};
        });
    worker.set_repaint(probe.callback());
    Document document = sketch("C", c_major);
    std::vector<Handed> expected;
    for (const std::uint64_t page : {0U, 3U}) {
        SCOPED_TRACE(page);
        worker.submit(document, page_query(page), low_neck());
        expected.push_back({worker.current_request(), document, page_query(page), low_neck()});
        document.bpm += 1; // the request keeps the copy taken at submission
        gate.admit();
        ASSERT_TRUE(collect(worker, probe).has_value());
    }
    EXPECT_EQ(log.entries(), expected);
}

// The generation of a request the real job ran, and what it answered.
struct Answered {
    std::uint64_t generation = 0;
    std::string answer;
    friend bool operator==(const Answered&, const Answered&) = default;
};

TEST(RecommendationWorker, APageMadeStaleWhileItRunsIsDropped) {
    // The real page job, held before it starts until a newer request has
    // arrived; it then answers the cancellation, which is never published.
    RepaintProbe probe;
    RunLog<Answered> log;
    Turnstile gate;
    RecommendationWorker worker = start_recommendation_worker(
        [&](const RecommendationRequest& request, fret_core::CancellationTest cancellation) {
            if (request.generation == 1) {
                gate.pass();
            }
            RecommendationOutcome outcome = run_recommendation_job(request, cancellation);
            const auto* failed = std::get_if<RecommendationFailed>(&outcome);
            log.add({request.generation, failed ? failed->message : "a page"});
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
    EXPECT_EQ(log.entries(),
              (std::vector<Answered>{{1, "Recommendation search cancelled"}, {2, "a page"}}));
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

} // namespace recommendations_worker_test
} // namespace
