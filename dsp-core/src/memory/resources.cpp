// The synthesis memory budget and its reservations.
#include <dsp_core/memory/resources.hpp>

#include <base_core/invariant.hpp>

#include <atomic>
#include <utility>

namespace dsp_core {

namespace {

// Pool identities count up from 1; 2^64 budgets are out of reach.
std::atomic<std::uint64_t> next_pool_identity{1};

} // namespace

// The state is shared with the reservations made from it, so it lives on while one of them still
// holds it. Relaxed order is enough because the identity only has to be unique.
MemoryBudget::MemoryBudget(ResourceLimits limits)
    : state_(std::make_shared<detail::BudgetState>(
          limits, next_pool_identity.fetch_add(1, std::memory_order_relaxed))) {}

// Check and update happen under one lock, so two callers cannot both take the same remaining room.
// A total equal to the limit passes: with 60 of 100 bytes used, 40 more fit and 41 are refused,
// leaving the used amount as it was.
std::expected<Reservation, StorageError>
MemoryBudget::reserve(std::uint64_t bytes, std::uint64_t allocations) const noexcept {
    const StorageSize request{bytes, allocations};
    const std::lock_guard guard(state_->lock);
    const std::optional<StorageSize> total = checked_add(state_->used, request);
    if (!total) {
        return std::unexpected(StorageError::from_layout(StorageLayoutError::CapacityOverflow));
    }
    if (total->bytes > state_->limits.maximum_bytes ||
        total->allocations > state_->limits.maximum_allocations) {
        return std::unexpected(
            StorageError::from_limit(LimitExceeded{request, state_->used, state_->limits}));
    }
    state_->used = *total;
    return Reservation(state_, request);
}

StorageSize MemoryBudget::used() const noexcept {
    const std::lock_guard guard(state_->lock);
    return state_->used;
}

// The source ends up without state and with a zero size, so a later release() on it returns at
// once and the amount is not given back twice.
Reservation::Reservation(Reservation&& other) noexcept
    : state_(std::move(other.state_)), size_(std::exchange(other.size_, StorageSize{})) {}

// The amount held so far is given back first, as overwriting the handle would leave it counted for
// good. Without the self check, that release would empty the object being assigned.
Reservation& Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        size_ = std::exchange(other.size_, StorageSize{});
    }
    return *this;
}

// Compares the shared state itself, so equal limits do not make two budgets match, and an empty
// reservation belongs to none.
bool Reservation::belongs_to(const MemoryBudget& budget) const noexcept {
    return state_ != nullptr && state_ == budget.state_;
}

void Reservation::release() noexcept {
    if (!state_) {
        return;
    }
    {
        const std::lock_guard guard(state_->lock);
        StorageSize& used = state_->used;
        // Both differences are checked before either is stored.
        LUTMORA_INVARIANT(used.bytes >= size_.bytes && used.allocations >= size_.allocations,
                          "each synthesis reservation is released exactly once");
        used.bytes -= size_.bytes;
        used.allocations -= size_.allocations;
    }
    // Given up outside the lock: this may be the last handle, which frees the
    // state and its lock.
    state_.reset();
    size_ = StorageSize{};
}

// The budget's used amount stays the same, so its lock is not taken. The checks come before the
// first change, so a refusal leaves both sides intact.
std::expected<void, StorageError> Reservation::transfer(Reservation& from, Reservation& to,
                                                        std::uint64_t bytes,
                                                        std::uint64_t allocations) noexcept {
    if (from.state_ == nullptr || from.state_ != to.state_) {
        return std::unexpected(StorageError::from_layout(StorageLayoutError::InvalidShape));
    }
    if (from.size_.bytes < bytes || from.size_.allocations < allocations) {
        return std::unexpected(StorageError::from_layout(StorageLayoutError::InvalidShape));
    }
    const std::optional<StorageSize> raised =
        checked_add(to.size_, StorageSize{bytes, allocations});
    if (!raised) {
        return std::unexpected(StorageError::from_layout(StorageLayoutError::CapacityOverflow));
    }
    // For a single object the steps below would create bytes: moving 4 out of 10 would leave 6 and
    // then store 14.
    if (&from == &to) {
        return {};
    }
    from.size_.bytes -= bytes;
    from.size_.allocations -= allocations;
    to.size_ = *raised;
    return {};
}

// The new reservation and the remainder add up to the old size, so the budget total needs no
// update.
std::expected<Reservation, StorageError> Reservation::split(std::uint64_t bytes,
                                                            std::uint64_t allocations) noexcept {
    if (state_ == nullptr || size_.bytes < bytes || size_.allocations < allocations) {
        return std::unexpected(StorageError::from_layout(StorageLayoutError::InvalidShape));
    }
    size_.bytes -= bytes;
    size_.allocations -= allocations;
    return Reservation(state_, StorageSize{bytes, allocations});
}

} // namespace dsp_core
