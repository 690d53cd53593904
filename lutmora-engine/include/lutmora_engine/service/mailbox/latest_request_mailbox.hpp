// The single-slot mailbox of a latest-request-wins worker: one pending
// request, one published outcome with the generation it was computed for, a
// shutdown flag, and the generation counter that is both request id and
// cancellation token.
#pragma once

#include <base_core/invariant.hpp>

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace lutmora_engine::mailbox {

// A request carries the generation the mailbox gave it at submission.
template <typename Request>
concept GenerationTagged = std::movable<Request> && requires(Request request) {
    { request.generation } -> std::convertible_to<std::uint64_t>;
};

// The cancellation token of one running job: stale as soon as the shared
// counter no longer equals the job's generation. The counter only grows, so
// a stale token never becomes current again. Reads take no lock.
struct GenerationToken {
    const std::atomic<std::uint64_t>* counter = nullptr;
    std::uint64_t generation = 0;

    [[nodiscard]] bool operator()() const noexcept { return counter->load() != generation; }
};

// Shared by one client and its worker thread (held in shared ownership by
// both). The mutex guards the two slots and the shutdown flag and is held
// only to move records in and out; displaced records are destroyed after it
// is released. The counter sits beside it: bumped by the client, read by the
// running job without the lock.
template <GenerationTagged Request, std::movable Outcome>
class LatestRequestMailbox {
public:
    struct Published {
        Outcome outcome;
        std::uint64_t generation = 0;
    };

    // --- client side ---

    // Stores `request` as the pending one under a new generation (set into
    // it), dropping any pending request and any published outcome, and wakes
    // the worker. After shutdown nothing happens and none is returned.
    [[nodiscard]] std::optional<std::uint64_t> submit(Request request) {
        std::optional<Request> displaced;
        std::optional<Published> dropped;
        std::uint64_t generation = 0;
        {
            const std::lock_guard lock(mutex_);
            if (shutdown_) {
                return std::nullopt;
            }
            generation = bump_generation();
            dropped = std::exchange(published_, std::nullopt);
            request.generation = generation;
            displaced = std::exchange(pending_, std::move(request));
        }
        wake_.notify_one();
        return generation;
    }

    // Makes every earlier generation stale (the bump comes before the lock,
    // so a running job notices at once) and drops both slots. Returns the
    // new generation.
    [[nodiscard]] std::uint64_t cancel() {
        const std::uint64_t generation = bump_generation();
        std::optional<Request> displaced;
        std::optional<Published> dropped;
        {
            const std::lock_guard lock(mutex_);
            displaced = std::exchange(pending_, std::nullopt);
            dropped = std::exchange(published_, std::nullopt);
        }
        return generation;
    }

    // Empties the published slot; returns its outcome only when it was
    // computed for `current` (the client's newest generation).
    [[nodiscard]] std::optional<Outcome> take(std::uint64_t current) {
        std::optional<Published> taken;
        {
            const std::lock_guard lock(mutex_);
            taken = std::exchange(published_, std::nullopt);
        }
        if (!taken || taken->generation != current) {
            return std::nullopt;
        }
        return std::move(taken->outcome);
    }

    // The first call bumps the generation, sets the flag, drops both slots
    // and returns the new generation; later calls return none. Every call
    // wakes the worker.
    [[nodiscard]] std::optional<std::uint64_t> request_shutdown() {
        std::optional<Request> displaced;
        std::optional<Published> dropped;
        std::optional<std::uint64_t> generation;
        {
            const std::lock_guard lock(mutex_);
            if (!shutdown_) {
                generation = bump_generation();
                shutdown_ = true;
                displaced = std::exchange(pending_, std::nullopt);
                dropped = std::exchange(published_, std::nullopt);
            }
        }
        wake_.notify_one();
        return generation;
    }

    // --- worker side ---

    // Waits until a request is pending and moves it out; none once shutdown
    // is set (a pending request is not run then). Spurious wake-ups only
    // look again.
    [[nodiscard]] std::optional<Request> wait_for_request() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return shutdown_ || pending_.has_value(); });
        if (shutdown_) {
            return std::nullopt;
        }
        return std::exchange(pending_, std::nullopt);
    }

    // Publishes `outcome` for `generation`, replacing any unread outcome, when
    // shutdown is not set, no newer request waits and the counter still
    // equals `generation`; otherwise drops it. Answers whether it published.
    [[nodiscard]] bool publish(Outcome outcome, std::uint64_t generation) {
        std::optional<Published> displaced;
        {
            const std::lock_guard lock(mutex_);
            if (shutdown_ || pending_.has_value() || generation_.load() != generation) {
                return false; // `outcome` is destroyed after the lock is released
            }
            displaced = std::exchange(published_, Published{std::move(outcome), generation});
        }
        return true;
    }

    // The token of a job started for `generation`; valid while the mailbox
    // lives.
    [[nodiscard]] GenerationToken token(std::uint64_t generation) const noexcept {
        return GenerationToken{&generation_, generation};
    }

    // The newest generation handed out (0 before the first bump).
    [[nodiscard]] std::uint64_t generation() const noexcept { return generation_.load(); }

private:
    // Sequentially consistent read-modify-write; the counter never wraps.
    std::uint64_t bump_generation() {
        const std::uint64_t previous = generation_.fetch_add(1);
        LUTMORA_INVARIANT(previous != std::numeric_limits<std::uint64_t>::max(),
                          "the request generation counter never wraps");
        return previous + 1;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;
    std::optional<Published> published_;
    bool shutdown_ = false;
    std::atomic<std::uint64_t> generation_{0};
};

} // namespace lutmora_engine::mailbox
