// The shell the pooled synthesizer models share: their voices through two
// scratch planes (PooledInstrument) into the output, times one smoothed
// output gain.
//
// The gain glides to its target with the 15 ms one-pole smoother, stepped
// once per frame while a voice sounds; with no voice sounding a render adds
// nothing and moves the gain in closed form as if the frames had passed. A
// render of 0 frames changes nothing, not even the gain.
#pragma once

#include <synth_core/synth/instruments/pooled_instrument.hpp>
#include <synth_core/synth/smoothing/frame_smoother.hpp>

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace synth_core {

template <PoolVoice V>
class GainedInstrument : public PooledInstrument<V> {
public:
    [[nodiscard]] const smoothing::FrameSmoother& gain() const noexcept { return gain_; }

    void render(std::span<float> left, std::span<float> right) noexcept final {
        if (std::min(left.size(), right.size()) == 0) {
            return;
        }
        this->render_voices(
            left, right, [this](std::size_t frames) { gain_.advance(frames); },
            [this](float plane_left, float plane_right, float& out_left, float& out_right) {
                const float gain = gain_.step();
                out_left += plane_left * gain;
                out_right += plane_right * gain;
            });
    }

protected:
    // The voices, and the gain at rest on `level` with the 15 ms coefficient
    // of `sample_rate`.
    GainedInstrument(std::vector<V> voices, float sample_rate, float level) noexcept
        : PooledInstrument<V>(std::move(voices)) {
        gain_.coefficient = smoothing::frame_smoothing_coefficient(sample_rate);
        gain_.settle(level);
    }

    smoothing::FrameSmoother gain_;
};

} // namespace synth_core
