// The plucked-string guitar: its pool of voices, tone changes and rendering.
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>

#include "synth/generation/rate_law.hpp"

#include <cmath>

namespace synth_core {

// Runs a pool of plucked-string voices and mixes them to stereo with smoothed level and pan. The
// voices add up a mono signal, and gain is applied once to their sum, not per voice. A parameter
// change reaches the voices at once but moves level and pan by setting targets, while construction
// and reset jump straight to the configured values.
GuitarSynth::GuitarSynth(std::uint64_t voices, const GuitarConfig& config,
                         float sample_rate) noexcept
    : PooledInstrument(make_voices(voices,
                                   [&](std::uint32_t index) {
                                       // The base class is built before the members, so this
                                       // lambda cleans up the arguments itself and does not read
                                       // config_ or sample_rate_.
                                       return GuitarSynthVoice(
                                           index, config.sanitized(),
                                           generation::sanitized_sample_rate(sample_rate));
                                   })),
      sample_rate_(generation::sanitized_sample_rate(sample_rate)), config_(config.sanitized()) {
    const float coefficient = smoothing::frame_smoothing_coefficient(sample_rate_);
    for (smoothing::FrameSmoother* smoother : {&level_, &left_gain_, &right_gain_}) {
        smoother->coefficient = coefficient;
    }
    settle_smoothers();
}

void GuitarSynth::settle_smoothers() noexcept {
    level_.settle(config_.level);
    // The squares of the two gains add up to 2 at every pan. Pan 0 gives 1 and 1, and pan 1 gives
    // 0 and about 1.414. The roots need pan within -1 to 1.
    left_gain_.settle(std::sqrt(1.0f - config_.pan));
    right_gain_.settle(std::sqrt(1.0f + config_.pan));
}

void GuitarSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const GuitarConfig* config = parameters.guitar_synth_config();
    // Parameters that carry no guitar config leave the instrument unchanged.
    if (config == nullptr) {
        return;
    }
    config_ = config->sanitized();
    level_.target = config_.level;
    left_gain_.target = std::sqrt(1.0f - config_.pan);
    right_gain_.target = std::sqrt(1.0f + config_.pan);
    for (GuitarSynthVoice& voice : pool_.voices()) {
        voice.apply_config(config_, sample_rate_);
    }
}

void GuitarSynth::render(std::span<float> left, std::span<float> right) noexcept {
    render_voices(
        left, right,
        [this](std::size_t frames) {
            // Moves the three smoothers over a block of frames in one go, where the other lambda
            // steps each of them once per frame.
            level_.advance(frames);
            left_gain_.advance(frames);
            right_gain_.advance(frames);
        },
        // The voices are mono: both planes hold the same samples.
        [this](float plane, float, float& out_left, float& out_right) {
            const float level = level_.step();
            const float left_gain = left_gain_.step();
            const float right_gain = right_gain_.step();
            const float v = plane * level;
            out_left += left_gain * v;
            out_right += right_gain * v;
        });
}

void GuitarSynth::reset() noexcept {
    reset_voices();
    settle_smoothers();
}

} // namespace synth_core
