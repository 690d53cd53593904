// The acceptance render and its applied trace.
#include "service/acceptance/performance/render.hpp"

#include <lutmora_engine/infra/audio/runtime/performance/offline_renderer.hpp>

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace lutmora_engine::acceptance {
namespace {

using synth_core::TrackNoteKind;

// Plays a prepared performance offline into interleaved stereo samples while an observer notes the
// commands the engine applies. After the bounds checks the loop works out a block length,
// announces the block's start to the trace, renders, checks for overflow and copies the planes
// out; a control is applied between two blocks. The trace adds an event's offset to the announced
// start, so the announcement must come before the render call. A command that is no known note
// action is recorded like the others and makes the whole render fail after the last block.
AppliedTraceEntry classify(const synth_core::TimedEvent& event, std::uint64_t block_start) {
    const std::uint64_t frame = block_start + event.offset;
    const auto command = event.payload.command();
    const auto* note =
        command ? std::get_if<synth_core::EngineCommand::NoteEvent>(&command->value) : nullptr;
    if (note == nullptr) {
        return {frame, no_string, Unexpected{}};
    }
    // Clamped rather than cut to eight bits: track 256 would wrap to 0 and pass for a real string,
    // while clamped it becomes 255, the same value as no_string.
    const auto string = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(note->track, std::numeric_limits<std::uint8_t>::max()));
    const synth_core::TrackNoteEvent& e = note->event;
    if (e.is(TrackNoteKind::NoteOn)) {
        return {frame, string, Attack{e.key, e.cents, e.velocity}};
    }
    if (e.is(TrackNoteKind::NoteOff)) {
        return {frame, string, Release{e.key}};
    }
    if (e.is(TrackNoteKind::SilenceAll)) {
        return {frame, string, Choke{}};
    }
    return {frame, string, Unexpected{}};
}

Outcome<void> apply_control(PerformanceRenderer& renderer, ControlAction action) {
    switch (action) {
    case ControlAction::Stop:
        return renderer.stop();
    case ControlAction::Finish:
        return renderer.finish();
    }
    return {};
}

bool all_finite(std::span<const float> samples) noexcept {
    return std::ranges::all_of(samples, [](float sample) { return std::isfinite(sample); });
}

bool any_unexpected(std::span<const AppliedTraceEntry> trace) noexcept {
    return std::ranges::any_of(trace, [](const AppliedTraceEntry& entry) {
        return std::holds_alternative<Unexpected>(entry.action);
    });
}

} // namespace

// Reserved up front because record_command is noexcept: an allocation that threw inside it would
// terminate the program.
AppliedTrace::AppliedTrace() {
    entries_.reserve(most_trace_entries);
}

void AppliedTrace::record_command(const synth_core::BlockObservation& observation) noexcept {
    const auto* event = std::get_if<synth_core::TimedEvent>(&observation.value);
    if (event == nullptr) {
        return;
    }
    if (entries_.size() >= most_trace_entries) {
        overflow_ = true;
        return;
    }
    entries_.push_back(classify(*event, block_start_));
}

std::uint64_t next_block_frames(std::uint64_t rendered, std::uint64_t frames,
                                std::uint32_t block_frames,
                                std::optional<std::uint64_t> control_frame) noexcept {
    // Needs `rendered` <= `frames`, or the unsigned subtraction wraps. With 900 of 1000 frames
    // rendered and blocks of 256 this gives 100; a control at 950 then shortens it to 50.
    std::uint64_t n = std::min<std::uint64_t>(block_frames, frames - rendered);
    // A control at `rendered` itself must not count here: the length would be 0 and the caller's
    // loop would never advance.
    if (control_frame && *control_frame > rendered) {
        n = std::min(n, *control_frame - rendered);
    }
    return n;
}

Outcome<TracedRender> render_with_trace(const PreparedPerformance& performance,
                                        std::uint64_t frames, std::uint32_t block_frames,
                                        std::optional<PerformanceControl> control) {
    const std::uint64_t longest = longest_render_seconds * performance.sample_rate;
    // The upper block bound also keeps the spans below inside the fixed left and right arrays. A
    // sample rate of 0 makes `longest` 0, so no frame count passes.
    if (frames < 1 || frames > longest || block_frames < 1 || block_frames > largest_render_block) {
        return fail(render_bounds_text);
    }
    if (control && control->at_frame >= frames) {
        return fail(control_outside_text);
    }
    auto renderer = performance::build_offline_engine(performance);
    if (!renderer) {
        return std::unexpected(std::move(renderer.error()));
    }

    TracedRender result;
    result.pcm.reserve(2 * frames);
    result.sample_rate = performance.sample_rate;
    AppliedTrace trace;
    std::array<float, largest_render_block> left{};
    std::array<float, largest_render_block> right{};
    bool applied = false;
    std::uint64_t rendered = 0;
    while (rendered < frames) {
        // Equality is enough because next_block_frames ends a block exactly at the control's
        // frame. With 600 frames, blocks of 256 and a control at 300 the lengths are 256, 44, then
        // 256 and 44 after the control.
        if (control && !applied && control->at_frame == rendered) {
            if (auto done = apply_control(*renderer, control->action); !done) {
                return std::unexpected(std::move(done.error()));
            }
            applied = true;
            if (control->apply_immediately) {
                trace.begin_block(rendered);
                // Empty spans, and `rendered` stays put, so what is applied here carries the same
                // block start as the audio block that follows.
                if (auto block = renderer->render_observed(performance, {}, {}, trace); !block) {
                    return std::unexpected(std::move(block.error()));
                }
                if (trace.overflowed()) {
                    return fail(trace_overflow_text);
                }
            }
        }
        // Dropped once the control is applied, so later blocks are cut only by the block size and
        // the end of the render.
        const std::optional<std::uint64_t> control_frame =
            control && !applied ? std::optional(control->at_frame) : std::nullopt;
        const auto n = static_cast<std::size_t>(
            next_block_frames(rendered, frames, block_frames, control_frame));
        const std::span<float> block_left(left.data(), n);
        const std::span<float> block_right(right.data(), n);
        trace.begin_block(rendered);
        if (auto block = renderer->render_observed(performance, block_left, block_right, trace);
            !block) {
            return std::unexpected(std::move(block.error()));
        }
        if (trace.overflowed()) {
            return fail(trace_overflow_text);
        }
        for (std::size_t i = 0; i < n; ++i) {
            result.pcm.push_back(block_left[i]);
            result.pcm.push_back(block_right[i]);
        }
        rendered += n;
    }
    if (!all_finite(result.pcm)) {
        return fail(nonfinite_render_text);
    }
    result.trace = trace.take_entries();
    if (any_unexpected(result.trace)) {
        return fail(unexpected_command_text);
    }
    result.silent_at_end = renderer->engine().is_silent();
    return result;
}

} // namespace lutmora_engine::acceptance
