// The start report between the producer thread and its starter. Neither side
// is the real-time thread, so a mutex and a condition variable serve.
#include <pcm_core/render_ahead/start_signal.hpp>

#include <condition_variable>
#include <mutex>

namespace pcm_core::render_ahead {
namespace detail {

struct StartState {
    std::mutex mutex;
    std::condition_variable changed;
    StartReport report = StartReport::TimedOut; // TimedOut: nothing reported yet

    void settle(StartReport settled) {
        {
            const std::lock_guard lock(mutex);
            report = settled;
        }
        changed.notify_all();
    }
};

} // namespace detail

StartSignal StartSignal::create() {
    auto state = std::make_shared<detail::StartState>();
    return StartSignal{StartNotifier(state), StartWaiter(state)};
}

StartNotifier::~StartNotifier() {
    if (state_) {
        state_->settle(StartReport::Dropped);
    }
}

void StartNotifier::fire() noexcept {
    if (state_) {
        state_->settle(StartReport::Ready);
        state_.reset();
    }
}

StartReport StartWaiter::wait_for(std::chrono::nanoseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return state_->report != StartReport::TimedOut; });
    return state_->report;
}

} // namespace pcm_core::render_ahead
