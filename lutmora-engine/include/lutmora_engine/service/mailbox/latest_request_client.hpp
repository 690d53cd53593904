// The client of a latest-request-wins worker and the loop its thread runs:
// submit, cancel, collect the current outcome, replace the repaint callback,
// and shut down without ever blocking the caller.
#pragma once

#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/infra/worker/worker_thread.hpp>
#include <lutmora_engine/service/mailbox/latest_request_mailbox.hpp>

#include <fret_core/cancellation.hpp>

#include <base_core/invariant.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lutmora_engine::mailbox {

// How long a shutdown waits for the running job to notice its stale token,
// counted from the first shutdown call: a job asks its token at every
// checkpoint, milliseconds apart. A job still running then is reported and
// left to end with the program (the loop holds its own shares of the
// mailbox, the repaint holder and the job).
inline constexpr std::chrono::milliseconds job_stop_deadline{1000};

// One client per mailbox, used from one thread (the interface's). Every
// operation holds the mailbox lock only for a few moves; repaints run after
// it is released.
template <GenerationTagged Request, std::movable Outcome>
class LatestRequestClient {
public:
    using Mailbox = LatestRequestMailbox<Request, Outcome>;
    // Computes the outcome of one request on the worker thread. It should ask
    // `cancellation` at its natural checkpoints and end early once it reports
    // the request stale; whatever it returns then is dropped.
    using Job =
        std::function<Outcome(const Request& request, fret_core::CancellationTest cancellation)>;

    // Starts the worker thread `thread_name` running `job` for each request
    // it takes. A thread that cannot be started is the program fault
    // `start_fault`.
    [[nodiscard]] static LatestRequestClient start(std::string thread_name, Job job,
                                                   std::string_view start_fault) {
        auto mailbox = std::make_shared<Mailbox>();
        auto repaint = std::make_shared<worker::RepaintHolder>();
        auto thread = worker::WorkerThread::start(
            std::move(thread_name),
            [mailbox, repaint, job = std::move(job)] { run_loop(*mailbox, *repaint, job); },
            [repaint] { repaint->request(); });
        LUTMORA_INVARIANT(thread.has_value(), start_fault);
        return LatestRequestClient(std::move(mailbox), std::move(repaint), std::move(*thread));
    }

    LatestRequestClient(LatestRequestClient&&) noexcept = default;
    LatestRequestClient& operator=(LatestRequestClient&&) = delete;
    LatestRequestClient(const LatestRequestClient&) = delete;
    LatestRequestClient& operator=(const LatestRequestClient&) = delete;

    // Requests shutdown and waits for the running job to notice it, at most
    // until 1 s after the first shutdown call.
    ~LatestRequestClient() {
        if (!mailbox_) {
            return; // moved from
        }
        request_shutdown();
        join_deadline_.join(thread_);
    }

    // Queues `request` under a new generation in place of any waiting one and
    // drops any unread outcome; ignored after shutdown (the generation stays).
    void submit(Request request) {
        if (auto generation = mailbox_->submit(std::move(request))) {
            current_request_ = *generation;
        }
    }

    // Makes the running and the waiting request stale, drops any unread
    // outcome and asks for a repaint.
    void cancel() {
        current_request_ = mailbox_->cancel();
        request_repaint();
    }

    // The published outcome when it belongs to the newest request; the slot
    // is empty afterwards in every case.
    [[nodiscard]] std::optional<Outcome> take_result() { return mailbox_->take(current_request_); }

    // Replaces the repaint callback and calls the new one once right away.
    void set_repaint(worker::RepaintCallback callback) {
        repaint_->replace(std::move(callback));
        request_repaint();
    }

    void request_repaint() const { repaint_->request(); }

    // Sets the shutdown flag (the running job becomes stale, the waiting
    // request and any outcome are dropped), wakes the worker and asks for a
    // repaint. A second call only wakes the worker.
    void request_shutdown() {
        if (auto generation = mailbox_->request_shutdown()) {
            current_request_ = *generation;
            request_repaint();
        }
    }

    // Requests shutdown, then joins the thread only if it has already ended.
    // True once joined (or when there is no thread), and once a job still
    // running 1 s after the first call has been reported and left; false at
    // once before. Never blocks.
    [[nodiscard]] bool shutdown_and_join() {
        request_shutdown();
        return join_deadline_.join_if_ended(thread_);
    }

    // The generation of the newest request this client made or invalidated.
    [[nodiscard]] std::uint64_t current_request() const noexcept { return current_request_; }

    // The worker thread's full name (the OS holds its first 15 bytes).
    [[nodiscard]] const std::string& thread_name() const noexcept { return thread_name_; }

private:
    LatestRequestClient(std::shared_ptr<Mailbox> mailbox,
                        std::shared_ptr<worker::RepaintHolder> repaint, worker::WorkerThread thread)
        : mailbox_(std::move(mailbox)), repaint_(std::move(repaint)), thread_name_(thread.name()),
          thread_(std::move(thread)) {}

    // The worker's loop: take the newest request, run it outside the lock
    // with its token, publish the outcome if it is still current and ask for
    // a repaint; end once shutdown is set. A job that throws loses only its
    // own request: nothing is published for it and the thread goes on
    // serving the next one.
    static void run_loop(Mailbox& mailbox, const worker::RepaintHolder& repaint, const Job& job) {
        while (std::optional<Request> request = mailbox.wait_for_request()) {
            const std::uint64_t generation = request->generation;
            const GenerationToken token = mailbox.token(generation);
            std::optional<Outcome> outcome = run_contained(job, *request, token);
            if (outcome && mailbox.publish(std::move(*outcome), generation)) {
                repaint.request();
            }
        }
    }

    // The outcome of `job` for `request`, or none when it threw.
    static std::optional<Outcome> run_contained(const Job& job, const Request& request,
                                                const GenerationToken& token) noexcept {
        try {
            return job(request, fret_core::CancellationTest(token));
        } catch (...) { // the failed request is dropped; the loop serves the next one
            return std::nullopt;
        }
    }

    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<worker::RepaintHolder> repaint_;
    std::string thread_name_;
    std::optional<worker::WorkerThread> thread_;
    worker::ShutdownDeadline join_deadline_{job_stop_deadline};
    std::uint64_t current_request_ = 0;
};

} // namespace lutmora_engine::mailbox
