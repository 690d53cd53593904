// What the recovery client hands to the worker (the pending snapshot, the
// request queue, the load awaiting review, the stop flag) and the worker's
// decision of what to do next. Plain bookkeeping without locks or clocks:
// the service holds the inbox lock around every call and passes the instant
// it read, so the write decision can be driven by any clock.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/options.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/recovery/requests.hpp>
#include <lutmora_engine/infra/recovery/service_failure.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine::recovery {

// A refusal of the recovery service, as the value its calls return.
[[nodiscard]] inline std::unexpected<ServiceFailure> refused(ServiceFailureKind kind,
                                                             std::string subject = {}) {
    return std::unexpected(ServiceFailure{kind, std::move(subject), {}});
}

using Instant = std::chrono::steady_clock::time_point;

// What the worker is to write next.
struct PendingSnapshot {
    Document document;
    std::optional<std::string> source;
    Instant first_change;  // the first change since the last snapshot was taken
    Instant latest_change; // the latest change
    std::uint64_t revision = 0;

    // The earlier of latest change + quiet period and first change +
    // maximum write interval.
    [[nodiscard]] Instant deadline(const RecoveryOptions& options) const noexcept;
};

// The `Load` whose answer the interface still expects.
struct AwaitedReview {
    std::string session_name;
    std::uint64_t request_id = 0;
    friend bool operator==(const AwaitedReview&, const AwaitedReview&) = default;
};

// What the worker takes next, in its order of priority.
struct WriteSnapshot {
    PendingSnapshot snapshot;
};
struct HandleRequest {
    RecoveryRequest request;
};
struct ExitWorker {};
struct ListingStep {};
struct WaitForChange {};
struct WaitUntil {
    Instant deadline;
};
using RecoveryEvent =
    std::variant<WriteSnapshot, HandleRequest, ExitWorker, ListingStep, WaitForChange, WaitUntil>;

class RecoveryInbox {
public:
    // Whether a submission was taken or had been settled already.
    enum class Submitted : std::uint8_t { Pending, AlreadySettled };

    RecoveryInbox() = default;
    // An inbox whose last handed-out request id is `last_request_id` (a
    // fresh one starts at 0, so its first id is 1).
    explicit RecoveryInbox(std::uint64_t last_request_id) noexcept
        : last_request_id_(last_request_id) {}

    // --- the client's side ---

    // Records `revision` of `document` (copied) as the pending snapshot.
    // Refused with `Stopped` once stopped and with `ObsoleteRevision` below
    // the latest accepted revision (an equal one replaces the pending
    // snapshot). A revision at or below the settled floor is already saved
    // or discarded: nothing happens. The first-change instant carries over
    // from a snapshot still pending, else it is `now`; the latest is `now`.
    [[nodiscard]] std::expected<Submitted, ServiceFailure>
    submit(std::uint64_t revision, const Document& document,
           const std::optional<std::string>& source, Instant now);

    // Queues `request`. Refused with `Stopped`, with `Busy` when eight are
    // queued, and for a `Load` with `AlreadyAwaitingReview` while one is
    // awaited or `RequestIdentityExhausted` when its id would pass the
    // largest 64-bit value; a `Load` is given the next id (the first is 1)
    // and becomes the awaited review. A `Dismiss` or `Release` withdraws an
    // awaited review of its session and returns that session's name, whose
    // reply the caller then drops. A `Settle` raises the settled floor and
    // drops a pending snapshot it covers. A `Settle` that would settle as
    // `Unsaved` is a program fault.
    [[nodiscard]] std::expected<std::optional<std::string>, ServiceFailure>
    push(RecoveryRequest request);

    // Whether a reply for (`session_name`, `request_id`) is still awaited;
    // if so the review is no longer awaited afterwards.
    [[nodiscard]] bool accept_reply(const std::string& session_name, std::uint64_t request_id);

    void stop() noexcept { stop_ = true; }

    // --- the worker's side ---

    // Takes the next event at `now`: a `Settle` at the head of the queue; a
    // pending snapshot once stopped or due; the head of the queue; the exit
    // once stopped; a listing step while a listing is open; else a wait,
    // without limit when no snapshot is pending or until its deadline.
    [[nodiscard]] RecoveryEvent take_next(Instant now, const RecoveryOptions& options,
                                          bool listing_open);

    // Whether (`session_name`, `request_id`) is still the awaited review.
    [[nodiscard]] bool awaits(const std::string& session_name, std::uint64_t request_id) const;
    // Stops awaiting the review.
    void clear_awaited() noexcept { awaiting_review_.reset(); }

    [[nodiscard]] bool stopped() const noexcept { return stop_; }
    [[nodiscard]] bool has_requests() const noexcept { return !requests_.empty(); }
    [[nodiscard]] std::optional<std::uint64_t> pending_revision() const noexcept;
    [[nodiscard]] std::optional<std::uint64_t> latest_revision() const noexcept {
        return latest_revision_;
    }
    [[nodiscard]] std::optional<std::uint64_t> settled_floor() const noexcept {
        return settled_floor_;
    }
    [[nodiscard]] const std::optional<AwaitedReview>& awaiting_review() const noexcept {
        return awaiting_review_;
    }

private:
    std::optional<std::uint64_t> latest_revision_;
    std::optional<std::uint64_t> settled_floor_;
    std::optional<PendingSnapshot> pending_;
    std::deque<RecoveryRequest> requests_;
    std::optional<AwaitedReview> awaiting_review_;
    std::uint64_t last_request_id_ = 0;
    bool stop_ = false;
};

} // namespace lutmora_engine::recovery
