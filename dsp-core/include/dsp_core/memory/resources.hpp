// The synthesis memory budget: admission of storage before it is allocated.
//
// Everything the real-time side uses is sized and allocated beforehand on a
// non-real-time thread. A builder asks the budget for an amount (bytes and
// allocations), receives a Reservation when it fits under both inclusive
// limits, and then allocates exactly that amount itself; the budget never
// allocates storage for the caller. Destroying the reservation gives the
// amount back. Construction without limits passes no budget and holds no
// reservation.
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>

namespace dsp_core {

class Reservation;

namespace detail {

// The one state every handle and reservation of a budget refers to. `used`
// is the sum of the sizes of the live reservations and changes only under
// `lock`.
struct BudgetState {
    BudgetState(ResourceLimits budget_limits, std::uint64_t pool_identity) noexcept
        : limits(budget_limits), identity(pool_identity) {}

    const ResourceLimits limits;
    const std::uint64_t identity;
    std::mutex lock;
    StorageSize used;
};

} // namespace detail

// A shared handle to one budget state; copies refer to the same state, which
// lives as long as any handle or reservation refers to it.
class MemoryBudget {
public:
    // A budget with the given limits and nothing used.
    explicit MemoryBudget(ResourceLimits limits);

    // Admits exactly `bytes` and `allocations`, or refuses:
    //   - Layout(CapacityOverflow) when the new total leaves the 64-bit range,
    //   - LimitExceeded {required: the request, retained: the total before it,
    //     limits} when the new total is above either limit.
    // Reaching a limit exactly is admitted. On a refusal nothing changes.
    // Never allocates; takes the budget's lock for the check and the update.
    [[nodiscard]] std::expected<Reservation, StorageError>
    reserve(std::uint64_t bytes, std::uint64_t allocations) const noexcept;

    [[nodiscard]] ResourceLimits limits() const noexcept { return state_->limits; }

    // The sum of every live reservation of this budget, read under its lock.
    [[nodiscard]] StorageSize used() const noexcept;

    // The budget's pool identity: a nonzero token no other budget of the
    // process has, which what is admitted to the budget is stamped with.
    [[nodiscard]] std::uint64_t identity() const noexcept { return state_->identity; }

    // True when both handles refer to the same budget state (identity, not
    // equality of limits or totals).
    [[nodiscard]] bool shares_state_with(const MemoryBudget& other) const noexcept {
        return state_ == other.state_;
    }

private:
    friend class Reservation;
    std::shared_ptr<detail::BudgetState> state_;
};

// An admitted amount of one budget, owned by exactly one holder. It can be
// moved but not copied; it gives its amount back exactly once, when it is
// released or destroyed. A moved-from or released reservation is empty: it
// holds nothing and belongs to no budget.
class Reservation {
public:
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    [[nodiscard]] StorageSize size() const noexcept { return size_; }

    // False once the reservation was released or moved from.
    [[nodiscard]] bool is_live() const noexcept { return state_ != nullptr; }

    // True when the reservation was admitted by `budget` (identity).
    [[nodiscard]] bool belongs_to(const MemoryBudget& budget) const noexcept;

    // Gives the amount back to the budget and leaves the reservation empty.
    // Releasing more than the budget holds breaks the invariant that every
    // reservation is released once: a program fault. An empty reservation
    // releases nothing.
    void release() noexcept;

    // Moves `bytes` and `allocations` from `from` into `to`. Refuses with
    // Layout(InvalidShape) when the two do not belong to the same budget (or
    // either is empty) or `from` holds less than the amount in either
    // dimension, and with Layout(CapacityOverflow) when `to` would leave the
    // 64-bit range. The budget's total does not change; on a refusal neither
    // reservation changes. Takes no lock: the caller owns both.
    [[nodiscard]] static std::expected<void, StorageError>
    transfer(Reservation& from, Reservation& to, std::uint64_t bytes,
             std::uint64_t allocations) noexcept;

    // Splits `bytes` and `allocations` off into a new reservation of the same
    // budget, when this one still holds at least that much in both
    // dimensions; otherwise Layout(InvalidShape) and nothing changes. The
    // budget's total does not change.
    [[nodiscard]] std::expected<Reservation, StorageError>
    split(std::uint64_t bytes, std::uint64_t allocations) noexcept;

private:
    friend class MemoryBudget;
    Reservation(std::shared_ptr<detail::BudgetState> state, StorageSize size) noexcept
        : state_(std::move(state)), size_(size) {}

    std::shared_ptr<detail::BudgetState> state_;
    StorageSize size_;
};

} // namespace dsp_core
