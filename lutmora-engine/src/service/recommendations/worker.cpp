// Starting the recommendation worker and the job it runs for each request.
#include <lutmora_engine/service/recommendations/worker.hpp>

#include <lutmora_engine/infra/bounded_message.hpp>

#include <utility>

namespace lutmora_engine::recommendations {
namespace {

constexpr std::string_view start_fault = "start bounded recommendation worker";

} // namespace

RecommendationOutcome run_recommendation_job(const RecommendationRequest& request,
                                             fret_core::CancellationTest cancellation) {
    // The worker's cancellation test goes straight into the page build, which polls it between
    // targets and inside the searches.
    auto page = build_page(request.document, request.query, request.options, cancellation);
    if (!page) {
        // A failure becomes an ordinary outcome holding bounded text; the error object itself,
        // with its kind and cause, ends here.
        return RecommendationFailed{bounded_message(page.error().message())};
    }
    return std::move(*page);
}

RecommendationWorker start_recommendation_worker() {
    // Passing a runner selects the overload below, so this is not a recursive call. That overload
    // also accepts another job in place of the standard one.
    return start_recommendation_worker(run_recommendation_job);
}

RecommendationWorker start_recommendation_worker(RecommendationRunner runner) {
    return RecommendationWorker(RecommendationWorker::Client::start(
        std::string(recommendation_thread_name), std::move(runner), start_fault));
}

} // namespace lutmora_engine::recommendations
