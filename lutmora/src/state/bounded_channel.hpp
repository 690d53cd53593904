// A channel of capacity one between two threads: a sender that may offer
// without waiting or wait for room, a receiver that may take without
// waiting or wait for a value, and a close from either side that wakes both.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace lutmora::state {

enum class Offer {
    Accepted,
    Full,   // a value is waiting to be taken
    Closed, // either side has closed the channel
};

struct ChannelEmpty {};
struct ChannelClosed {};

template <typename T>
class BoundedChannel {
public:
    // Puts `value` in the empty channel without waiting.
    Offer try_send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return Offer::Closed;
            }
            if (slot_) {
                return Offer::Full;
            }
            slot_.emplace(std::move(value));
        }
        changed_.notify_all();
        return Offer::Accepted;
    }

    // Waits for room, then puts `value` in; false when the channel closed.
    bool send(T value) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !slot_; });
            if (closed_) {
                return false;
            }
            slot_.emplace(std::move(value));
        }
        changed_.notify_all();
        return true;
    }

    // Waits for a value; nothing once the channel is closed and empty.
    std::optional<T> receive() {
        std::optional<T> value;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || slot_; });
            value.swap(slot_);
        }
        changed_.notify_all();
        return value;
    }

    // Takes the waiting value without waiting; a value left in a closed
    // channel is still given.
    std::variant<T, ChannelEmpty, ChannelClosed> try_receive() {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            if (!slot_) {
                if (closed_) {
                    return ChannelClosed{};
                }
                return ChannelEmpty{};
            }
            value.swap(slot_);
        }
        changed_.notify_all();
        return std::move(*value);
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> slot_;
    bool closed_ = false;
};

} // namespace lutmora::state
