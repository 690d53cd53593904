// Reading the instrument settings: the active mono record, each setting's
// value, and the validity of a record.
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>

#include <synth_core/synth/common/parameter_descriptor.hpp>

#include <cmath>
#include <utility>

namespace synth_core::modular {
namespace {

[[nodiscard]] LinearGlidePair linear_pair_of(const InstrumentSettings& settings,
                                             const GlideModeRecord& active) noexcept {
    // While this law is active its rates live in the mono record, and the remembered pair may be
    // stale. Otherwise the remembered pair answers, or the default pair when none was stored.
    if (active.kind == GlideModeKind::Linear) {
        return LinearGlidePair{active.rise, active.fall};
    }
    return settings.remembered.linear_pair.value_or(LinearGlidePair{});
}

[[nodiscard]] ExponentialGlidePair exponential_pair_of(const InstrumentSettings& settings,
                                                       const GlideModeRecord& active) noexcept {
    // Same rule for the exponential law: the record first, then memory, then the default.
    if (active.kind == GlideModeKind::Exponential) {
        return ExponentialGlidePair{active.rise, active.fall};
    }
    return settings.remembered.exponential_pair.value_or(ExponentialGlidePair{});
}

[[nodiscard]] double flag(bool value) noexcept {
    return value ? 1.0 : 0.0;
}

} // namespace

// Gives a polyphonic instrument a mono record as well, so its mono settings can still be shown and
// edited. A stored record that isn't mono is passed over in favour of the default.
GlideModeRecord InstrumentSettings::active_mono() const noexcept {
    if (is_mono()) {
        return mode;
    }
    if (remembered.stored_mode && remembered.stored_mode->is_mono()) {
        return *remembered.stored_mode;
    }
    return GlideModeRecord::mono_default();
}

double InstrumentSettings::get(SettingId id) const noexcept {
    const GlideModeRecord active = active_mono();
    switch (id) {
    case SettingId::Attack:
        return envelope.envelope.attack_ms;
    case SettingId::Decay:
        return envelope.envelope.decay_ms;
    case SettingId::Sustain:
        return envelope.envelope.sustain;
    case SettingId::Release:
        return envelope.envelope.release_ms;
    case SettingId::VoiceGain:
        return envelope.gain;
    case SettingId::VelocityAmount:
        return envelope.velocity_amount;
    case SettingId::PlayMode:
        return flag(is_mono());
    case SettingId::NotePriority:
        // Enum settings are read as their underlying numbers and edit() turns such numbers back
        // into enumerators, so renumbering an enum changes what a saved setting means.
        return std::to_underlying(active.priority);
    case SettingId::Legato:
        return flag(active.legato);
    case SettingId::LegatoVelocity:
        return std::to_underlying(active.velocity);
    case SettingId::GlideApplication:
        return std::to_underlying(active.glide_application);
    case SettingId::GlideLaw:
        // edit() takes 0 as off, 1 as linear and anything higher as exponential; the enumerators
        // must agree for a value read here to set the same law again.
        return std::to_underlying(active.kind);
    case SettingId::LinearGlideRise:
        return linear_pair_of(*this, active).rise_semitones_per_second;
    case SettingId::LinearGlideFall:
        return linear_pair_of(*this, active).fall_semitones_per_second;
    case SettingId::ExponentialGlideRise:
        return exponential_pair_of(*this, active).rise_ms;
    case SettingId::ExponentialGlideFall:
        return exponential_pair_of(*this, active).fall_ms;
    case SettingId::MasterTranspose:
        return tuning.transpose_semitones;
    case SettingId::MasterFineTune:
        return tuning.fine_cents;
    case SettingId::OverrideReference:
        return flag(tuning.reference_hz.has_value());
    case SettingId::ReferenceFrequency:
        // An override wins, then the remembered reference, then the patch's: with no override, 442
        // remembered and 440 in the patch, the result is 442.
        return tuning.reference_hz.value_or(remembered.stored_reference.value_or(patch_reference));
    }
    // Reached just for a number that matches no case, which a cast to SettingId can produce.
    return 0.0;
}

bool InstrumentSettings::is_valid() const noexcept {
    if (!reference_frequency_descriptor.validate_value(patch_reference)) {
        return false;
    }
    // Remembered values are checked one by one because get() can hide them: while a linear law is
    // active, for instance, it reports the record's rates and not the remembered linear pair.
    const RememberedSettings& memory = remembered;
    if (memory.stored_mode && !memory.stored_mode->glide_law().is_valid()) {
        return false;
    }
    if (memory.linear_pair && !GlideLaw::linear(*memory.linear_pair).is_valid_2()) {
        return false;
    }
    if (memory.exponential_pair && !GlideLaw::exponential(*memory.exponential_pair).is_valid_2()) {
        return false;
    }
    if (memory.stored_reference &&
        !reference_frequency_descriptor.validate_value(*memory.stored_reference)) {
        return false;
    }
    // Going through get() checks the values in force against the same ranges that set() applies to
    // new ones.
    for (const SettingDescriptor& descriptor : setting_descriptors()) {
        if (!descriptor.validate_value(get(static_cast<SettingId>(descriptor.id)))) {
            return false;
        }
    }
    return true;
}

} // namespace synth_core::modular
