// The recommendation worker: the background thread `lutmora-recommendations`
// that builds recommendation pages on a copy of the document, behind a
// mailbox in which the newest request wins.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/mailbox/latest_request_client.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>
#include <lutmora_engine/service/recommendations/query.hpp>

#include <fret_core/cancellation.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lutmora_engine::recommendations {

inline constexpr std::string_view recommendation_thread_name = "lutmora-recommendations";

// The pending job: a complete copy of the document taken at submission.
struct RecommendationRequest {
    Document document;
    RecommendationQuery query;
    std::uint64_t generation = 0; // the request id the mailbox gave it
    SearchOptions options;
};

// A page that could not be built (invalid document, no selected step for a
// replacement, a page out of range, cancellation), with its sentence.
struct RecommendationFailed {
    std::string message;
    friend bool operator==(const RecommendationFailed&, const RecommendationFailed&) = default;
};

// What one job publishes: a page, or the sentence that says why there is none.
using RecommendationOutcome = std::variant<RecommendationPage, RecommendationFailed>;

// Runs one request on the worker thread. Tests give the worker their own to
// hold a job at a known point.
using RecommendationRunner = std::function<RecommendationOutcome(
    const RecommendationRequest& request, fret_core::CancellationTest)>;

// The job for `request`: `build_page` with its document, query and options;
// a failure becomes `RecommendationFailed` with its sentence (at most 4096
// bytes).
[[nodiscard]] RecommendationOutcome
run_recommendation_job(const RecommendationRequest& request,
                       fret_core::CancellationTest cancellation);

// The client of `lutmora-recommendations`, owned by the application; used
// from one thread. Besides `submit` it offers, from the shared mailbox
// client: `cancel`, `take_result`, `set_repaint`, `request_repaint`,
// `request_shutdown`, `shutdown_and_join` (never blocks), `current_request`
// and `thread_name`. Dropping it requests shutdown and joins the thread,
// waiting for the running page to notice; a page still running 1 s after
// the first shutdown call (`mailbox::job_stop_deadline`) is reported and
// left to end with the program.
class RecommendationWorker
    : public mailbox::LatestRequestClient<RecommendationRequest, RecommendationOutcome> {
public:
    using Client = mailbox::LatestRequestClient<RecommendationRequest, RecommendationOutcome>;

    explicit RecommendationWorker(Client client) : Client(std::move(client)) {}

    // Queues a page for a copy of `document`, `query` and `options` under a
    // new generation, replacing any waiting request and dropping any unread
    // outcome, and wakes the thread; no repaint. Ignored after shutdown was
    // requested. Never blocks on the running page.
    void submit(const Document& document, const RecommendationQuery& query,
                const SearchOptions& options) {
        Client::submit(RecommendationRequest{document, query, 0, options});
    }
};

// Starts `lutmora-recommendations` (default stack size) with empty slots, the
// counter at 0 and a repaint callback that does nothing. A thread that cannot
// be started is the program fault "start bounded recommendation worker".
[[nodiscard]] RecommendationWorker start_recommendation_worker();

// As `start_recommendation_worker`, with `runner` in place of
// `run_recommendation_job`.
[[nodiscard]] RecommendationWorker start_recommendation_worker(RecommendationRunner runner);

} // namespace lutmora_engine::recommendations
