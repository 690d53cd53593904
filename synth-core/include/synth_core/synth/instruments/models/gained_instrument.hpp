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
#include <cmath>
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
        this->planes_.render_gained(this->pool_, gain_, left, right);
    }

protected:
    // The voices, and the gain at rest on `level` with the 15 ms coefficient
    // of `sample_rate`.
    GainedInstrument(std::vector<V> voices, float sample_rate, float level) noexcept
        : PooledInstrument<V>(std::move(voices)) {
        gain_.coefficient = smoothing::frame_smoothing_coefficient(sample_rate);
        gain_.settle(level);
    }

    // Sanitized parameters reach every voice (`apply`); the gain glides to
    // their level, unless the level given (`given_level`, before the
    // sanitizer) was not finite, which keeps the gain's target.
    template <class Params>
    void apply_to_voices(const Params& clean, float given_level) noexcept {
        if (std::isfinite(given_level)) {
            gain_.target = clean.level;
        }
        for (V& voice : this->pool_.voices()) {
            voice.apply(clean);
        }
    }

    smoothing::FrameSmoother gain_;
};

} // namespace synth_core
