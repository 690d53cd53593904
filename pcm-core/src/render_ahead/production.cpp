// The render-ahead producer loop and its thread.
#include <pcm_core/render_ahead/production.hpp>

#include <base_core/late_thread.hpp>
#include <base_core/saturating.hpp>
#include <base_core/thread_name.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace pcm_core::render_ahead {
namespace {

// Runs an audio source on its own thread so that rendered frames wait in a ring ahead of the
// consumer. start launches the thread and waits for its first report; run calls produce, drops the
// source, sets the final state and stores the outcome, which stop_and_join collects. produce
// renders until it is a set distance ahead of the frame the consumer expects next, then sleeps in
// short pauses. Thread and owner each hold shares of the common records, so either may finish
// last.
constexpr std::uint64_t last_frame = std::numeric_limits<std::uint64_t>::max();

std::unexpected<RenderAheadError> fail(RenderAheadErrorKind kind) {
    return std::unexpected(RenderAheadError::of(kind));
}

std::uint64_t microseconds_since(std::chrono::steady_clock::time_point start) noexcept {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // The floor at zero keeps a negative count from becoming a huge unsigned number.
    return static_cast<std::uint64_t>(std::max<std::chrono::microseconds::rep>(elapsed.count(), 0));
}

} // namespace

std::expected<void, RenderAheadError> produce(RenderAheadShared& shared,
                                              RenderAheadSettings settings,
                                              RenderAheadSource& source, StartNotifier notifier) {
    using base_core::saturating_add;
    const std::uint64_t block = settings.block_frames;
    // Allocated once, at the largest size a single request can have, and reused for each block.
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::vector<RenderAheadFrame> items(block);
    // Blocks of 256 frames with 4 blocks ahead give 1024 frames.
    const std::uint64_t ahead = base_core::saturating_multiply(
        std::uint64_t{settings.block_frames}, std::uint64_t{settings.ahead_blocks});
    std::uint64_t produced = 0;
    bool announced = false;

    for (;;) {
        if (shared.stop_requested()) {
            return {};
        }
        // The target moves with the consumer: if it expects frame 500 and `ahead` is 1024, frames
        // up to but not including 1524 are rendered.
        const std::uint64_t horizon = saturating_add(shared.expected_frame(), ahead);
        if (produced >= horizon) {
            if (!announced) {
                // Reaching the target for the first time means the initial audio is in place. The
                // state is set before the notifier fires, so the woken starter already finds it.
                announced = true;
                shared.set_state(RenderAheadState::InitialAudioReady);
                notifier.fire();
            }
            std::this_thread::sleep_for(producer_pause);
            continue;
        }
        // The last block before the target is cut short: with 1400 produced and a target of 1524,
        // a block of 256 becomes a request for 124.
        const std::uint64_t asked = std::min(block, horizon - produced);
        std::uint64_t end = 0;
        if (__builtin_add_overflow(produced, asked, &end)) {
            return fail(RenderAheadErrorKind::FrameClockExhausted);
        }

        const auto started = std::chrono::steady_clock::now();
        const RenderedBlock rendered =
            source.render_stereo_block(std::span(left).first(static_cast<std::size_t>(asked)),
                                       std::span(right).first(static_cast<std::size_t>(asked)));
        shared.last_block_render_micros_.store(microseconds_since(started),
                                               std::memory_order_relaxed);
        // This must come before the copy below, which trusts the count as an index limit for
        // `left` and `right`.
        if (rendered.completed > asked) {
            shared.set_state(RenderAheadState::Failed);
            return std::unexpected(RenderAheadError::overreported(rendered.completed, asked));
        }
        const auto completed = static_cast<std::size_t>(rendered.completed);
        for (std::size_t i = 0; i < completed; ++i) {
            // Each frame carries its absolute position, which the consumer matches against the one
            // it expects.
            items[i] = {produced + i, left[i], right[i]};
        }

        // Frames the consumer passed while this block rendered (or while the
        // ring was full) are skipped, and each is counted late once.
        std::uint64_t counted_late = 0;
        while (!shared.stop_requested()) {
            // Read again on each pass, since the consumer moves on while this thread sleeps.
            const std::uint64_t expected = shared.expected_frame();
            const std::uint64_t late =
                expected > produced ? std::min<std::uint64_t>(completed, expected - produced) : 0;
            // With 1000 produced and 256 completed, an expected frame of 1100 makes 100 late. If
            // the next pass finds 1150, `late` is 150 and only the 50 new ones are added.
            if (late > counted_late) {
                shared.late_frames_.fetch_add(late - counted_late, std::memory_order_relaxed);
                counted_late = late;
            }
            const auto pending = std::span(items).subspan(
                static_cast<std::size_t>(late), completed - static_cast<std::size_t>(late));
            // After a refusal the whole remaining span is offered again, so push_all must take
            // everything or nothing.
            if (shared.ring_.push_all(pending)) {
                break;
            }
            std::this_thread::sleep_for(producer_pause);
        }

        produced += completed;
        shared.produced_.store(produced, std::memory_order_relaxed);
        // The frames that did arrive were offered to the ring first, so a refusal does not discard
        // them. A short block counts as a refusal even if the source did not set `failed`.
        if (completed != asked || rendered.failed) {
            shared.set_state(RenderAheadState::Failed);
            return fail(RenderAheadErrorKind::SourceRefused);
        }
        // The target saturates at this same number, so without this test the loop would idle here
        // until stopped. A stop requested by now still counts as a normal end.
        if (produced == last_frame) {
            if (shared.stop_requested()) {
                return {};
            }
            return fail(RenderAheadErrorKind::FrameClockExhausted);
        }
    }
}

// Written once by the thread as it ends; read by the owner after a join,
// or waited for with a limit.
struct RenderAheadProducer::Outcome {
    void set(std::expected<void, RenderAheadError> outcome) {
        {
            const std::lock_guard lock(mutex);
            result = std::move(outcome);
        }
        // Notified after the lock is released, so the woken waiter does not run straight into a
        // held mutex.
        changed.notify_all();
    }
    // Whether the thread set its outcome within `limit`.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate covers an outcome set before the wait began, and wakeups without cause.
        return changed.wait_for(lock, limit, [this] { return result.has_value(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::expected<void, RenderAheadError>> result;
};

RenderAheadProducer::RenderAheadProducer(std::shared_ptr<RenderAheadShared> shared,
                                         std::shared_ptr<Outcome> outcome,
                                         std::thread thread) noexcept
    : shared_(std::move(shared)), outcome_(std::move(outcome)), thread_(std::move(thread)) {}

// The loop, then the source dropped on this thread, then the final state. An
// exception from the source ends only this thread.
void RenderAheadProducer::run(RenderAheadShared& shared, std::unique_ptr<RenderAheadSource> source,
                              StartNotifier notifier, Outcome& result) {
    base_core::set_current_thread_name(RenderAheadProducer::thread_name);
    std::expected<void, RenderAheadError> outcome = fail(RenderAheadErrorKind::SourcePanicked);
    try {
        // The notifier dies with this call. If it never fired, the starter is woken as produce
        // ends, before the outcome is stored, which is why start joins before reading it.
        outcome = produce(shared, shared.settings(), *source, std::move(notifier));
    } catch (...) {
        outcome = fail(RenderAheadErrorKind::SourcePanicked);
    }
    // Shows the failure before the source is destroyed, which may take a while; Finished is set
    // only once the source is gone.
    if (!outcome) {
        shared.set_state(RenderAheadState::Failed);
    }
    source.reset();
    shared.set_state(outcome ? RenderAheadState::Finished : RenderAheadState::Failed);
    // Comes last, so whoever waits for the outcome finds the source destroyed and the state final.
    result.set(std::move(outcome));
}

namespace {

std::string system_reason(int error) {
    return std::system_category().message(error);
}

} // namespace

std::expected<RenderAheadProducer, RenderAheadError>
RenderAheadProducer::start(std::shared_ptr<RenderAheadShared> shared,
                           std::unique_ptr<RenderAheadSource> source,
                           std::chrono::nanoseconds timeout) {
    StartSignal signal = StartSignal::create();
    auto outcome = std::make_shared<Outcome>();
    std::thread thread;
    try {
        // The closure holds its own shares of `shared` and `outcome`, which is what lets the owner
        // detach the thread. It is mutable because the source and the notifier are moved out of it
        // again.
        thread = std::thread([shared, outcome, source = std::move(source),
                              notifier = std::move(signal.notifier)]() mutable noexcept {
            run(*shared, std::move(source), std::move(notifier), *outcome);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(
            RenderAheadError::worker_not_created(system_reason(error.code().value())));
    } catch (const std::bad_alloc&) {
        // bad_alloc carries no error code, so the system's text for ENOMEM serves as the reason.
        return std::unexpected(RenderAheadError::worker_not_created(system_reason(ENOMEM)));
    }

    switch (signal.waiter.wait_for(timeout)) {
    case StartReport::Ready:
        return RenderAheadProducer(std::move(shared), std::move(outcome), std::move(thread));
    case StartReport::Dropped: {
        // produce has already returned, so only the rest of run remains. After the join `result`
        // can be read without its mutex.
        thread.join();
        const auto ended = outcome->result.value_or(fail(RenderAheadErrorKind::SourcePanicked));
        if (ended) {
            // A clean end here means a stop was requested before the audio was ready, which a
            // starter must still see as a failure.
            return fail(RenderAheadErrorKind::StoppedBeforeInitialAudio);
        }
        return std::unexpected(ended.error());
    }
    case StartReport::TimedOut:
        // It ends at its next stop check, unless a block never returns.
        (void)RenderAheadProducer(std::move(shared), std::move(outcome), std::move(thread))
            .stop_and_join();
        // The stopped thread's own outcome is discarded; the caller sees the timeout.
        return fail(RenderAheadErrorKind::InitialAudioTimedOut);
    }
    return fail(RenderAheadErrorKind::InitialAudioTimedOut);
}

RenderAheadProducer::~RenderAheadProducer() {
    (void)stop_and_join();
}

std::expected<void, RenderAheadError> RenderAheadProducer::stop_and_join() {
    // True after a move, a join or a detach, so the destructor does nothing after an explicit
    // stop, and a second call returns success and not the earlier error.
    if (!thread_.joinable()) {
        return {};
    }
    shared_->request_stop();
    // std::thread's join has no time limit, so the wait is on the outcome first.
    if (!outcome_->wait_for(stop_deadline)) {
        // A block that never returns: the thread holds its own shares of
        // the ring, the outcome and the source, and ends alone.
        base_core::report_late_thread(thread_name, stop_deadline);
        thread_.detach();
        return {};
    }
    // Storing the outcome is the thread's last step, so this join is short.
    thread_.join();
    return outcome_->result.value_or(fail(RenderAheadErrorKind::SourcePanicked));
}

} // namespace pcm_core::render_ahead
