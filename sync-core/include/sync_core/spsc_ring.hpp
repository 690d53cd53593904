// A bounded single-producer single-consumer ring of plain items: the one
// channel through which batches of frames, events and pointers reach the
// real-time side and come back. No call ever blocks, locks or allocates
// after creation; a call that cannot proceed at once moves nothing.
//
// Counters instead of indices: the write counter is the number of items ever
// pushed and the read counter the number ever popped. Both are 64-bit and
// never wrap in practice, so the fill level is their difference alone and
// the item with sequence number k lives in slot k & mask. The producer copies
// its items in and then stores the write counter with release ordering; the
// consumer loads it with acquire ordering before copying out, and publishes
// the read counter the same way in return, so a slot is never overwritten
// before its item has been copied out. Nothing else synchronises.
//
// Each end carries a busy flag, taken by an atomic exchange and cleared by a
// release store: a second concurrent call on the same end (a misuse) returns
// at once having moved nothing instead of corrupting the ring.
#pragma once

#include <sync_core/capacity.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace sync_core {

// Items are copied by value in whole batches.
template <typename Item>
concept RingItem = std::is_trivially_copyable_v<Item> && std::is_default_constructible_v<Item>;

// Lets a test hold an end of a ring busy; defined only by tests.
template <typename Ring>
struct RingTestAccess;

template <RingItem Item>
class SpscRing {
public:
    // A ring of the next power of two of max(requested, smallest) items
    // (`smallest` a power of two, at least 2), all zero bytes. A request
    // above `max_ring_capacity` is a program fault.
    [[nodiscard]] static SpscRing with_capacity(std::uint64_t requested,
                                                std::uint64_t smallest = 2) {
        return SpscRing(ring_capacity(requested, smallest));
    }

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }

    // Producer: moves as many of `items` as there is room for, in order, and
    // returns how many (0 when the producer end is busy).
    std::size_t push(std::span<const Item> items) noexcept {
        if (items.empty() || !take(producer_busy_)) {
            return 0;
        }
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(free_slots(written), items.size()));
        copy_in(written, items.first(count));
        release(producer_busy_);
        return count;
    }

    // Producer: moves all of `items` or none. True when they were moved, and
    // for an empty batch without touching the ring; false when the producer
    // end is busy or there is room for fewer.
    bool push_all(std::span<const Item> items) noexcept {
        if (items.empty()) {
            return true;
        }
        if (!take(producer_busy_)) {
            return false;
        }
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        const bool fits = free_slots(written) >= items.size();
        if (fits) {
            copy_in(written, items);
        }
        release(producer_busy_);
        return fits;
    }

    // Consumer: moves up to destination.size() of the oldest items, in
    // order, into `destination` and returns how many (0 when the ring is
    // empty or the consumer end is busy).
    std::size_t pop(std::span<Item> destination) noexcept {
        if (destination.empty() || !take(consumer_busy_)) {
            return 0;
        }
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        const std::uint64_t available = written_.load(std::memory_order_acquire) - read;
        LUTMORA_INVARIANT(available <= capacity_, "a ring never holds more than its capacity");
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(available, destination.size()));
        const std::size_t start = static_cast<std::size_t>(read & mask_);
        const std::size_t first = std::min(count, static_cast<std::size_t>(capacity_) - start);
        std::copy_n(slots_.get() + start, first, destination.data());
        std::copy_n(slots_.get(), count - first, destination.data() + first);
        read_.store(read + count, std::memory_order_release);
        release(consumer_busy_);
        return count;
    }

    // The write and read counters: items ever pushed and ever popped. Exact
    // on their own end's thread, a recent value on any other.
    [[nodiscard]] std::uint64_t pushed_count() const noexcept {
        return written_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t popped_count() const noexcept {
        return read_.load(std::memory_order_acquire);
    }

private:
    explicit SpscRing(std::uint64_t capacity)
        : slots_(std::make_unique_for_overwrite<Item[]>(static_cast<std::size_t>(capacity))),
          capacity_(capacity), mask_(capacity - 1) {
        std::memset(static_cast<void*>(slots_.get()), 0,
                    static_cast<std::size_t>(capacity) * sizeof(Item));
    }

    template <typename>
    friend struct RingTestAccess;

    static bool take(std::atomic<std::uint8_t>& busy) noexcept {
        return busy.exchange(1, std::memory_order_acquire) == 0;
    }
    static void release(std::atomic<std::uint8_t>& busy) noexcept {
        busy.store(0, std::memory_order_release);
    }

    [[nodiscard]] std::uint64_t free_slots(std::uint64_t written) const noexcept {
        const std::uint64_t held = written - read_.load(std::memory_order_acquire);
        LUTMORA_INVARIANT(held <= capacity_, "a ring never holds more than its capacity");
        return capacity_ - held;
    }

    // Copies `items` into the slots after `written` (room already checked)
    // and publishes them.
    void copy_in(std::uint64_t written, std::span<const Item> items) noexcept {
        const std::size_t start = static_cast<std::size_t>(written & mask_);
        const std::size_t first =
            std::min(items.size(), static_cast<std::size_t>(capacity_) - start);
        std::copy_n(items.data(), first, slots_.get() + start);
        std::copy_n(items.data() + first, items.size() - first, slots_.get());
        written_.store(written + items.size(), std::memory_order_release);
    }

    std::unique_ptr<Item[]> slots_;
    std::uint64_t capacity_;
    std::uint64_t mask_;
    // The two ends on their own cache lines, so that neither end's writes
    // slow the other's reads more than the hand-off needs.
    alignas(64) std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint8_t> producer_busy_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint8_t> consumer_busy_{0};
};

// The two ends of a ring shared between two threads: each handle holds a
// share of the ring and offers only its own end's calls.
template <RingItem Item>
class SpscProducer {
public:
    explicit SpscProducer(std::shared_ptr<SpscRing<Item>> ring) : ring_(std::move(ring)) {}

    [[nodiscard]] std::uint64_t capacity() const noexcept { return ring_->capacity(); }
    std::size_t push(std::span<const Item> items) noexcept { return ring_->push(items); }
    bool push_all(std::span<const Item> items) noexcept { return ring_->push_all(items); }

private:
    std::shared_ptr<SpscRing<Item>> ring_;
};

template <RingItem Item>
class SpscConsumer {
public:
    explicit SpscConsumer(std::shared_ptr<SpscRing<Item>> ring) : ring_(std::move(ring)) {}

    [[nodiscard]] std::uint64_t capacity() const noexcept { return ring_->capacity(); }
    std::size_t pop(std::span<Item> destination) noexcept { return ring_->pop(destination); }

private:
    std::shared_ptr<SpscRing<Item>> ring_;
};

template <RingItem Item>
struct SpscChannel {
    SpscProducer<Item> producer;
    SpscConsumer<Item> consumer;
};

// A ring of `SpscRing::with_capacity(requested)` held by its two ends.
template <RingItem Item>
[[nodiscard]] SpscChannel<Item> make_spsc_channel(std::uint64_t requested) {
    std::shared_ptr<SpscRing<Item>> ring(
        new SpscRing<Item>(SpscRing<Item>::with_capacity(requested)));
    return {SpscProducer<Item>(ring), SpscConsumer<Item>(ring)};
}

} // namespace sync_core
