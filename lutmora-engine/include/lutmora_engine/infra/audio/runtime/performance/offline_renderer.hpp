// Rendering a prepared performance offline, block by block, into two float
// planes: a synthesis engine built from the performance's description and a
// frame cursor over its timeline. Exports and the headless checks render
// this way; how the blocks are cut never changes the samples.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include <rhythm_core/timeline/frame/cursor/events.hpp>

#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace lutmora_engine {

class PerformanceRenderer;

namespace performance {

// The cursor limits of an offline render.
inline constexpr std::uint64_t offline_block_events = 256;
inline constexpr std::uint32_t offline_block_frames = 16'384;
inline constexpr std::uint32_t offline_block_loop_transitions = 64;

namespace detail {
struct OfflineBlock;
} // namespace detail

// A fresh renderer at the start of `performance`: the engine of its
// description at its rate, rendering its tracks on `track_workers` threads
// (0: every processor this process may run on; the samples are the same for
// any count), and a cursor over its timeline with at most 256 events, 16384
// frames and 64 loop transitions a block. Refused with the engine's
// construction sentence or the cursor's.
[[nodiscard]] std::expected<PerformanceRenderer, std::string>
build_offline_engine(const PreparedPerformance& performance, std::size_t track_workers);

// build_offline_engine on the calling thread alone, whose blocks allocate
// nothing (the thread pool may take memory of its own now and then).
[[nodiscard]] std::expected<PerformanceRenderer, std::string>
build_offline_engine(const PreparedPerformance& performance);

// Renders the next block of `performance`, as many frames as the shorter
// plane holds, into the start of both planes. Refused with "Performance
// block is too large" (beyond 32 bits), the cursor's sentence (more than
// 16384 frames, more than 256 events), the engine's offset sentence,
// "Performance rendering refused: " and the engine's fault, or "Performance
// render ended before the requested audio prefix"; whatever the engine did
// render is committed first, so the next block continues after it.
// Allocates nothing.
[[nodiscard]] std::expected<void, std::string> render_stereo(PerformanceRenderer& renderer,
                                                             const PreparedPerformance& performance,
                                                             std::span<float> left,
                                                             std::span<float> right);

} // namespace performance

class PerformanceRenderer {
public:
    using PreviewRecord = rhythm_core::EmittedCommand<synth_core::EventPayload>;

    PerformanceRenderer(PerformanceRenderer&&) noexcept = default;
    PerformanceRenderer& operator=(PerformanceRenderer&&) noexcept = default;
    PerformanceRenderer(const PerformanceRenderer&) = delete;
    PerformanceRenderer& operator=(const PerformanceRenderer&) = delete;
    ~PerformanceRenderer() = default;

    // `performance::render_stereo`, with `sink` shown every command the
    // engine applies, each with the performance frame its block starts at.
    [[nodiscard]] std::expected<void, std::string>
    render_observed(const PreparedPerformance& performance, std::span<float> left,
                    std::span<float> right, synth_core::BlockObservationSink& sink);

    // The cursor's transport controls: after `stop` the next block plays the
    // prepared stop and ends; after `finish` a loop ends with the pass in
    // progress (a finite performance plays on). Either does nothing when it
    // no longer can change anything, and is refused with the cursor's
    // sentence when its revision cannot advance.
    [[nodiscard]] std::expected<void, std::string> stop();
    [[nodiscard]] std::expected<void, std::string> finish();

    [[nodiscard]] const synth_core::SynthEngine& engine() const noexcept { return engine_; }
    [[nodiscard]] const EngineCursor& cursor() const noexcept { return cursor_; }

private:
    friend std::expected<PerformanceRenderer, std::string>
    performance::build_offline_engine(const PreparedPerformance& performance,
                                      std::size_t track_workers);
    friend struct performance::detail::OfflineBlock;

    PerformanceRenderer(synth_core::SynthEngine engine, EngineCursor cursor);

    std::vector<PreviewRecord> preview_;         // what the cursor previews
    std::vector<synth_core::TimedEvent> events_; // what the engine is handed
    synth_core::SynthEngine engine_;
    EngineCursor cursor_;
    synth_core::StagedWorkTally work_{};
};

} // namespace lutmora_engine
