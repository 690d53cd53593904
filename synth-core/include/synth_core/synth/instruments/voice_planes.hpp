// The rendering every pooled instrument shares: its voices add into two
// scratch planes in chunks no longer than the planes, so that nothing grows,
// and the instrument mixes each frame of the planes into the output; with
// no voice sounding nothing is added and the instrument only moves its
// smoothers as if the frames had passed.
#pragma once

#include <synth_core/synth/smoothing/frame_smoother.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace synth_core {

class VoicePlanes {
public:
    // The most frames the voices render at once.
    static constexpr std::size_t chunk_frames = 256;

    // Adds min(left, right) frames of `pool`'s voices into the output. With
    // no voice sounding, `idle(frames)` runs instead. Otherwise each chunk
    // zeroes the planes, lets the pool render its voices into them, and
    // calls `mix(plane_left, plane_right, out_left, out_right)` per frame.
    template <PoolVoice V, class Idle, class Mix>
    void render(VoicePool<V>& pool, std::span<float> left, std::span<float> right, Idle&& idle,
                Mix&& mix) noexcept {
        const std::size_t frames = std::min(left.size(), right.size());
        if (pool.active_voice_count() == 0) {
            idle(frames);
            return;
        }
        for (std::size_t start = 0; start < frames;) {
            const std::size_t m = std::min(chunk_frames, frames - start);
            const std::span<float> chunk_left = std::span(left_).first(m);
            const std::span<float> chunk_right = std::span(right_).first(m);
            std::fill(chunk_left.begin(), chunk_left.end(), 0.0f);
            std::fill(chunk_right.begin(), chunk_right.end(), 0.0f);
            pool.render(chunk_left, chunk_right);
            for (std::size_t k = 0; k < m; ++k) {
                mix(chunk_left[k], chunk_right[k], left[start + k], right[start + k]);
            }
            start += m;
        }
    }

    // render with one output gain stepped once per frame (moved in closed
    // form while idle). A render of 0 frames changes nothing, not even the
    // gain.
    template <PoolVoice V>
    void render_gained(VoicePool<V>& pool, smoothing::FrameSmoother& gain, std::span<float> left,
                       std::span<float> right) noexcept {
        if (std::min(left.size(), right.size()) == 0) {
            return;
        }
        render(
            pool, left, right, [&gain](std::size_t frames) { gain.advance(frames); },
            [&gain](float plane_left, float plane_right, float& out_left, float& out_right) {
                const float g = gain.step();
                out_left += plane_left * g;
                out_right += plane_right * g;
            });
    }

private:
    std::array<float, chunk_frames> left_{};
    std::array<float, chunk_frames> right_{};
};

} // namespace synth_core
