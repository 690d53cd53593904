// The pluck model: its pool of voices, tone changes and rendering.
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

float pluck_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate) ? std::max(sample_rate, lowest_engine_sample_rate)
                                      : default_engine_sample_rate;
}

} // namespace

PluckSynth::PluckSynth(std::uint64_t voices, const PluckParams& params, float sample_rate) noexcept
    : PooledInstrument(make_voices(
          voices,
          [&](std::uint32_t) { return PluckVoice(params.sanitized(), pluck_rate(sample_rate)); })),
      sample_rate_(pluck_rate(sample_rate)), params_(params.sanitized()) {
    level_.coefficient = smoothing::frame_smoothing_coefficient(sample_rate_);
    level_.settle(params_.level);
}

void PluckSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const PluckParams* params = parameters.pluck_params();
    if (params == nullptr) {
        return;
    }
    params_ = params->sanitized();
    level_.target = params_.level;
    for (PluckVoice& voice : pool_.voices()) {
        voice.apply_params(params_);
    }
}

void PluckSynth::render(std::span<float> left, std::span<float> right) noexcept {
    render_voices(
        left, right, [this](std::size_t frames) { level_.advance(frames); },
        [this](float plane_left, float plane_right, float& out_left, float& out_right) {
            const float level = level_.step();
            out_left += plane_left * level;
            out_right += plane_right * level;
        });
}

void PluckSynth::reset() noexcept {
    reset_voices();
    level_.settle(params_.level);
}

} // namespace synth_core
