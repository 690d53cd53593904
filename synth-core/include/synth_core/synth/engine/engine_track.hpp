// One track of a synthesis engine: its instrument with gain, latency delay
// and playback sequencer, and the old-tail slots of replaced instruments.
#pragma once

#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/latency/alignment_delay.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>
#include <synth_core/synth/playback/sequencer.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace fx_core {
class EffectGraphRuntime;
} // namespace fx_core

namespace synth_core {

class InsertChain;
class InstrumentModel;
class OldTailSlot;
using InstrumentBox = std::unique_ptr<InstrumentModel>;

// A track as the engine keeps it. Built complete by engine construction;
// the engine's commands, render loop and replacement change its fields.
// Its instrument, old-tail slots and effect runtime are only declared here:
// whatever builds, moves or destroys a track sees them complete (the
// engine's header does).
struct EngineTrack {
    std::optional<WorkVector> work_model; // graph work of one voice of `source`
    PlaybackSequencer sequencer;
    latency::AlignmentDelay alignment; // pads `latency` up to the engine's target
    float latency = 0.0f;              // the instrument's own latency, frames
    InstrumentBox source;
    std::vector<OldTailSlot> old_tails; // empty until replacement is enabled
    float gain_target = 1.0f;           // the sanitized gain of the description
    fx_core::smoothing::ParameterSmoother gain;
    std::uint64_t generation = 0;
    std::optional<ExpressionValues> global_expression;
    bool muted = false;
    std::uint8_t sustain = 0; // the sustain byte last applied
    // The runtime of the track's effect bus, installed with the engine's
    // insert chains; none without a bus.
    std::unique_ptr<fx_core::EffectGraphRuntime> insert_chain;

    // How a segment's current instrument reaches the chain: rendered as it
    // stands, through its staged view's committed frames, or already
    // rendered (the fretboard strings' lanes) and only mixed.
    enum class SourceRender : std::uint8_t { Plain, Staged, Rendered };
    struct ChainSegment {
        SourceRender source = SourceRender::Plain;
        // Rendered only: the current instrument's frames of the segment.
        std::span<const float> rendered_left;
        std::span<const float> rendered_right;
        // The planes every source renders into before it is mixed.
        std::span<float> source_left;
        std::span<float> source_right;
        // The planes the chain runs over; empty: the chain's own scratch.
        // A track rendering on a thread of its own brings planes of its own.
        std::span<float> chain_left;
        std::span<float> chain_right;
    };

    // Renders this track (index `index`) for one segment and adds it into
    // the outputs: its current instrument and its old tails (staged on the
    // staged path) into the chain's scratch, through its effect runtime
    // (given `tempo` when that is finite and positive) and through the
    // chain's alignment delay for `index`, then into the outputs. Without a
    // runtime of its own and with no alignment to pass, it renders straight
    // into the outputs. A track runtime without the engine's chain (or its
    // scratch) is the program fault "track effect construction reserves
    // stereo scratch".
    void render_through_chain(std::size_t index, InsertChain* chain, const ChainSegment& segment,
                              std::span<float> out_left, std::span<float> out_right,
                              double tempo) noexcept;

    // The active voices of the occupied old-tail slots.
    [[nodiscard]] std::uint64_t old_tail_voice_count() const noexcept;

    // The work of the occupied old-tail slots (work model × active voices,
    // saturating); absent when an occupied slot has no work model.
    [[nodiscard]] std::optional<WorkVector> old_tail_work() const noexcept;

    // True when the instrument is not silent, its delay holds a non-zero
    // frame, an occupied old tail has not ended, or its effect runtime
    // still holds signal.
    [[nodiscard]] bool is_sounding() const noexcept;
};

// The voices sounding on every track's instrument and old tails
// (saturating).
[[nodiscard]] std::uint64_t voice_total(std::span<const EngineTrack> tracks) noexcept;

} // namespace synth_core
