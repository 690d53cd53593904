// The replaceable repaint request a background service makes after it has
// published something the interface should draw.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace lutmora_engine::worker {

// Asks the interface for a new frame. Called from worker threads, never
// under a mailbox lock; it must be cheap and must not call back into the
// service that invoked it while holding a lock of its own. Nor may it take a
// lock the interface thread may hold while it shuts the service down: the
// last repaint runs after the thread has reported its exit, so the join that
// never waits for a running job does wait for that repaint to return.
using RepaintCallback = std::function<void()>;

// Calls `callback` unless it is empty, swallowing an exception it throws: a
// failed repaint request only means the interface draws its next frame a
// little later.
void call_repaint(const RepaintCallback& callback) noexcept;

// A shared holder of the current repaint callback, initially one that does
// nothing. The callback is replaced under the holder's own lock and always
// run outside it, so a callback that takes a while never delays a
// replacement or another caller.
class RepaintHolder {
public:
    RepaintHolder();

    // Installs `callback` in place of the current one (an empty callable
    // stands for "do nothing"). The previous callable is released after the
    // lock, so its destruction never runs under it.
    void replace(RepaintCallback callback);

    // Calls the current callback once, outside the lock (`call_repaint`).
    void request() const noexcept;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RepaintCallback> callback_;
};

} // namespace lutmora_engine::worker
