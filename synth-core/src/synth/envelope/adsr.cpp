// The ADSR settings law and the envelope's stage coefficients.
#include <synth_core/synth/envelope/adsr.hpp>

#include "synth/common/field_law.hpp"

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace synth_core {
namespace {

// Bounds the envelope's settings and turns its times into per-frame coefficients for exponential
// stages. configure does both, and the constructor calls it once the sample rate is fixed, since
// each coefficient depends on that rate.
constexpr std::array<detail::FieldLaw<AdsrSettings>, 4> adsr_laws{{
    {&AdsrSettings::attack_ms, 0.5f, 20000.0f},
    {&AdsrSettings::decay_ms, 1.0f, 20000.0f},
    {&AdsrSettings::sustain, 0.0f, 1.0f},
    {&AdsrSettings::release_ms, 2.0f, 30000.0f},
}};

// ln(1.3 / 0.3): the attack's aim 1.3 seen from the 0.3 it overshoots 1 by.
constexpr float attack_log_ratio = 1.466337f;
// ln(1.0001 / 0.0001): the release from 1 to its floor.
constexpr float release_log_ratio = 9.210441f;
// The smallest decay exponent: 2^−23, where the sustain is 1.
constexpr float least_decay_exponent = 1.1920929e-7f;

// NaN and infinities give the default rate, and a low rate is raised to the floor.
float envelope_rate(float rate) noexcept {
    return std::isfinite(rate) ? std::max(rate, lowest_engine_sample_rate)
                               : default_engine_sample_rate;
}

} // namespace

AdsrSettings AdsrSettings::sanitized() const noexcept {
    return detail::sanitize_fields(*this, adsr_laws);
}

AdsrEnvelope::AdsrEnvelope(AdsrSettings& new_settings, float rate) noexcept
    : sample_rate(envelope_rate(rate)) {
    configure(new_settings);
}

void AdsrEnvelope::configure(AdsrSettings& new_settings) noexcept {
    // The caller's object is overwritten too, so it shows the values actually in use.
    new_settings = new_settings.sanitized();
    settings = new_settings;
    const float frames_per_ms = sample_rate / 1000.0f;
    const auto frames = [frames_per_ms](float ms) {
        // At least one frame, so the divisions below never meet zero.
        return std::max(ms * frames_per_ms, 1.0f);
    };
    // At 48000 Hz an attack of 10 ms is 480 frames, giving 1 - exp(-1.466337 / 480), about
    // 0.00305.
    attack_coefficient = 1.0f - std::exp(-attack_log_ratio / frames(settings.attack_ms));
    const float decay_exponent =
        std::max(std::log((1.0f - settings.sustain + decay_undershoot) / decay_undershoot),
                 least_decay_exponent);
    decay_coefficient = 1.0f - std::exp(-decay_exponent / frames(settings.decay_ms));
    release_coefficient = 1.0f - std::exp(-release_log_ratio / frames(settings.release_ms));
}

} // namespace synth_core
