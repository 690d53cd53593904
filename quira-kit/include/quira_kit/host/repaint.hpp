// Repaint requests. An idle window never redraws: a frame runs when input
// arrives, when something asked for a repaint now, when a delayed repaint
// falls due, or when a worker thread wakes the window through a notifier.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quira_kit {

// What one frame asked for: a frame as soon as possible, and/or one after a
// delay in seconds (the shortest delay asked for wins).
struct RepaintRequest {
    bool now = false;
    std::optional<double> after_s;

    void ask_now() noexcept { now = true; }
    // A delay that is not finite is ignored; a negative one counts as 0.
    void ask_after(double seconds) noexcept;
    [[nodiscard]] bool is_idle() const noexcept { return !now && !after_s; }

    friend bool operator==(const RepaintRequest&, const RepaintRequest&) = default;
};

// The one object a worker thread may touch: `notify` marks the window as
// wanting a frame and wakes the driver's event wait. Copies share one
// signal; any thread may call `notify`.
class RepaintNotifier {
public:
    RepaintNotifier();

    void notify() const;

    // Driver side: whether a notice arrived since the last call (clears it).
    [[nodiscard]] bool take_notice() const noexcept;
    // Driver side: how to wake the event wait (the window pushes an SDL
    // event). Called from `notify`, on the notifying thread.
    void set_waker(std::function<void()> waker) const;

private:
    struct Signal {
        std::atomic<bool> pending{false};
        std::mutex waker_mutex;
        std::function<void()> waker;
    };
    std::shared_ptr<Signal> signal_;
};

} // namespace quira_kit
