// Per-source rendering and mixing of the block render loop.
#include "synth/engine/render/source.hpp"

#include "synth/generation/lanes.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core {
namespace {

bool has_delay(const latency::AlignmentDelay& delay) noexcept {
    return delay.kind() != latency::DelayKind::None;
}

} // namespace

// Both outputs are added to, not overwritten, so several sources can share them. Whatever path is
// taken, the gain moves on by the length of `out_left`, so the smoother stays in step with time.
void TrackSourceRender::mix(bool silent, std::span<const float> left, std::span<const float> right,
                            const SourceLane& lane, std::span<float> out_left,
                            std::span<float> out_right) noexcept {
    const std::size_t frames = out_left.size();
    if (silent) {
        // The gain keeps moving through silence, so a ramp under way doesn't stall until the
        // source sounds again.
        lane.gain.advance(frames);
        if (!has_delay(lane.delay) || lane.delay.is_at_rest()) {
            return; // nothing the delay holds can reach the output
        }
        // No gain is applied here: what the delay holds was already scaled when it went in.
        for (std::size_t i = 0; i < frames; ++i) {
            const latency::StereoFrame delayed = lane.delay.process(0.0f, 0.0f);
            out_left[i] += delayed.left;
            out_right[i] += delayed.right;
        }
        return;
    }
    const bool delayed = has_delay(lane.delay);
    // A lane with a delay is kept out of this path even at a steady gain, because the delay takes
    // its input one frame at a time.
    if (!delayed && lane.gain.at_rest()) {
        // Every step would give the same gain: the same products and sums
        // without stepping the smoother, eight frames at a time.
        const auto g = static_cast<float>(lane.gain.current());
        std::size_t i = 0;
        // With eight lanes and 20 frames, this loop takes frames 0 to 15 and stops at i = 16,
        // since 16 + 8 > 20; the loop below does the last four.
        for (; i + generation::lane_count <= frames; i += generation::lane_count) {
            using generation::Lanes;
            (Lanes::load(&out_left[i]) + Lanes::load(&left[i]) * g).store(&out_left[i]);
            (Lanes::load(&out_right[i]) + g * Lanes::load(&right[i])).store(&out_right[i]);
        }
        for (; i < frames; ++i) {
            out_left[i] += left[i] * g;
            out_right[i] += g * right[i];
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const auto g = static_cast<float>(lane.gain.advance_one());
        float l = left[i] * g;
        float r = g * right[i];
        // The gain comes before the delay, so a delayed sample carries the gain of the frame it
        // entered on.
        if (delayed) {
            const latency::StereoFrame frame = lane.delay.process(l, r);
            l = frame.left;
            r = frame.right;
        }
        out_left[i] += l;
        out_right[i] += r;
    }
}

void TrackSourceRender::render(const SourceLane& lane, const ScratchPlanes& scratch,
                               std::span<float> out_left, std::span<float> out_right) noexcept {
    const std::size_t frames = out_left.size();
    LUTMORA_INVARIANT(frames <= scratch.left.size() && frames <= scratch.right.size(),
                      "a segment fits the engine's scratch planes");
    // Read once, before the source renders, so one that falls silent during this segment still has
    // its last frames mixed.
    const bool silent = lane.source.is_silent();
    const std::span<float> left = scratch.left.first(frames);
    const std::span<float> right = scratch.right.first(frames);
    // A silent source's frames are never read: mix pushes zeros instead.
    if (!silent) {
        // The planes still hold the previous source's samples, as sources take turns in them.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        lane.source.render(left, right);
    }
    mix(silent, left, right, lane, out_left, out_right);
}

void TrackSourceRender::render_staged(const SourceLane& lane, const ScratchPlanes& scratch,
                                      std::span<float> out_left,
                                      std::span<float> out_right) noexcept {
    const StagedView* view = lane.source.staged_view();
    if (view == nullptr) {
        render(lane, scratch, out_left, out_right);
        return;
    }
    const StagedPrefix prefix = view->prefix();
    // `mix` indexes the prefix by the output's length, so a shorter prefix would be read past its
    // end.
    LUTMORA_INVARIANT(prefix.left.size() == out_left.size(), "staged source prefix length");
    LUTMORA_INVARIANT(prefix.right.size() == out_left.size(), "staged stereo prefix length");
    mix(prefix.silent, prefix.left, prefix.right, lane, out_left, out_right);
}

void TrackSourceRender::render_old_tails(EngineTrack& track, bool staged,
                                         const ScratchPlanes& scratch, std::span<float> out_left,
                                         std::span<float> out_right) noexcept {
    for (OldTailSlot& slot : track.old_tails) {
        OldTail* tail = slot.tail();
        if (tail == nullptr) {
            continue;
        }
        // The lane refers into the tail itself, so the slot may be vacated only after the mix.
        const SourceLane lane{*tail->source, tail->alignment, tail->gain};
        if (staged) {
            render_staged(lane, scratch, out_left, out_right);
        } else {
            render(lane, scratch, out_left, out_right);
        }
        // Checked after rendering, so the segment in which a tail ends is still heard; later calls
        // skip the empty slot.
        if (tail->has_ended()) {
            slot.vacate();
        }
    }
}

} // namespace synth_core
