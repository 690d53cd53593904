// Objects the real-time side is done with, handed to another thread to be
// freed: a ring of object pointers shared by the retiring handle and the
// queue's other owners. The retiring side never frees while the ring takes
// its object; whatever was retired is freed when the last owner goes.
#pragma once

#include <sync_core/spsc_ring.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace sync_core {

template <typename Object>
class RetireHandle;

// The shared owner. Its ring holds at least 4 pointers.
template <typename Object>
class RetireQueue {
public:
    // A queue whose ring holds the next power of two of max(requested, 4)
    // objects.
    [[nodiscard]] static std::shared_ptr<RetireQueue> create(std::uint64_t requested) {
        return std::shared_ptr<RetireQueue>(new RetireQueue(requested));
    }

    RetireQueue(const RetireQueue&) = delete;
    RetireQueue& operator=(const RetireQueue&) = delete;
    // The last owner frees every retired object, oldest first.
    ~RetireQueue() { drain(); }

    [[nodiscard]] std::uint64_t capacity() const noexcept { return ring_.capacity(); }

private:
    friend class RetireHandle<Object>;

    static constexpr std::uint64_t smallest_capacity = 4;

    explicit RetireQueue(std::uint64_t requested)
        : ring_(SpscRing<Object*>::with_capacity(requested, smallest_capacity)) {}

    void drain() noexcept {
        std::array<Object*, 1> retired{};
        while (ring_.pop(retired) == 1) {
            delete retired[0];
        }
    }

    SpscRing<Object*> ring_;
};

// The retiring side: holds at most one pending object until the ring takes
// it.
template <typename Object>
class RetireHandle {
public:
    explicit RetireHandle(std::shared_ptr<RetireQueue<Object>> queue) : queue_(std::move(queue)) {}

    RetireHandle(RetireHandle&&) noexcept = default;
    RetireHandle& operator=(RetireHandle&&) = delete;
    RetireHandle(const RetireHandle&) = delete;
    RetireHandle& operator=(const RetireHandle&) = delete;
    // Retires the pending object; when the ring refuses it, frees it here,
    // on the dropping thread.
    ~RetireHandle() {
        if (queue_ && !retire()) {
            pending_.reset();
        }
    }

    // Makes `object` the pending one; hands it back while another one is
    // pending.
    [[nodiscard]] std::unique_ptr<Object> hold(std::unique_ptr<Object> object) noexcept {
        if (pending_) {
            return object;
        }
        pending_ = std::move(object);
        return nullptr;
    }

    [[nodiscard]] bool has_pending() const noexcept { return pending_ != nullptr; }

    // True when nothing is pending or the pending object went into the ring
    // (the handle then forgets it); false when the ring's producer end is
    // busy or the ring is full.
    bool retire() noexcept {
        if (!pending_) {
            return true;
        }
        const std::array<Object*, 1> retired{pending_.get()};
        if (!queue_->ring_.push_all(retired)) {
            return false;
        }
        (void)pending_.release();
        return true;
    }

private:
    std::shared_ptr<RetireQueue<Object>> queue_;
    std::unique_ptr<Object> pending_;
};

} // namespace sync_core
