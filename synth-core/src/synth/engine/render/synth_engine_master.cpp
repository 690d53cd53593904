// After the tracks of a segment: the master gain with the final soft clip,
// then the transport clock, the playback position and the telemetry.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/engine/render/soft_clip.hpp>

#include "synth/generation/lanes.hpp"

#include <base_core/saturating.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {

void SynthEngine::apply_master(std::span<float> left, std::span<float> right) noexcept {
    if (insert_chain_ && insert_chain_->master) {
        run_graph(*insert_chain_->master, clock_.tempo_bpm, left, right);
    }
    std::size_t i = 0;
    if (master_gain_.at_rest()) {
        // Every step would give the same gain. The soft clip passes a sample
        // within ±0.5 unchanged, so eight frames whose products all lie
        // there are the products; the rest go through the clip.
        using generation::Lanes;
        const auto g = static_cast<float>(master_gain_.current());
        for (; i + generation::lane_count <= left.size(); i += generation::lane_count) {
            const Lanes l = g * Lanes::load(&left[i]);
            const Lanes r = g * Lanes::load(&right[i]);
            if (generation::all_within(l, -0.5f, 0.5f) && generation::all_within(r, -0.5f, 0.5f)) {
                l.store(&left[i]);
                r.store(&right[i]);
                continue;
            }
            for (std::size_t k = i; k < i + generation::lane_count; ++k) {
                left[k] = soft_clip(g * left[k]);
                right[k] = soft_clip(g * right[k]);
            }
        }
    }
    for (; i < left.size(); ++i) {
        const auto g = static_cast<float>(master_gain_.advance_one());
        left[i] = soft_clip(g * left[i]);
        right[i] = soft_clip(g * right[i]);
    }
}

void SynthEngine::advance_clock_of(TransportClock& clock, std::uint64_t frames) noexcept {
    if (!clock.running) {
        return;
    }
    WideFrameCount sum = 0;
    if (__builtin_add_overflow(clock.frames_since_anchor, WideFrameCount{frames}, &sum)) {
        // A count past 128 bits is folded into the anchor first.
        clock.anchor_beats = clock.position_beats();
        clock.frames_since_anchor = frames;
        return;
    }
    clock.frames_since_anchor = sum;
}

void SynthEngine::advance_clock(std::uint64_t frames) noexcept {
    advance_clock_of(clock_, frames);
}

void SynthEngine::advance_playback(std::uint64_t frames) noexcept {
    if (!playback_.playing) {
        return;
    }
    const std::uint64_t old = playback_.position;
    playback_.position = base_core::saturating_add(old, frames);
    if (!(playback_.loop_enabled && old < playback_.loop_end &&
          playback_.loop_end <= playback_.position)) {
        return;
    }
    playback_.position = playback_.loop_start;
    for (EngineTrack& track : tracks_) {
        track.sequencer.release_held(*track.source);
        track.sequencer.seek(playback_.loop_start);
    }
}

void SynthEngine::refresh_telemetry() noexcept {
    const std::uint64_t voices = active_voice_total();
    const auto voices32 = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(voices, std::numeric_limits<std::uint32_t>::max()));
    telemetry_->set_playback(playback_.position, playback_.playing, voices32, blocks_,
                             dropped_note_ons_);
    telemetry_->set_transport(clock_.position_beats(), clock_.tempo_bpm, clock_.running);
    publish_work_totals();
}

} // namespace synth_core
