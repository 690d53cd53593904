// The one-shot report by which the producer tells its starter that the
// initial audio is ready. A notifier dropped unfired reports that the
// producer ended first, so a waiting starter wakes at once instead of
// waiting out its timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace pcm_core::render_ahead {

namespace detail {
struct StartState;
}

enum class StartReport : std::uint8_t {
    Ready,    // the notifier fired
    Dropped,  // the notifier was dropped unfired
    TimedOut, // neither within the wait
};

class StartNotifier {
public:
    StartNotifier(StartNotifier&&) noexcept = default;
    StartNotifier& operator=(StartNotifier&&) = delete;
    StartNotifier(const StartNotifier&) = delete;
    StartNotifier& operator=(const StartNotifier&) = delete;
    // Reports `Dropped` unless it fired.
    ~StartNotifier();

    // Reports `Ready`; only the first call counts.
    void fire() noexcept;

private:
    friend struct StartSignal;
    explicit StartNotifier(std::shared_ptr<detail::StartState> state) noexcept
        : state_(std::move(state)) {}

    std::shared_ptr<detail::StartState> state_; // empty once fired or moved from
};

class StartWaiter {
public:
    // Waits at most `timeout` for the notifier's report.
    [[nodiscard]] StartReport wait_for(std::chrono::nanoseconds timeout) const;

private:
    friend struct StartSignal;
    explicit StartWaiter(std::shared_ptr<detail::StartState> state) noexcept
        : state_(std::move(state)) {}

    std::shared_ptr<detail::StartState> state_;
};

struct StartSignal {
    StartNotifier notifier;
    StartWaiter waiter;

    [[nodiscard]] static StartSignal create();
};

} // namespace pcm_core::render_ahead
