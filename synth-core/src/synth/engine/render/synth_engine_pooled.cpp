// The offline pool's path: a stretch between events whose sounding tracks
// each render every segment on a thread of their own, summed in track order
// afterwards, so the samples are those of the one-thread loop.
#include <synth_core/synth/engine/synth_engine.hpp>

#include "synth/engine/render/source.hpp"
#include "synth/engine/render/track_pool.hpp"
#include "synth/generation/string_lanes.hpp"

#include <algorithm>

namespace synth_core {

SynthEngine::SoundingTracks SynthEngine::sounding_tracks() const noexcept {
    SoundingTracks out;
    for (const EngineTrack& track : tracks_) {
        for (const OldTailSlot& slot : track.old_tails) {
            out.tails = out.tails || slot.tail() != nullptr;
        }
        if (!track.source->is_silent()) {
            ++out.sounding;
            out.strings += generation::StringLanes::string_of(*track.source) != nullptr ? 1 : 0;
        }
    }
    return out;
}

bool SynthEngine::pool_renders() const noexcept {
    if (track_pool_ == nullptr || playback_.playing) {
        return false;
    }
    // An old tail adds into the output between its track and the next one;
    // planes of whole tracks would group those additions differently.
    const SoundingTracks tracks = sounding_tracks();
    // Fretboard strings that fit the lanes of one loop render faster there
    // than one a thread: the lanes already run them side by side (and the
    // strings' pipeline spreads their stages over the pool).
    if (tracks.tails ||
        (tracks.sounding == tracks.strings && tracks.strings <= generation::StringLanes::lanes)) {
        return false;
    }
    return tracks.sounding > 1;
}

void SynthEngine::render_run_pooled(std::span<float> left, std::span<float> right) noexcept {
    // The same segments as the loop in run_segments cuts without playback:
    // segment_frames each, the last one shorter. Every track renders all of
    // them on its own, its transport stepped as advance_clock steps the
    // engine's; the engine then sums, masters and advances segment by
    // segment as that loop does.
    const std::size_t frames = left.size();
    const auto each_segment = [frames](auto&& visit) {
        for (std::size_t at = 0; at < frames; at += segment_frames) {
            visit(at, std::min(segment_frames, frames - at));
        }
    };
    track_pool_->run(frames, [&](std::size_t i, std::span<float> track_left,
                                 std::span<float> track_right, std::span<float> scratch_left,
                                 std::span<float> scratch_right) {
        EngineTrack& track = tracks_[i];
        // The track's scratch holds the sources' planes,
        // then the chain's: no other thread shares them.
        const EngineTrack::ChainSegment segment{
            EngineTrack::SourceRender::Plain,
            {},
            {},
            scratch_left.first(segment_frames),
            scratch_right.first(segment_frames),
            scratch_left.subspan(segment_frames, segment_frames),
            scratch_right.subspan(segment_frames, segment_frames)};
        TransportClock clock = clock_;
        each_segment([&](std::size_t at, std::size_t n) {
            track.source->set_transport(clock);
            track.render_through_chain(i, chain(), segment, track_left.subspan(at, n),
                                       track_right.subspan(at, n), clock.tempo_bpm);
            advance_clock_of(clock, n);
        });
    });
    each_segment([&](std::size_t at, std::size_t n) {
        const std::span<float> segment_left = left.subspan(at, n);
        const std::span<float> segment_right = right.subspan(at, n);
        // The sum in track order, from zero, as the one-thread render adds.
        std::fill(segment_left.begin(), segment_left.end(), 0.0f);
        std::fill(segment_right.begin(), segment_right.end(), 0.0f);
        for (std::size_t i = 0; i < tracks_.size(); ++i) {
            const std::span<const float> track_left = track_pool_->left(i, at, n);
            const std::span<const float> track_right = track_pool_->right(i, at, n);
            for (std::size_t k = 0; k < n; ++k) {
                segment_left[k] += track_left[k];
                segment_right[k] += track_right[k];
            }
        }
        apply_master(segment_left, segment_right);
        advance_clock(n);
        advance_playback(n);
    });
}

} // namespace synth_core
