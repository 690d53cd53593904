// The producer side of the render-ahead channel: the loop that renders
// blocks ahead of the device into the ring, and the thread that runs it,
// "audio-render-ahead".
#pragma once

#include <pcm_core/render_ahead/render_ahead_error.hpp>
#include <pcm_core/render_ahead/render_ahead_shared.hpp>
#include <pcm_core/render_ahead/start_signal.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <thread>

namespace pcm_core::render_ahead {

// What a source reports for one block.
struct RenderedBlock {
    std::uint64_t completed = 0; // frames filled from the start of the block
    bool failed = false;         // the source cannot go on

    friend bool operator==(const RenderedBlock&, const RenderedBlock&) = default;
};

// Where the audio comes from (the engine's prepared output supplies it).
// Called on the producer thread only.
class RenderAheadSource {
public:
    virtual ~RenderAheadSource() = default;

    // Fills `left` and `right` (equal lengths, at most 4096 frames) with the
    // next frames of the stream.
    virtual RenderedBlock render_stereo_block(std::span<float> left, std::span<float> right) = 0;
};

// How long the producer sleeps when it is far enough ahead or the ring is
// full.
inline constexpr std::chrono::microseconds producer_pause{250};

// The producer loop, the body of "audio-render-ahead": renders blocks of at
// most `settings.block_frames` until it is `settings.ahead_frames()` ahead of
// the consumer's expected frame, fires `notifier` the first time it gets
// there (state 1), and sleeps and retries whenever it is far enough ahead or
// the ring is full; frames the consumer has already passed are skipped and
// counted late. Ends with success when the stop flag is set; with tag 5 when
// the source completes fewer frames than asked or reports a failure (the
// completed frames are delivered first), tag 6 when it claims more (state 3
// in both cases), tag 7 when the absolute frame number would pass 2^64 - 1.
// An unfired notifier is dropped on every ending. An exception thrown by the
// source passes through.
std::expected<void, RenderAheadError> produce(RenderAheadShared& shared,
                                              RenderAheadSettings settings,
                                              RenderAheadSource& source, StartNotifier notifier);

// The owner's handle of the producer thread.
class RenderAheadProducer {
public:
    // The thread's full name; the kernel keeps its first 15 bytes.
    static constexpr std::string_view thread_name = "audio-render-ahead";
    static constexpr std::chrono::seconds initial_audio_timeout{5};
    // How long stopping waits for the thread to end before it is reported
    // and left to end alone: the producer sees the stop within one pause or
    // one block render, and the output's stop around it has the audio's 2 s
    // shutdown.
    static constexpr std::chrono::milliseconds stop_deadline{1000};

    // Starts "audio-render-ahead" over `shared` with the source it owns from
    // then on (it is dropped on that thread when the loop ends) and waits at
    // most `timeout` for the initial audio. Refuses with tag 1 when no
    // thread can be created (a naming failure is no failure); tag 3 when the
    // producer ended normally first, or the producer's own outcome when it
    // failed first; tag 2 when the timeout passes: the thread is then
    // stopped as `stop_and_join` stops it.
    [[nodiscard]] static std::expected<RenderAheadProducer, RenderAheadError>
    start(std::shared_ptr<RenderAheadShared> shared, std::unique_ptr<RenderAheadSource> source,
          std::chrono::nanoseconds timeout = initial_audio_timeout);

    RenderAheadProducer(RenderAheadProducer&&) noexcept = default;
    RenderAheadProducer& operator=(RenderAheadProducer&&) = delete;
    RenderAheadProducer(const RenderAheadProducer&) = delete;
    RenderAheadProducer& operator=(const RenderAheadProducer&) = delete;
    // Stops and joins, discarding the outcome.
    ~RenderAheadProducer();

    // Sets the stop flag, joins the thread and returns its outcome: tag 4
    // when the thread failed abnormally (an exception escaped the source);
    // success when there is no thread (any more). A thread that has not
    // ended within 1 s (a block that never returns) is reported on standard
    // error and left to end alone; its outcome is then unknown (success).
    std::expected<void, RenderAheadError> stop_and_join();

    [[nodiscard]] const RenderAheadShared& shared() const noexcept { return *shared_; }

private:
    struct Outcome;

    RenderAheadProducer(std::shared_ptr<RenderAheadShared> shared, std::shared_ptr<Outcome> outcome,
                        std::thread thread) noexcept;

    // The thread's whole life.
    static void run(RenderAheadShared& shared, std::unique_ptr<RenderAheadSource> source,
                    StartNotifier notifier, Outcome& outcome);

    std::shared_ptr<RenderAheadShared> shared_;
    std::shared_ptr<Outcome> outcome_; // written by the thread before it ends
    std::thread thread_;
};

} // namespace pcm_core::render_ahead
