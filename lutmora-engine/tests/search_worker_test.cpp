// The search worker on its real thread: its name, the request each submit
// hands the job, and the real jobs answering through the mailbox. The
// latest-request protocol it shares is tested on the mailbox client.
#include <lutmora_engine/service/search/engine/worker.hpp>

#include "worker_sync.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {
namespace search_worker_test {

using namespace lutmora_engine;
using test_support::collect;
using test_support::RepaintProbe;
using test_support::RunLog;
using test_support::Turnstile;

// The job answers with the name the OS gives its own thread, carried back as the text of a failure
// outcome. The 14 bytes of "lutmora-search" fit the 15 that Linux keeps, so the name comes back
// whole.
TEST(SearchWorker, TheThreadCarriesItsName) {
    RepaintProbe probe;
    SearchWorker worker =
        start_search_worker([](const SearchRequest&, fret_core::CancellationTest) {
            return SearchOutcome{SearchFailed{test_support::os_thread_name()}};
        });
    EXPECT_EQ(worker.thread_name(), "lutmora-search");
    worker.set_repaint(probe.callback());
    worker.submit(Document{}, {}, SearchJob::Voicings);
    const std::optional<SearchOutcome> outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SearchOutcome{SearchFailed{"lutmora-search"}});
}

// What the job was handed for one request.
struct Handed {
    std::uint64_t generation = 0;
    Document document;
    SearchOptions options;
    SearchJob job = SearchJob::Voicings;
    friend bool operator==(const Handed&, const Handed&) = default;
};

TEST(SearchWorker, EachSubmitHandsTheJobACopyOfTheDocumentWithItsOptionsAndJob) {
    RepaintProbe probe;
    Turnstile gate;
    RunLog<Handed> log;
    // The job captures the gate and the log by reference, so both are declared before the worker
    // and outlive it.
    SearchWorker worker =
        start_search_worker([&](const SearchRequest& request, fret_core::CancellationTest) {
            // Held before the request is read, so the caller's edit of the document is already
            // made when the entry is logged. Logging first could miss a request that merely refers
            // to the caller's document.
            gate.pass();
            log.add({request.generation, request.document, request.options, request.job});
            return SearchOutcome{SearchFailed{"done"}};
        });
    worker.set_repaint(probe.callback());
    Document document;
    document.capo = 2;
    SearchOptions options;
    options.last = 7;
    std::vector<Handed> expected;
    for (const SearchJob job :
         {SearchJob::OpenPhrase, SearchJob::WrappedPhrase, SearchJob::Voicings}) {
        SCOPED_TRACE(static_cast<int>(job));
        worker.submit(document, options, job);
        // With capo starting at 2, the three expected entries hold capo 2, 3 and 4, while the
        // local document ends at 5.
        expected.push_back({worker.current_request(), document, options, job});
        ++document.capo; // the request keeps the copy taken at submission
        gate.admit();
        // Collected before the next submit, which would otherwise make this request stale and drop
        // its outcome.
        ASSERT_TRUE(collect(worker, probe).has_value());
    }
    EXPECT_EQ(log.entries(), expected);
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

    // The document that fails as a phrase succeeds here: the draft alone is enough, and having no
    // steps gives an empty `steps` result, not an error.
    worker.submit(document, {}, SearchJob::Voicings);
    outcome = collect(worker, probe);
    ASSERT_TRUE(outcome.has_value());
    // A `SearchFailed` outcome gives a null pointer, so the test stops at the assertion below and
    // never reads the wrong alternative.
    const auto* voicings = std::get_if<run::VoicingRun>(&*outcome);
    ASSERT_NE(voicings, nullptr);
    ASSERT_TRUE(voicings->draft.has_value()) << voicings->draft.error().message();
    EXPECT_FALSE(voicings->draft->candidates.empty());
    EXPECT_TRUE(voicings->steps.empty());
}

} // namespace search_worker_test
} // namespace
