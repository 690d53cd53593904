// A table of slots through which one control thread hands owned values to
// the real-time thread and gets them back for freeing. The publisher
// publishes a value (a newer one supersedes the one waiting, which comes
// straight back); the consumer takes it under a lease that claims a slot;
// dropping the lease stores the value back into its slot, and the publisher
// reclaims it there and frees it. The real-time side therefore never frees a
// value, never locks and never allocates: a take is at most 64
// compare-and-swap attempts and an exchange, a drop two stores.
//
// A mapped take is for values that the consumer later splits into parts, one
// per member, each kept for as long as its member is in use (an old tail
// that keeps sounding): it claims one slot per part it needs, so that the
// slots stand for the reservations the parts hold. A take that cannot claim
// them all releases the extra ones and yields a plain lease.
//
// One publisher thread (publish, reclaim) and one consumer thread (takes,
// lease and part drops). The waiting value moves only by atomic exchange,
// slot busy flags by compare-and-swap (claim) and release stores (free), the
// part countdown by atomic decrement, returned values by release store and
// acquire exchange; a slot's mask is written before its returned value is
// stored and read after it has been taken.
#pragma once

#include <sync_core/capacity.hpp>

#include <base_core/invariant.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <variant>

namespace sync_core {

// A value that a mapped take may split: its member list (the elements the
// parts point to) and how many parts it needs (0 takes it as a plain lease).
template <typename Value>
concept MappedValue = requires(Value& value, const Value& view) {
    { value.members() } -> std::ranges::contiguous_range;
    requires std::ranges::sized_range<decltype(value.members())>;
    { view.parts_needed() } -> std::convertible_to<std::uint64_t>;
};

template <MappedValue Value>
using MemberOf = std::remove_reference_t<
    std::ranges::range_reference_t<decltype(std::declval<Value&>().members())>>;

// A split yields at most one part per slot.
inline constexpr std::size_t max_lease_parts = max_mailbox_slots;

template <typename Value>
class MailboxPublisher;
template <typename Value>
class MailboxConsumer;
template <typename Value>
class MappedLease;
template <typename Value>
class LeasePart;

namespace detail {

// One slot: free (busy 0) → claimed by a take → held by a lease or its parts
// → returned (value stored, still busy) → free again once reclaimed.
template <typename Value>
struct MailboxSlot {
    std::atomic<Value*> returned{nullptr};   // handed back and not yet reclaimed
    std::uint64_t mask = 0;                  // the slots the return holds, bit i = slot i
    std::atomic<std::uint64_t> countdown{0}; // parts of a split lease still out
    std::atomic<std::uint8_t> busy{0};
};
static_assert(sizeof(MailboxSlot<int>) == 32, "a slot record is 32 bytes");

// The record both endpoints and every lease share. When the last share goes,
// the waiting value and every value still stored in a slot are freed.
template <typename Value>
class MailboxRecord {
public:
    explicit MailboxRecord(std::uint64_t slot_count)
        : slots_(std::make_unique<MailboxSlot<Value>[]>(static_cast<std::size_t>(slot_count))),
          slot_count_(slot_count) {}

    MailboxRecord(const MailboxRecord&) = delete;
    MailboxRecord& operator=(const MailboxRecord&) = delete;

    ~MailboxRecord() {
        delete active_.load(std::memory_order_acquire);
        for (std::uint64_t i = 0; i < slot_count_; ++i) {
            delete slot(i).returned.load(std::memory_order_acquire);
        }
    }

    [[nodiscard]] std::uint64_t slot_count() const noexcept { return slot_count_; }

    [[nodiscard]] MailboxSlot<Value>& slot(std::uint64_t index) noexcept {
        LUTMORA_INVARIANT(index < slot_count_, "a mailbox slot index names one of its slots");
        return slots_[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const MailboxSlot<Value>& slot(std::uint64_t index) const noexcept {
        LUTMORA_INVARIANT(index < slot_count_, "a mailbox slot index names one of its slots");
        return slots_[static_cast<std::size_t>(index)];
    }

    void close() noexcept { closed_.store(1, std::memory_order_release); }
    [[nodiscard]] bool closed() const noexcept {
        return closed_.load(std::memory_order_acquire) != 0;
    }

    [[nodiscard]] Value* exchange_active(Value* value) noexcept {
        return active_.exchange(value, std::memory_order_acq_rel);
    }

    [[nodiscard]] bool try_claim(std::uint64_t index) noexcept {
        std::uint8_t expected = 0;
        return slot(index).busy.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                        std::memory_order_relaxed);
    }

    // Frees the slots named in `mask`.
    void free_slots(std::uint64_t mask) noexcept {
        for (; mask != 0; mask &= mask - 1) {
            slot(static_cast<std::uint64_t>(std::countr_zero(mask)))
                .busy.store(0, std::memory_order_release);
        }
    }

    // Stores `value` back into slot `index` for the publisher to reclaim,
    // holding the slots of `mask` until then.
    void hand_back(std::uint64_t index, std::uint64_t mask, Value* value) noexcept {
        MailboxSlot<Value>& s = slot(index);
        s.mask = mask;
        s.returned.store(value, std::memory_order_release);
    }

    [[nodiscard]] std::uint64_t busy_mask() const noexcept {
        std::uint64_t mask = 0;
        for (std::uint64_t i = 0; i < slot_count_; ++i) {
            if (slot(i).busy.load(std::memory_order_acquire) != 0) {
                mask |= std::uint64_t{1} << i;
            }
        }
        return mask;
    }

private:
    std::unique_ptr<MailboxSlot<Value>[]> slots_;
    std::uint64_t slot_count_;
    std::atomic<Value*> active_{nullptr};
    std::atomic<std::uint8_t> closed_{0};
};

// Shares the record; dropping an endpoint closes the mailbox.
template <typename Value>
class MailboxEndpoint {
public:
    MailboxEndpoint(MailboxEndpoint&& other) noexcept : record_(std::move(other.record_)) {}
    MailboxEndpoint& operator=(MailboxEndpoint&& other) noexcept {
        if (this != &other) {
            close();
            record_ = std::move(other.record_);
        }
        return *this;
    }
    ~MailboxEndpoint() { close(); }

    [[nodiscard]] std::uint64_t slot_count() const noexcept { return record_->slot_count(); }
    // True once either endpoint has been dropped.
    [[nodiscard]] bool is_closed() const noexcept { return record_->closed(); }

protected:
    explicit MailboxEndpoint(std::shared_ptr<MailboxRecord<Value>> record)
        : record_(std::move(record)) {}

    void close() noexcept {
        if (record_) {
            record_->close();
        }
    }

    std::shared_ptr<MailboxRecord<Value>> record_;
};

} // namespace detail

// A taken value and the slots it holds. Dropping a lease that still holds its
// value stores the value back into its slot; the slots stay busy until the
// publisher reclaims it.
template <typename Value>
class Lease {
public:
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept {
        if (this != &other) {
            give_back();
            record_ = std::move(other.record_);
            value_ = std::move(other.value_);
            slot_ = other.slot_;
            mask_ = other.mask_;
        }
        return *this;
    }
    ~Lease() { give_back(); }

    [[nodiscard]] Value& value() noexcept { return *value_; }
    [[nodiscard]] const Value& value() const noexcept { return *value_; }
    Value* operator->() noexcept { return value_.get(); }
    const Value* operator->() const noexcept { return value_.get(); }

    // The slot the take claimed, and every slot the lease holds (bit i =
    // slot i).
    [[nodiscard]] std::uint64_t slot() const noexcept { return slot_; }
    [[nodiscard]] std::uint64_t slot_mask() const noexcept { return mask_; }

private:
    friend class MailboxConsumer<Value>;
    friend class MappedLease<Value>;

    Lease(std::shared_ptr<detail::MailboxRecord<Value>> record, std::unique_ptr<Value> value,
          std::uint64_t slot, std::uint64_t mask) noexcept
        : record_(std::move(record)), value_(std::move(value)), slot_(slot), mask_(mask) {}

    void give_back() noexcept {
        if (value_) {
            record_->hand_back(slot_, mask_, value_.release());
        }
    }

    std::shared_ptr<detail::MailboxRecord<Value>> record_;
    std::unique_ptr<Value> value_; // empty once moved out by a split
    std::uint64_t slot_ = 0;
    std::uint64_t mask_ = 0;
};

// One member of a split value, with a share of the mailbox. Dropping the last
// part of a value stores the value back into the lease's slot.
template <typename Value>
class LeasePart {
public:
    using Member = MemberOf<Value>;

    LeasePart(LeasePart&& other) noexcept
        : member_(other.member_), value_(other.value_), record_(std::move(other.record_)),
          slot_(other.slot_) {}
    LeasePart& operator=(LeasePart&& other) noexcept {
        if (this != &other) {
            drop();
            member_ = other.member_;
            value_ = other.value_;
            record_ = std::move(other.record_);
            slot_ = other.slot_;
        }
        return *this;
    }
    ~LeasePart() { drop(); }

    [[nodiscard]] Member& member() noexcept { return *member_; }
    [[nodiscard]] const Member& member() const noexcept { return *member_; }
    // The whole value the member belongs to; its other members may be in
    // use through other parts.
    [[nodiscard]] const Value& value() const noexcept { return *value_; }
    [[nodiscard]] std::uint64_t slot() const noexcept { return slot_; }

private:
    friend class MappedLease<Value>;

    LeasePart(Member* member, Value* value, std::shared_ptr<detail::MailboxRecord<Value>> record,
              std::uint64_t slot) noexcept
        : member_(member), value_(value), record_(std::move(record)), slot_(slot) {}

    void drop() noexcept {
        if (!record_) {
            return;
        }
        auto& s = record_->slot(slot_);
        if (s.countdown.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            s.returned.store(value_, std::memory_order_release);
        }
        record_.reset();
    }

    Member* member_;
    Value* value_;
    std::shared_ptr<detail::MailboxRecord<Value>> record_;
    std::uint64_t slot_;
};

template <typename Value>
using LeaseParts = std::array<std::optional<LeasePart<Value>>, max_lease_parts>;

// A lease holding one slot per part its value needs. Dropped whole, it hands
// the value back like a plain lease.
template <typename Value>
class MappedLease {
public:
    [[nodiscard]] Value& value() noexcept { return lease_.value(); }
    [[nodiscard]] const Value& value() const noexcept { return lease_.value(); }
    Value* operator->() noexcept { return &lease_.value(); }
    const Value* operator->() const noexcept { return &lease_.value(); }
    [[nodiscard]] std::uint64_t slot() const noexcept { return lease_.slot(); }
    [[nodiscard]] std::uint64_t slot_mask() const noexcept { return lease_.slot_mask(); }

    // One part per member, at most 64, in member order; the rest empty. The
    // value comes back once its last part is dropped, or at once when it has
    // no members. Splitting a lease whose value is gone is a program fault.
    [[nodiscard]] LeaseParts<Value> split() && noexcept {
        Value* value = lease_.value_.release();
        LUTMORA_INVARIANT(value != nullptr, "active lease");
        auto&& members = value->members();
        const auto count = std::min<std::size_t>(std::ranges::size(members), max_lease_parts);
        LeaseParts<Value> parts;
        detail::MailboxRecord<Value>& record = *lease_.record_;
        if (count == 0) {
            record.hand_back(lease_.slot_, lease_.mask_, value);
            lease_.record_.reset();
            return parts;
        }
        auto& s = record.slot(lease_.slot_);
        s.countdown.store(count, std::memory_order_release);
        s.mask = lease_.mask_;
        auto* first = std::ranges::data(members);
        for (std::size_t k = 0; k < count; ++k) {
            parts[k].emplace(LeasePart<Value>(first + k, value, lease_.record_, lease_.slot_));
        }
        lease_.record_.reset();
        return parts;
    }

private:
    friend class MailboxConsumer<Value>;

    explicit MappedLease(Lease<Value> lease) noexcept : lease_(std::move(lease)) {}

    Lease<Value> lease_;
};

// What a mapped take yields when a value is waiting.
template <typename Value>
using MappedTake = std::variant<Lease<Value>, MappedLease<Value>>;

template <typename Value>
class MailboxPublisher : public detail::MailboxEndpoint<Value> {
public:
    // Publishes `value` (not null), superseding the one waiting. Yields the
    // superseded value (never taken, now the caller's again) or null; when
    // the mailbox is closed, refuses `value` and hands it back unchanged.
    std::expected<std::unique_ptr<Value>, std::unique_ptr<Value>>
    publish(std::unique_ptr<Value> value) noexcept {
        LUTMORA_INVARIANT(value != nullptr, "a published mailbox value exists");
        if (this->record_->closed()) {
            return std::unexpected(std::move(value));
        }
        return std::unique_ptr<Value>(this->record_->exchange_active(value.release()));
    }

    // Collects every handed-back value, in slot order: gives each to
    // `handler` (which frees it or reads an outcome from it) and then frees
    // the slots it held. Returns how many were collected.
    template <std::invocable<std::unique_ptr<Value>> Handler>
    std::uint64_t reclaim(Handler&& handler) {
        detail::MailboxRecord<Value>& record = *this->record_;
        std::uint64_t collected = 0;
        for (std::uint64_t i = 0; i < record.slot_count(); ++i) {
            Value* value = record.slot(i).returned.exchange(nullptr, std::memory_order_acq_rel);
            if (value == nullptr) {
                continue;
            }
            // The slots come free even when the handler throws.
            struct FreeOnExit {
                detail::MailboxRecord<Value>& record;
                std::uint64_t mask;
                ~FreeOnExit() { record.free_slots(mask); }
            } free_on_exit{record, record.slot(i).mask};
            ++collected;
            handler(std::unique_ptr<Value>(value));
        }
        return collected;
    }

    // The slots busy now (bit i = slot i): held by a lease, its parts or an
    // unreclaimed return.
    [[nodiscard]] std::uint64_t busy_slots() const noexcept { return this->record_->busy_mask(); }

private:
    template <typename>
    friend struct OwnedMailbox;
    explicit MailboxPublisher(std::shared_ptr<detail::MailboxRecord<Value>> record)
        : detail::MailboxEndpoint<Value>(std::move(record)) {}
};

template <typename Value>
class MailboxConsumer : public detail::MailboxEndpoint<Value> {
public:
    // The plain take: the waiting value under a lease of one slot, or nothing
    // when the mailbox is closed, every slot is busy or nothing is waiting.
    [[nodiscard]] std::optional<Lease<Value>> take_lease() noexcept {
        auto taken = take();
        if (!taken) {
            return std::nullopt;
        }
        return plain(std::move(taken->value), taken->slot);
    }

    // The take for values that are later split: a mapped lease holding one
    // slot per needed part (its own and the lowest free others); a plain
    // lease when the value needs no parts, more parts than the mailbox has
    // slots, or more than are free; nothing as for `take_lease`.
    [[nodiscard]] std::optional<MappedTake<Value>>
    take_mapped_lease() noexcept requires MappedValue<Value> {
        auto taken = take();
        if (!taken) {
            return std::nullopt;
        }
        detail::MailboxRecord<Value>& record = *this->record_;
        const std::uint64_t own = std::uint64_t{1} << taken->slot;
        const auto needed = static_cast<std::uint64_t>(taken->value->parts_needed());
        if (needed == 0 || needed > record.slot_count()) {
            return MappedTake<Value>(plain(std::move(taken->value), taken->slot));
        }
        std::uint64_t mask = own;
        for (std::uint64_t j = 0; j < record.slot_count(); ++j) {
            if (static_cast<std::uint64_t>(std::popcount(mask)) == needed) {
                break;
            }
            if (j != taken->slot && record.try_claim(j)) {
                mask |= std::uint64_t{1} << j;
            }
        }
        if (static_cast<std::uint64_t>(std::popcount(mask)) != needed) {
            record.free_slots(mask & ~own);
            return MappedTake<Value>(plain(std::move(taken->value), taken->slot));
        }
        return MappedTake<Value>(MappedLease<Value>(
            Lease<Value>(this->record_, std::move(taken->value), taken->slot, mask)));
    }

private:
    template <typename>
    friend struct OwnedMailbox;
    explicit MailboxConsumer(std::shared_ptr<detail::MailboxRecord<Value>> record)
        : detail::MailboxEndpoint<Value>(std::move(record)) {}

    struct Taken {
        std::unique_ptr<Value> value;
        std::uint64_t slot;
    };

    // Claims the lowest free slot and then the waiting value.
    std::optional<Taken> take() noexcept {
        detail::MailboxRecord<Value>& record = *this->record_;
        if (record.closed()) {
            return std::nullopt;
        }
        std::optional<std::uint64_t> claimed;
        for (std::uint64_t i = 0; i < record.slot_count() && !claimed; ++i) {
            if (record.try_claim(i)) {
                claimed = i;
            }
        }
        if (!claimed) {
            return std::nullopt;
        }
        Value* value = record.exchange_active(nullptr);
        if (value == nullptr) {
            record.free_slots(std::uint64_t{1} << *claimed);
            return std::nullopt;
        }
        return Taken{std::unique_ptr<Value>(value), *claimed};
    }

    Lease<Value> plain(std::unique_ptr<Value> value, std::uint64_t slot) noexcept {
        return Lease<Value>(this->record_, std::move(value), slot, std::uint64_t{1} << slot);
    }
};

// The two endpoints of one mailbox.
template <typename Value>
struct OwnedMailbox {
    MailboxPublisher<Value> publisher;
    MailboxConsumer<Value> consumer;

    // A mailbox of `mailbox_slot_count(requested_slots)` free slots (8 for 0,
    // at most 64) with nothing waiting.
    [[nodiscard]] static OwnedMailbox create(std::uint64_t requested_slots) {
        auto record =
            std::make_shared<detail::MailboxRecord<Value>>(mailbox_slot_count(requested_slots));
        return OwnedMailbox{MailboxPublisher<Value>(record), MailboxConsumer<Value>(record)};
    }
};

} // namespace sync_core
