// Rendering one source of a track (its current instrument or an old tail)
// through its gain and latency delay into a segment of the output planes.
#pragma once

#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/engine/replacement/old_tail_slot.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/latency/alignment_delay.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <span>

namespace synth_core {

// The engine's two scratch planes: every source renders there before it is
// mixed, so a segment is never longer than they are.
struct ScratchPlanes {
    std::span<float> left;
    std::span<float> right;
};

// One source with the gain and the delay that belong to it.
struct SourceLane {
    InstrumentModel& source;
    latency::AlignmentDelay& delay;
    fx_core::smoothing::ParameterSmoother& gain;
};

struct TrackSourceRender {
    TrackSourceRender() = delete;

    // Adds the source's next out.size() frames into `out_left`/`out_right`
    // (equal lengths, at most the scratch length). A silent source with no
    // pending delay only advances its gain; a silent source whose delay
    // still holds samples feeds the delay zeros and adds its tail.
    static void render(const SourceLane& lane, const ScratchPlanes& scratch,
                       std::span<float> out_left, std::span<float> out_right) noexcept;

    // render, except that a source with a staged view mixes the frames its
    // view committed (their count must equal the segment's: the program
    // faults "staged source prefix length" and "staged stereo prefix
    // length").
    static void render_staged(const SourceLane& lane, const ScratchPlanes& scratch,
                              std::span<float> out_left, std::span<float> out_right) noexcept;

    // The gain and delay stage: per frame one gain step (binary64, used as
    // binary32), the delay when there is one, and the sum into the outputs.
    // A silent source advances its gain in one step and pushes zeros while
    // its delay still holds samples; with no pending delay that is all.
    static void mix(bool silent, std::span<const float> left, std::span<const float> right,
                    const SourceLane& lane, std::span<float> out_left,
                    std::span<float> out_right) noexcept;

    // Renders every occupied old-tail slot of `track` in slot order (staged
    // or plain), then marks empty each slot whose tail has ended.
    static void render_old_tails(EngineTrack& track, bool staged, const ScratchPlanes& scratch,
                                 std::span<float> out_left, std::span<float> out_right) noexcept;
};

} // namespace synth_core
