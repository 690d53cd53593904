// One track's segment through its insert chain: the same source renders as
// the dry path, into the chain's scratch, then the track's effect runtime
// and its alignment delay, then into the outputs.
#include <synth_core/synth/engine/effects/insert_chain.hpp>
#include <synth_core/synth/engine/engine_track.hpp>

#include "synth/engine/render/source.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>

namespace synth_core {
namespace chain_render_detail {

// The current instrument as the segment asks, then the old tails.
void render_sources(EngineTrack& track, const EngineTrack::ChainSegment& segment,
                    std::span<float> out_left, std::span<float> out_right) noexcept {
    // These planes are separate from `out_left` and `out_right`, which are the chain's planes or
    // the final outputs depending on the caller's path.
    const ScratchPlanes scratch{segment.source_left, segment.source_right};
    const SourceLane lane{*track.source, track.alignment, track.gain};
    switch (segment.source) {
    case EngineTrack::SourceRender::Plain:
        TrackSourceRender::render(lane, scratch, out_left, out_right);
        break;
    case EngineTrack::SourceRender::Staged:
        TrackSourceRender::render_staged(lane, scratch, out_left, out_right);
        break;
    // The instrument's audio is already in the segment here, so it is only mixed in and not
    // rendered a second time.
    case EngineTrack::SourceRender::Rendered:
        TrackSourceRender::mix(false, segment.rendered_left, segment.rendered_right, lane, out_left,
                               out_right);
        break;
    }
    // The old tails follow in all three cases; only Staged asks for their staged form.
    TrackSourceRender::render_old_tails(track, segment.source == EngineTrack::SourceRender::Staged,
                                        scratch, out_left, out_right);
}

} // namespace chain_render_detail

// Adds one segment of the track to the outputs, in the order sources, effects, alignment delay,
// mix. The output planes must have the same length, as the left one sets the frame count.
void EngineTrack::render_through_chain(std::size_t index, InsertChain* chain,
                                       const ChainSegment& segment, std::span<float> out_left,
                                       std::span<float> out_right, double tempo) noexcept {
    using chain_render_detail::render_sources;
    const std::size_t frames = out_left.size();
    latency::AlignmentDelay* delay = nullptr;
    // A track past the end of the alignment list, or one whose plan has no delay, keeps `delay`
    // null and can take the direct path below.
    if (chain != nullptr && index < chain->alignment.size() &&
        chain->alignment[index].kind() != latency::DelayKind::None) {
        delay = &chain->alignment[index];
    }
    // With neither effects nor a delay the sources go straight to the outputs, so no chain planes
    // are needed.
    if (insert_chain == nullptr && delay == nullptr) {
        render_sources(*this, segment, out_left, out_right);
        return;
    }
    std::span<float> left = segment.chain_left;
    std::span<float> right = segment.chain_right;
    // Planes supplied with the segment come first. The fallback is the chain's single scratch
    // pair, which all tracks share, so tracks that use it must render one after another.
    if (left.empty()) {
        LUTMORA_INVARIANT(chain != nullptr && chain->scratch_left.size() >= frames &&
                              chain->scratch_right.size() >= frames,
                          "track effect construction reserves stereo scratch");
        left = chain->scratch_left;
        right = chain->scratch_right;
    }
    left = left.first(frames);
    right = right.first(frames);
    // The planes may still hold an earlier segment or another track, which must not leak into this
    // one.
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    render_sources(*this, segment, left, right);
    if (insert_chain != nullptr) {
        run_graph(*insert_chain, tempo, left, right);
    }
    // The delay comes after the effects because it makes up for the latency they add to this track
    // relative to the slowest.
    if (delay != nullptr) {
        for (std::size_t i = 0; i < frames; ++i) {
            const latency::StereoFrame out = delay->process(left[i], right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
    }
    // Added, not assigned, so that what other tracks have already put into the outputs is kept.
    for (std::size_t i = 0; i < frames; ++i) {
        out_left[i] += left[i];
        out_right[i] += right[i];
    }
}

} // namespace synth_core
