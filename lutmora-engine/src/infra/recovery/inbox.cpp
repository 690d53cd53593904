// The recovery inbox's bookkeeping and the worker's write decision.
#include "infra/recovery/inbox.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace lutmora_engine::recovery {
namespace {

// The session a `Dismiss` or `Release` gives back, none for other kinds.
const std::string* returned_session(const RecoveryRequest& request) {
    if (const auto* dismiss = std::get_if<Dismiss>(&request)) {
        return &dismiss->session_name;
    }
    if (const auto* release = std::get_if<Release>(&request)) {
        return &release->session_name;
    }
    // `Load` and `Settle` end here; `push` handles them in branches of their own.
    return nullptr;
}

} // namespace

// Each change restarts the quiet period, but the first unsaved change caps the delay. With a quiet
// period of 2 s and a maximum of 10 s, changes at 0 s and 3 s give 5 s; a latest change at 9 s
// gives 10 s, not 11 s.
Instant PendingSnapshot::deadline(const RecoveryOptions& options) const noexcept {
    return std::min(latest_change + options.quiet_period,
                    first_change + options.maximum_write_interval);
}

std::expected<RecoveryInbox::Submitted, ServiceFailure>
RecoveryInbox::submit(std::uint64_t revision, const Document& document,
                      const std::optional<std::string>& source, Instant now) {
    if (stop_) {
        return refused(ServiceFailureKind::Stopped);
    }
    // Tested before the obsolete check: with the floor at 5 and the latest revision at 6, revision
    // 4 is already settled, not an error.
    if (settled_floor_ && revision <= *settled_floor_) {
        return Submitted::AlreadySettled;
    }
    // An equal revision passes and replaces the pending snapshot, so the same revision can be sent
    // again with another source.
    if (latest_revision_ && revision < *latest_revision_) {
        return refused(ServiceFailureKind::ObsoleteRevision);
    }
    // Kept from the snapshot being replaced, or steady typing would keep pushing the maximum
    // interval away.
    const Instant first_change = pending_ ? pending_->first_change : now;
    pending_ = PendingSnapshot{
        .document = document,
        .source = source,
        .first_change = first_change,
        .latest_change = now,
        .revision = revision,
    };
    latest_revision_ = revision;
    return Submitted::Pending;
}

std::expected<std::optional<std::string>, ServiceFailure>
RecoveryInbox::push(RecoveryRequest request) {
    if (stop_) {
        return refused(ServiceFailureKind::Stopped);
    }
    // The refusals come before any bookkeeping, so a refused request leaves the inbox unchanged.
    if (requests_.size() >= max_queued_requests) {
        return refused(ServiceFailureKind::Busy);
    }
    std::optional<std::string> withdrawn;
    if (auto* load = std::get_if<Load>(&request)) {
        // Only one load is awaited at a time. The wait ends when its reply is accepted, or when
        // its session is dismissed or released.
        if (awaiting_review_) {
            return refused(ServiceFailureKind::AlreadyAwaitingReview);
        }
        // Refuses at the limit, since wrapping around would hand out identities already used.
        if (last_request_id_ == std::numeric_limits<std::uint64_t>::max()) {
            return refused(ServiceFailureKind::RequestIdentityExhausted);
        }
        load->request_id = ++last_request_id_;
        awaiting_review_ = AwaitedReview{load->session_name, load->request_id};
    } else if (const std::string* session = returned_session(request)) {
        // Giving back one session leaves a wait for a different one in place.
        if (awaiting_review_ && awaiting_review_->session_name == *session) {
            awaiting_review_.reset();
        }
        // Copied, because `session` points into the request that is moved into the queue below.
        withdrawn = *session;
    } else if (const auto* settle = std::get_if<Settle>(&request)) {
        LUTMORA_INVARIANT(settle->disposition != Disposition::Unsaved,
                          "a settle request settles as Saved or Discarded");
        // The floor never goes down: at 8, settling through 5 leaves it at 8. A pending snapshot
        // at or below the settled revision is dropped, while a newer one stays to be written.
        settled_floor_ = std::max(settled_floor_.value_or(0), settle->through_revision);
        if (pending_ && pending_->revision <= settle->through_revision) {
            pending_.reset();
        }
    }
    requests_.push_back(std::move(request));
    return withdrawn;
}

bool RecoveryInbox::accept_reply(const std::string& session_name, std::uint64_t request_id) {
    // The name alone would also match a late reply to an earlier load of the same session that was
    // withdrawn and requested again.
    if (!awaits(session_name, request_id)) {
        return false;
    }
    awaiting_review_.reset();
    return true;
}

bool RecoveryInbox::awaits(const std::string& session_name, std::uint64_t request_id) const {
    return awaiting_review_ && awaiting_review_->session_name == session_name &&
           awaiting_review_->request_id == request_id;
}

std::optional<std::uint64_t> RecoveryInbox::pending_revision() const noexcept {
    if (!pending_) {
        return std::nullopt;
    }
    return pending_->revision;
}

RecoveryEvent RecoveryInbox::take_next(Instant now, const RecoveryOptions& options,
                                       bool listing_open) {
    const auto take_request = [this] {
        RecoveryRequest request = std::move(requests_.front());
        requests_.pop_front();
        return RecoveryEvent(HandleRequest{std::move(request)});
    };
    // A settlement goes ahead of even a due snapshot, but only from the front of the queue, so
    // requests keep their order.
    if (!requests_.empty() && std::holds_alternative<Settle>(requests_.front())) {
        return take_request();
    }
    // Stopping makes a pending snapshot due at once, whatever its deadline.
    if (pending_ && (stop_ || now >= pending_->deadline(options))) {
        PendingSnapshot snapshot = std::move(*pending_);
        pending_.reset();
        return WriteSnapshot{std::move(snapshot)};
    }
    if (!requests_.empty()) {
        return take_request();
    }
    // Reached only with no request queued and no snapshot pending, so accepted work is handed out
    // before the exit.
    if (stop_) {
        return ExitWorker{};
    }
    // One step per call, so new requests and due snapshots are considered again between steps.
    if (listing_open) {
        return ListingStep{};
    }
    if (!pending_) {
        return WaitForChange{};
    }
    return WaitUntil{pending_->deadline(options)};
}

} // namespace lutmora_engine::recovery
