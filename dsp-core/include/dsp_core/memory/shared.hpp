// A reference-counted block whose single allocation is paid from a reservation.
//
// `Shared<T>` keeps a value, its strong count and the reservation that paid
// for it in one heap block: exactly one allocation per block. The last handle
// destroys the value, frees the block and only then releases the
// reservation, so the budget never counts memory as free while it is still
// allocated. There is no weak count.
#pragma once

#include <dsp_core/memory/resources.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace dsp_core {

namespace detail {

// Program faults of Shared, kept out of line so that the header stays small.
void check_exact_backing(const StorageSize& reserved, const StorageSize& block) noexcept;
[[noreturn]] void strong_count_overflow(std::uint64_t count) noexcept;
[[noreturn]] void empty_shared_handle() noexcept;

template <class T>
struct SharedBlock {
    std::atomic<std::uint64_t> strong; // first word of the block
    std::optional<Reservation> reservation;
    T value;
};

} // namespace detail

template <class T>
class Shared {
public:
    // The largest count `clone` still raises: the count never exceeds 2^63 - 1.
    static constexpr std::uint64_t maximum_clonable_count = (std::uint64_t{1} << 63) - 2;

    // The amount a reservation must hold to pay for one block: its size in
    // bytes (value, count and reservation together) and one allocation.
    [[nodiscard]] static constexpr StorageSize block_storage() noexcept {
        return StorageSize{sizeof(detail::SharedBlock<T>), 1};
    }

    // Moves `value` into a new block paid from `reservation`, and returns the
    // first handle. A reservation whose size is not exactly
    // `block_storage()` is a program fault; without a reservation nothing is
    // checked. A failed allocation is fatal.
    [[nodiscard]] static Shared
    new_in_reservation(T value, std::optional<Reservation> reservation) noexcept {
        if (reservation) {
            detail::check_exact_backing(reservation->size(), block_storage());
        }
        auto* block = new detail::SharedBlock<T>{{1}, std::move(reservation), std::move(value)};
        return Shared(block);
    }

    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared(Shared&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Shared& operator=(Shared&& other) noexcept {
        if (this != &other) {
            drop();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~Shared() { drop(); }

    // A second handle to the same block. The bound check and the increment
    // are one compare-and-swap, so concurrent clones never pass the bound; a
    // count above `maximum_clonable_count` is a program fault. Cloning a
    // moved-from handle is a program fault.
    [[nodiscard]] Shared clone() const noexcept {
        if (block_ == nullptr) {
            detail::empty_shared_handle();
        }
        std::uint64_t count = block_->strong.load(std::memory_order_relaxed);
        for (;;) {
            if (count > maximum_clonable_count) {
                detail::strong_count_overflow(count);
            }
            if (block_->strong.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
                return Shared(block_);
            }
        }
    }

    [[nodiscard]] const T& get() const noexcept { return block_->value; }
    [[nodiscard]] const T& operator*() const noexcept { return block_->value; }
    [[nodiscard]] const T* operator->() const noexcept { return &block_->value; }

    // The strong count as last seen; for diagnostics, never for decisions.
    [[nodiscard]] std::uint64_t strong_count() const noexcept {
        return block_ == nullptr ? 0 : block_->strong.load(std::memory_order_relaxed);
    }

    // True when both handles refer to the same block.
    [[nodiscard]] bool shares_block_with(const Shared& other) const noexcept {
        return block_ != nullptr && block_ == other.block_;
    }

private:
    explicit Shared(detail::SharedBlock<T>* block) noexcept : block_(block) {}

    // The handle that lowers the count from 1 to 0 takes the reservation out,
    // destroys the value (which may release reservations of its own), frees
    // the block, and then releases the taken reservation.
    void drop() noexcept {
        detail::SharedBlock<T>* block = std::exchange(block_, nullptr);
        if (block == nullptr || block->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        std::optional<Reservation> paid = std::move(block->reservation);
        block->reservation.reset();
        delete block;
        paid.reset();
    }

    detail::SharedBlock<T>* block_;
};

} // namespace dsp_core
