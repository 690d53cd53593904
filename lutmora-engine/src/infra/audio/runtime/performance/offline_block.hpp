// One offline block: preview the cursor, hand the events to the engine,
// commit what the engine rendered. The engine call is a parameter so that a
// test can stand in for an engine that stops early.
#pragma once

#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>

#include "infra/audio/runtime/performance/performance_refusal.hpp"

#include <synth_core/synth/common/render_fault.hpp>

#include <algorithm>
#include <limits>

namespace lutmora_engine::performance::detail {

struct OfflineBlock {
    // build_offline_engine with insert chains on `buses` installed into the
    // engine (refused with the effect graph's sentence). No export offers
    // them; the checks and benchmarks that listen to a chain build here.
    [[nodiscard]] static std::expected<PerformanceRenderer, std::string>
    build(const PreparedPerformance& performance, std::size_t track_workers,
          const fx_core::EffectBuses& buses);

    // `process(engine, left, right, events, work)` renders the block and
    // gives the engine's `BlockOutcome` or its `CommandOffsetError`.
    template <typename Process>
    [[nodiscard]] static std::expected<void, std::string>
    render(PerformanceRenderer& renderer, const PreparedPerformance& performance,
           std::span<float> left, std::span<float> right, Process&& process) {
        const std::size_t frames = std::min(left.size(), right.size());
        if (frames > std::numeric_limits<std::uint32_t>::max()) {
            return refuse(PerformanceRefusal::BlockTooLarge);
        }
        const EngineTimeline& timeline = performance.frame_timeline;
        const auto preview = renderer.cursor_.preview_block(timeline, frames, renderer.preview_);
        if (!preview) {
            return std::unexpected(std::string(preview.error().message()));
        }
        const std::size_t commands = preview->commands;
        for (std::size_t i = 0; i < commands; ++i) {
            renderer.events_[i] =
                synth_core::TimedEvent{renderer.preview_[i].payload, renderer.preview_[i].offset};
        }
        const std::span<const synth_core::TimedEvent> events(renderer.events_.data(), commands);
        const auto outcome = process(renderer.engine_, left.first(frames), right.first(frames),
                                     events, renderer.work_);
        if (!outcome) {
            return std::unexpected(synth_core::message(outcome.error()));
        }
        const auto committed = renderer.cursor_.commit_prefix(
            timeline, *preview, outcome->completed_host_frames, outcome->committed);
        if (!committed) {
            return std::unexpected(std::string(committed.error().message()));
        }
        if (outcome->kind != synth_core::BlockOutcome::Kind::Completed) {
            return refuse(PerformanceRefusal::RenderingRefused,
                          outcome->fault ? synth_core::message(*outcome->fault) : std::string());
        }
        if (outcome->completed_host_frames < frames) {
            return refuse(PerformanceRefusal::EndedEarly);
        }
        return {};
    }
};

} // namespace lutmora_engine::performance::detail
