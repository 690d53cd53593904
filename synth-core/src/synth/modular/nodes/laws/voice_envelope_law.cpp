// The voice envelope's values through the envelope node's rows: the one law
// of an envelope update, whose rows only the node catalog holds.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include "synth/common/field_law.hpp"

namespace synth_core::modular {
namespace voice_envelope_law_detail {

// The envelope node's rows in catalog order.
enum EnvelopeRow : std::size_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3 };

constexpr float most_velocity_amount = 1.0f;
constexpr float most_voice_gain = 4.0f;

} // namespace voice_envelope_law_detail

VoiceEnvelope VoiceEnvelope::sanitized(float sample_rate) const noexcept {
    using namespace voice_envelope_law_detail;
    const NodeCatalog rows = node_parameter_catalog(NodeKindTag::Envelope, 0);
    const auto resolved = [&](EnvelopeRow row, float value) {
        return NodeLaw::resolve_binary32(rows[row], value, sample_rate);
    };
    return VoiceEnvelope{
        .attack_ms = resolved(Attack, attack_ms),
        .decay_ms = resolved(Decay, decay_ms),
        .sustain = resolved(Sustain, sustain),
        .release_ms = resolved(Release, release_ms),
    };
}

VoiceSettings VoiceSettings::sanitized(float sample_rate) const noexcept {
    using namespace voice_envelope_law_detail;
    const VoiceSettings defaults;
    return VoiceSettings{
        .envelope = envelope.sanitized(sample_rate),
        .velocity_amount = synth_core::detail::sanitize_number(
            velocity_amount, defaults.velocity_amount, 0.0f, most_velocity_amount),
        .gain = synth_core::detail::sanitize_number(gain, defaults.gain, 0.0f, most_voice_gain),
    };
}

} // namespace synth_core::modular
