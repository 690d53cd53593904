// Repaint requests and the cross-thread repaint notifier.
#include <quira_kit/host/repaint.hpp>

#include <algorithm>
#include <cmath>

namespace quira_kit {

// The earliest request wins: asking for 5, then 2, leaves 2, and a negative delay counts as 0. NaN
// and infinity change nothing.
void RepaintRequest::ask_after(double seconds) noexcept {
    if (!std::isfinite(seconds)) {
        return;
    }
    const double delay = std::max(seconds, 0.0);
    after_s = after_s ? std::min(*after_s, delay) : delay;
}

RepaintNotifier::RepaintNotifier() : signal_(std::make_shared<Signal>()) {}

void RepaintNotifier::notify() const {
    // The flag is set before the waker runs, so a woken loop finds it. Several notices before one
    // take_notice merge into one.
    signal_->pending.store(true, std::memory_order_release);
    std::lock_guard lock(signal_->waker_mutex);
    if (signal_->waker) {
        signal_->waker();
    }
}

bool RepaintNotifier::take_notice() const noexcept {
    return signal_->pending.exchange(false, std::memory_order_acq_rel);
}

void RepaintNotifier::set_waker(std::function<void()> waker) const {
    std::lock_guard lock(signal_->waker_mutex);
    signal_->waker = std::move(waker);
}

} // namespace quira_kit
