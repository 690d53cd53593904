// The conversions between the play-mode record and the voice configuration.
#include <synth_core/synth/voice/config/glide_mode_record.hpp>

namespace synth_core {

// Converts between the flat play-mode record and VoiceConfig. from copies the mono settings into
// the record, or returns the plain polyphonic record when there are none to copy; voice_config
// goes back, using glide_law to rebuild the nested glide.
GlideModeRecord GlideModeRecord::from(const VoiceConfig& config) noexcept {
    if (config.is_polyphonic()) {
        return polyphonic();
    }
    // The polyphonic return above has to come first, because mono is dereferenced without a
    // further test.
    const MonoVoiceConfig& mono = *config.mono;
    GlideModeRecord record;
    // Every glide tag but off and linear is an exponential law.
    if (mono.glide.kind == GlideKind::Off) {
        record.kind = GlideModeKind::Off;
    } else if (mono.glide.kind == GlideKind::Linear) {
        record.kind = GlideModeKind::Linear;
    } else {
        record.kind = GlideModeKind::Exponential;
    }
    record.rise = mono.glide.rise;
    record.fall = mono.glide.fall;
    record.legato = mono.legato;
    record.velocity = mono.velocity;
    record.glide_application = mono.glide_application;
    record.priority = mono.priority;
    return record;
}

GlideLaw GlideModeRecord::glide_law() const noexcept {
    switch (kind) {
    case GlideModeKind::Linear:
        return GlideLaw{GlideKind::Linear, rise, fall};
    case GlideModeKind::Exponential:
        return GlideLaw{GlideKind::Exponential, rise, fall};
    case GlideModeKind::Off:
    case GlideModeKind::Polyphonic:
        break;
    }
    // Rise and fall are kept even with the glide off, so a conversion there and back does not lose
    // them. A polyphonic record also ends here if asked directly.
    return GlideLaw{GlideKind::Off, rise, fall};
}

VoiceConfig GlideModeRecord::voice_config() const noexcept {
    if (!is_mono()) {
        return VoiceConfig::polyphonic();
    }
    return VoiceConfig::monophonic(MonoVoiceConfig{
        .priority = priority,
        .legato = legato,
        .velocity = velocity,
        .glide_application = glide_application,
        .glide = glide_law(),
    });
}

} // namespace synth_core
