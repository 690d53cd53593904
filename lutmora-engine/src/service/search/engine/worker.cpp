// Starting the search worker and the job it runs for each request.
#include <lutmora_engine/service/search/engine/worker.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace lutmora_engine {
namespace {

// Connects search requests to the runs that answer them. A worker is started with a runner, by
// default run_search_job, which picks the voicing run or the phrase run by the request's job and
// returns the outcome.
constexpr std::string_view start_fault = "start bounded fretboard worker";

} // namespace

SearchOutcome run_search_job(const SearchRequest& request,
                             fret_core::CancellationTest cancellation) {
    switch (request.job) {
    case SearchJob::Voicings:
        return run::voicing_run(request.document, request.options, cancellation);
    case SearchJob::OpenPhrase:
    case SearchJob::WrappedPhrase: {
        auto arranged = run::phrase_run(request.document, request.options,
                                        request.job == SearchJob::WrappedPhrase, cancellation);
        if (!arranged) {
            // The typed error ends here; only its sentence is passed on.
            return SearchFailed{arranged.error().message()};
        }
        // The explicit move avoids copying the documents held in the arrangement.
        return std::move(*arranged);
    }
    }
    LUTMORA_INVARIANT(false, "a search request names a known job");
    return SearchFailed{};
}

SearchWorker start_search_worker() {
    return start_search_worker(run_search_job);
}

// Takes the runner as an argument, so a different one can be put behind the same worker.
SearchWorker start_search_worker(SearchRunner runner) {
    return SearchWorker(SearchWorker::Client::start(std::string(search_thread_name),
                                                    std::move(runner), start_fault));
}

} // namespace lutmora_engine
