// The search worker: the background thread `lutmora-search` that runs
// voicing searches and phrase arrangements on a copy of the document, behind
// a mailbox in which the newest request wins.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/service/mailbox/latest_request_client.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/run.hpp>

#include <fret_core/cancellation.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace lutmora_engine {

inline constexpr std::string_view search_thread_name = "lutmora-search";

// Which job a request runs; the value is the one the application passes.
enum class SearchJob : std::uint8_t {
    OpenPhrase = 0,    // phrase arrangement of the progression as an open sequence
    WrappedPhrase = 1, // phrase arrangement in which the last step also leads back to the first
    Voicings = 2,      // voicing search of the draft shape and the unrealized steps
};

// The pending job: a complete copy of the document taken at submission.
struct SearchRequest {
    Document document;
    std::uint64_t generation = 0; // the request id the mailbox gave it
    SearchOptions options;
    SearchJob job = SearchJob::Voicings;
};

// A phrase job that failed or was cancelled, with its sentence.
struct SearchFailed {
    std::string message;
    friend bool operator==(const SearchFailed&, const SearchFailed&) = default;
};

// What one job publishes: a phrase proposal, a phrase job's failure, or the
// voicing run (whose failures travel inside it).
using SearchOutcome = std::variant<run::PhraseArrangement, SearchFailed, run::VoicingRun>;

// Runs one request on the worker thread. Tests give the worker their own to
// hold a job at a known point.
using SearchRunner =
    std::function<SearchOutcome(const SearchRequest& request, fret_core::CancellationTest)>;

// The job for `request`: the voicing run for `Voicings`, otherwise the phrase
// run with wrap-around for `WrappedPhrase` (a failure becomes `SearchFailed`).
[[nodiscard]] SearchOutcome run_search_job(const SearchRequest& request,
                                           fret_core::CancellationTest cancellation);

// The client of `lutmora-search`, owned by the application; used from one
// thread. Besides the operations below it offers, from the shared mailbox
// client: `cancel`, `take_result`, `set_repaint`, `request_repaint`,
// `request_shutdown`, `shutdown_and_join` (never blocks), `current_request`
// and `thread_name`. Dropping it requests shutdown and joins the thread,
// waiting for the running job to notice; a job still running 1 s after the
// first shutdown call (`mailbox::job_stop_deadline`) is reported and left
// to end with the program.
class SearchWorker : public mailbox::LatestRequestClient<SearchRequest, SearchOutcome> {
public:
    using Client = mailbox::LatestRequestClient<SearchRequest, SearchOutcome>;

    explicit SearchWorker(Client client) : Client(std::move(client)) {}

    // Queues `job` on a copy of `document` with `options` under a new
    // generation, replacing any waiting request and dropping any unread
    // outcome, and wakes the thread. Ignored after shutdown was requested.
    // Never blocks on the running job.
    void submit(const Document& document, const SearchOptions& options, SearchJob job) {
        Client::submit(SearchRequest{document, 0, options, job});
    }
};

// Starts `lutmora-search` (default stack size) with empty slots, the counter
// at 0 and a repaint callback that does nothing. A thread that cannot be
// started is the program fault "start bounded fretboard worker".
[[nodiscard]] SearchWorker start_search_worker();

// As `start_search_worker`, with `runner` in place of `run_search_job`.
[[nodiscard]] SearchWorker start_search_worker(SearchRunner runner);

} // namespace lutmora_engine
