// The shared, replaceable repaint callback of the background services.
#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include "infra/worker/swallowing_call.hpp"

#include <utility>

namespace lutmora_engine::worker {

void call_repaint(const RepaintCallback& callback) noexcept {
    call_swallowing(callback); // a lost repaint only delays a frame
}

RepaintHolder::RepaintHolder() : callback_(std::make_shared<const RepaintCallback>()) {}

void RepaintHolder::replace(RepaintCallback callback) {
    auto replacement = std::make_shared<const RepaintCallback>(std::move(callback));
    const std::lock_guard lock(mutex_);
    callback_.swap(replacement);
    // `replacement` now holds the previous callable; it is released after the
    // lock guard, on leaving this scope (declared before it).
}

void RepaintHolder::request() const noexcept {
    std::shared_ptr<const RepaintCallback> current;
    {
        const std::lock_guard lock(mutex_);
        current = callback_;
    }
    if (current) {
        call_repaint(*current);
    }
}

} // namespace lutmora_engine::worker
