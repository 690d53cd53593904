// The recovery service's client: the interface thread's handle on the
// worker `lutmora-recovery`. Every call takes a lock for a moment, records
// what is wanted and returns; none waits for the disk.
#pragma once

#include <lutmora_engine/infra/recovery/options.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/recovery/requests.hpp>
#include <lutmora_engine/infra/recovery/service_failure.hpp>
#include <lutmora_engine/infra/recovery/status.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>
#include <lutmora_engine/infra/worker/worker_thread.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::recovery {

inline constexpr std::string_view recovery_thread_name = "lutmora-recovery";

class RecoveryClient;
// The state the client and its worker share.
struct RecoveryShared;

namespace state {

// Starts `lutmora-recovery` on `root` with `options`, calling `repaint`
// whenever it publishes something. Invalid options fail with
// `InvalidOptions` and start nothing; a thread that cannot be spawned fails
// with `CouldNotStart` and the system's error text.
[[nodiscard]] std::expected<RecoveryClient, ServiceFailure>
start_recovery_service(std::string root, RecoveryOptions options, worker::RepaintCallback repaint);

} // namespace state

// Used from the interface thread. Dropping it (or assigning another client
// to it) performs `shutdown` and discards its sentence. A client that was
// moved from may only be dropped or assigned to.
class RecoveryClient {
public:
    RecoveryClient(RecoveryClient&& other) noexcept = default;
    RecoveryClient& operator=(RecoveryClient&& other) noexcept;
    RecoveryClient(const RecoveryClient&) = delete;
    RecoveryClient& operator=(const RecoveryClient&) = delete;
    ~RecoveryClient();

    // Hands the worker `revision` of `document` (a copy is kept) and its
    // project path. Refused with `Stopped` once stopped, and with
    // `ObsoleteRevision` below the latest accepted revision; a revision
    // already settled succeeds without a snapshot. Marks the status busy
    // with the pending revision.
    [[nodiscard]] std::expected<void, ServiceFailure>
    submit_snapshot(std::uint64_t revision, const Document& document,
                    const std::optional<std::string>& source);

    // Queues a request (a `Load` gets its id here). Refused with `Stopped`,
    // `Busy` (eight queued), and for a `Load` with `AlreadyAwaitingReview`
    // or `RequestIdentityExhausted`. A `Dismiss` or `Release` also withdraws
    // a load of the same session and drops its unread reply.
    [[nodiscard]] std::expected<void, ServiceFailure> request(RecoveryRequest request);

    // `request` with a `Load` respectively a `Dismiss` of `session_name`.
    [[nodiscard]] std::expected<void, ServiceFailure> load_candidate(std::string session_name);
    [[nodiscard]] std::expected<void, ServiceFailure> dismiss_candidate(std::string session_name);

    // The loaded snapshot, when the reply slot holds the answer to the
    // awaited load (which is then no longer awaited); any other reply is
    // dropped and none returned. The slot is empty afterwards.
    [[nodiscard]] std::optional<LoadedSnapshot> take_reply();

    // A copy of the worker's status.
    [[nodiscard]] RecoveryStatus status() const;

    // Sets the stop flag and wakes the worker, which still handles every
    // queued request and writes a pending snapshot at once before ending.
    void request_stop();

    // `request_stop`, then joins the worker (once). A worker that ended
    // abnormally gives `WorkerStoppedUnexpectedly`; otherwise a latest
    // accepted revision that was neither written nor settled gives
    // `DurabilityUnconfirmed`; else none.
    [[nodiscard]] std::optional<ServiceFailure> shutdown();

    // The worker thread's full name (the OS holds its first 15 bytes).
    [[nodiscard]] std::string_view thread_name() const noexcept { return recovery_thread_name; }

private:
    friend std::expected<RecoveryClient, ServiceFailure>
    state::start_recovery_service(std::string root, RecoveryOptions options,
                                  worker::RepaintCallback repaint);

    RecoveryClient(std::shared_ptr<RecoveryShared> shared, worker::WorkerThread thread);

    std::shared_ptr<RecoveryShared> shared_;
    std::optional<worker::WorkerThread> thread_;
};

} // namespace lutmora_engine::recovery
