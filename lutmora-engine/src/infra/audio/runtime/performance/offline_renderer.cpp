// The offline renderer: its construction and its two block entries.
#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>

#include "infra/audio/runtime/performance/offline_block.hpp"

#include <utility>

namespace lutmora_engine {

// Builds the offline renderer and renders its blocks. Construction makes the engine, installs the
// effect chains, then makes the cursor, and the first failure ends it with a sentence.
// render_stereo and render_observed both go through OfflineBlock::render, which previews the
// cursor, calls the engine and commits what was rendered; they differ only in the engine call they
// pass. The renderer's engine, cursor and event buffers are shared by successive blocks, so blocks
// must be rendered in playing order.
PerformanceRenderer::PerformanceRenderer(synth_core::SynthEngine engine, EngineCursor cursor)
    : preview_(performance::offline_block_events), events_(performance::offline_block_events),
      engine_(std::move(engine)), cursor_(std::move(cursor)) {}

std::expected<void, std::string>
PerformanceRenderer::render_observed(const PreparedPerformance& performance, std::span<float> left,
                                     std::span<float> right,
                                     synth_core::BlockObservationSink& sink) {
    // The position is read before the render, because the render commits the cursor forward. The
    // observer therefore gets the position at which this block starts.
    const synth_core::BlockObserver observer{sink, cursor_.walk().absolute_position};
    return performance::detail::OfflineBlock::render(
        *this, performance, left, right,
        [&](synth_core::SynthEngine& engine, std::span<float> l, std::span<float> r,
            std::span<const synth_core::TimedEvent> events, synth_core::StagedWorkTally& work) {
            return engine.process_block_checked_observed(l, r, events, observer, work);
        });
}

std::expected<void, std::string> PerformanceRenderer::stop() {
    // Only the cursor is told to stop; the engine is not called and no audio is rendered here.
    if (auto stopped = cursor_.stop(); !stopped) {
        return std::unexpected(std::string(stopped.error().message()));
    }
    return {};
}

std::expected<void, std::string> PerformanceRenderer::finish() {
    if (auto finished = cursor_.finish(); !finished) {
        return std::unexpected(std::string(finished.error().message()));
    }
    return {};
}

namespace performance {

std::expected<PerformanceRenderer, std::string>
build_offline_engine(const PreparedPerformance& performance, std::size_t track_workers) {
    // Default buses take the same path as a build with chains, so both kinds of renderer are set
    // up in the same order.
    return detail::OfflineBlock::build(performance, track_workers, fx_core::EffectBuses{});
}

std::expected<PerformanceRenderer, std::string>
detail::OfflineBlock::build(const PreparedPerformance& performance, std::size_t track_workers,
                            const fx_core::EffectBuses& buses) {
    auto engine = synth_core::SynthEngine::create(performance.engine_description,
                                                  static_cast<float>(performance.sample_rate));
    if (!engine) {
        return std::unexpected(synth_core::message(engine.error()));
    }
    // The installer's error is wrapped as an EffectGraph SynthError so that the engine's own
    // message function can word it.
    if (auto installed = engine->install_insert_chains(buses); !installed) {
        return std::unexpected(synth_core::message(
            synth_core::SynthError{synth_core::SynthError::EffectGraph{installed.error()}}));
    }
    engine->set_track_workers(track_workers);
    // The cursor's event limit is the same constant that sizes the preview and event buffers in
    // the constructor. OfflineBlock::render fills events_ by index up to the previewed command
    // count without a check of its own, so raising this limit alone could write past the end.
    auto cursor =
        EngineCursor::create(performance.frame_timeline,
                             rhythm_core::CursorLimits{offline_block_events, offline_block_frames,
                                                       offline_block_loop_transitions});
    if (!cursor) {
        return std::unexpected(std::string(cursor.error().message()));
    }
    return PerformanceRenderer(std::move(*engine), std::move(*cursor));
}

std::expected<PerformanceRenderer, std::string>
build_offline_engine(const PreparedPerformance& performance) {
    // Without a stated count, the engine gets one track worker.
    return build_offline_engine(performance, 1);
}

std::expected<void, std::string> render_stereo(PerformanceRenderer& renderer,
                                               const PreparedPerformance& performance,
                                               std::span<float> left, std::span<float> right) {
    return detail::OfflineBlock::render(
        renderer, performance, left, right,
        [](synth_core::SynthEngine& engine, std::span<float> l, std::span<float> r,
           std::span<const synth_core::TimedEvent> events, synth_core::StagedWorkTally& work) {
            return engine.process_block_checked(l, r, events, work);
        });
}

} // namespace performance
} // namespace lutmora_engine
