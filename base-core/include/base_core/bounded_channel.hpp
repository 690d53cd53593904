// A bounded channel between threads: a sending end that never waits, a
// receiving end that waits with or without a deadline, and a close from
// either end (dropping an end closes it) that wakes the other. What was sent
// before a close can still be received.
#pragma once

#include <base_core/invariant.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace base_core {

enum class SendOutcome : std::uint8_t {
    Sent,
    Full,   // the channel holds its capacity
    Closed, // the receiving end is gone (or the channel was closed)
};

struct ChannelEmpty {};
struct ChannelTimedOut {};
struct ChannelClosed {};

namespace detail {

template <typename T>
class ChannelState {
public:
    explicit ChannelState(std::size_t capacity) : capacity_(capacity) {
        LUTMORA_INVARIANT(capacity > 0, "a bounded channel holds at least one value");
    }

    SendOutcome try_send(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_) {
                return SendOutcome::Closed;
            }
            if (values_.size() >= capacity_) {
                return SendOutcome::Full;
            }
            values_.push_back(std::move(value));
        }
        changed_.notify_all();
        return SendOutcome::Sent;
    }

    template <typename Pointless>
    SendOutcome try_send_in_place(T value, Pointless& pointless) {
        std::optional<T> dropped;
        {
            const std::lock_guard lock(mutex_);
            if (closed_) {
                return SendOutcome::Closed;
            }
            for (auto queued = values_.begin(); queued != values_.end(); ++queued) {
                if (pointless(std::as_const(*queued))) {
                    dropped.emplace(std::move(*queued));
                    values_.erase(queued);
                    break;
                }
            }
            if (values_.size() >= capacity_) {
                return SendOutcome::Full;
            }
            values_.push_back(std::move(value));
        }
        changed_.notify_all();
        return SendOutcome::Sent;
    }

    std::variant<T, ChannelEmpty, ChannelClosed> try_receive() {
        const std::lock_guard lock(mutex_);
        if (!values_.empty()) {
            return take();
        }
        if (closed_) {
            return ChannelClosed{};
        }
        return ChannelEmpty{};
    }

    std::variant<T, ChannelTimedOut, ChannelClosed>
    receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return closed_ || !values_.empty(); })) {
            return ChannelTimedOut{};
        }
        if (!values_.empty()) {
            return take();
        }
        return ChannelClosed{};
    }

    std::variant<T, ChannelClosed> receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !values_.empty(); });
        if (!values_.empty()) {
            return take();
        }
        return ChannelClosed{};
    }

    // With `drop`, the values not taken are destroyed (outside the lock).
    void close(bool drop) {
        std::deque<T> dropped;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            if (drop) {
                dropped.swap(values_);
            }
        }
        changed_.notify_all();
    }

private:
    T take() {
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> values_;
    std::size_t capacity_;
    bool closed_ = false;
};

} // namespace detail

template <typename T>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) noexcept
        : state_(std::move(state)) {}
    ChannelSender(ChannelSender&&) noexcept = default;
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;
    ~ChannelSender() { close(); }

    // Puts `value` in without waiting; Full or Closed leave it unsent.
    SendOutcome try_send(T value) {
        return state_ ? state_->try_send(std::move(value)) : SendOutcome::Closed;
    }

    // `try_send`, except that the oldest queued value that `pointless`
    // accepts (one that `value` makes unnecessary) is dropped first, so that
    // `value` goes in after the others still queued even in a full channel.
    // With none such queued, exactly `try_send`.
    template <typename Pointless>
    SendOutcome try_send_in_place(T value, Pointless pointless) {
        return state_ ? state_->try_send_in_place(std::move(value), pointless)
                      : SendOutcome::Closed;
    }

    // The receiver sees the channel closed once it has taken what is left.
    void close() {
        if (state_) {
            state_->close(false);
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) noexcept
        : state_(std::move(state)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // The oldest value, without waiting.
    std::variant<T, ChannelEmpty, ChannelClosed> try_receive() {
        return state_ ? state_->try_receive()
                      : std::variant<T, ChannelEmpty, ChannelClosed>{ChannelClosed{}};
    }

    // The oldest value, waiting at most `timeout` for one.
    template <typename Rep, typename Period>
    std::variant<T, ChannelTimedOut, ChannelClosed>
    receive_for(std::chrono::duration<Rep, Period> timeout) {
        return receive_until(
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
    }

    std::variant<T, ChannelTimedOut, ChannelClosed>
    receive_until(std::chrono::steady_clock::time_point deadline) {
        return state_ ? state_->receive_until(deadline)
                      : std::variant<T, ChannelTimedOut, ChannelClosed>{ChannelClosed{}};
    }

    // The oldest value, waiting without a limit: only for a sender that is
    // bound to send or close.
    std::variant<T, ChannelClosed> receive() {
        return state_ ? state_->receive() : std::variant<T, ChannelClosed>{ChannelClosed{}};
    }

    // Later sends are refused; values not taken are dropped.
    void close() {
        if (state_) {
            state_->close(true);
            state_.reset();
        }
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
struct Channel {
    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;
};

// A channel that holds at most `capacity` values (at least 1).
template <typename T>
[[nodiscard]] Channel<T> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return Channel<T>{ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

} // namespace base_core
