// The transient shaper's gain law.
#include <fx_core/dynamics/transient_gain_law.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

// Keeps the difference finite, and near 0, while both envelopes are silent.
constexpr float envelope_floor = 1e-4F;

} // namespace

float TransientGainLaw::channel_gain(TransientEnvelopes own, TransientEnvelopes linked, float link,
                                     float attack_db, float sustain_db, float output_gain,
                                     float input) noexcept {
    const float f = own.fast + (linked.fast - own.fast) * link;
    const float s = own.slow + (linked.slow - own.slow) * link;
    const float d = 2.0F * (f - s) / (f + s + envelope_floor);
    const float attack = std::clamp(d, 0.0F, 1.0F);
    const float sustain = std::clamp(-d, 0.0F, 1.0F);
    const float gain = std::pow(10.0F, (sustain * sustain_db + attack * attack_db) / 20.0F);
    return gain * output_gain * input;
}

} // namespace fx_core
