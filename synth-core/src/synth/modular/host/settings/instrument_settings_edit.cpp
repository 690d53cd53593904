// Editing the instrument settings: one setting by id, the play mode, the
// tuning controls, and the edits instrument updates carry.
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>

#include <base_core/overloaded.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace synth_core::modular {
namespace {

using Id = SettingId;

// A setting whose value is in force: compared with a new value, it decides
// whether a set changes anything.
[[nodiscard]] bool is_live(const InstrumentSettings& settings, Id id) noexcept {
    // The tests below compare raw numbers, so the order of the SettingId enumerators matters: up
    // to 6 a setting is live in both play modes, and from 7 to 11 only in mono.
    const auto raw = static_cast<std::uint8_t>(id);
    if (raw <= 6 || id == Id::MasterTranspose || id == Id::MasterFineTune ||
        id == Id::OverrideReference) {
        return true;
    }
    if (raw <= 11) {
        return settings.is_mono();
    }
    // Taken from active_mono(), so a polyphonic instrument that remembers a linear record counts
    // the linear rates as live too.
    const GlideModeKind kind = settings.active_mono().kind;
    if (id == Id::LinearGlideRise || id == Id::LinearGlideFall) {
        return kind == GlideModeKind::Linear;
    }
    if (id == Id::ExponentialGlideRise || id == Id::ExponentialGlideFall) {
        return kind == GlideModeKind::Exponential;
    }
    // The reference frequency is the id left here. It is in force only while the override is on;
    // otherwise the value shown comes from memory or the patch.
    return settings.tuning.reference_hz.has_value();
}

// The edited mono record goes back where it was read from.
void write_back(InstrumentSettings& settings, const GlideModeRecord& active) noexcept {
    // Mirrors active_mono(). In polyphonic play with nothing stored, the first edit starts from
    // the default record and so creates a stored one.
    if (settings.is_mono()) {
        settings.mode = active;
    } else {
        settings.remembered.stored_mode = active;
    }
}

// The rise and fall of a linear or exponential glide into their pair.
void remember_pair(RememberedSettings& memory, const GlideModeRecord& record) noexcept {
    // Other kinds leave the memory alone; an off record carries zero rates, which would wipe out
    // the pair worth keeping.
    if (record.kind == GlideModeKind::Linear) {
        memory.linear_pair = LinearGlidePair{record.rise, record.fall};
    } else if (record.kind == GlideModeKind::Exponential) {
        memory.exponential_pair = ExponentialGlidePair{record.rise, record.fall};
    }
}

[[nodiscard]] std::uint8_t byte_of(double value) noexcept {
    // Limited before the cast because converting an out-of-range double to an 8-bit integer is
    // undefined. 300 gives 255, and 2.9 is cut to 2.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Step 3 of a set, on the copy; false only where a play-mode change itself
// is refused.
[[nodiscard]] bool edit(InstrumentSettings& copy, Id id, double value) noexcept {
    const auto narrow = static_cast<float>(value);
    // The mono cases change this local record and hand it to write_back(); without that call the
    // edit would be lost.
    GlideModeRecord active = copy.active_mono();
    switch (id) {
    case Id::Attack:
        copy.envelope.envelope.attack_ms = narrow;
        return true;
    case Id::Decay:
        copy.envelope.envelope.decay_ms = narrow;
        return true;
    case Id::Sustain:
        copy.envelope.envelope.sustain = narrow;
        return true;
    case Id::Release:
        copy.envelope.envelope.release_ms = narrow;
        return true;
    case Id::VoiceGain:
        copy.envelope.gain = narrow;
        return true;
    case Id::VelocityAmount:
        copy.envelope.velocity_amount = narrow;
        return true;
    case Id::MasterTranspose:
        copy.tuning.transpose_semitones = narrow;
        return true;
    case Id::MasterFineTune:
        copy.tuning.fine_cents = narrow;
        return true;
    case Id::PlayMode: {
        if (value != 0.0) {
            // Switching to mono brings back the record that was stored when mono was last left, or
            // the default one.
            const std::optional<GlideModeRecord>& stored = copy.remembered.stored_mode;
            return copy.set_mode(stored && stored->is_mono() ? *stored
                                                             : GlideModeRecord::mono_default());
        }
        // Only the kind changes here. set_mode() sees that the copy is still mono and stores its
        // full record before replacing it.
        GlideModeRecord polyphonic = copy.mode;
        polyphonic.kind = GlideModeKind::Polyphonic;
        return copy.set_mode(polyphonic);
    }
    case Id::NotePriority:
        // The limit of 2 keeps the cast within the three lowest values.
        active.priority = static_cast<VoicePriority>(std::min<std::uint8_t>(byte_of(value), 2));
        write_back(copy, active);
        return true;
    case Id::Legato:
        active.legato = value != 0.0;
        write_back(copy, active);
        return true;
    case Id::LegatoVelocity:
        active.velocity = value != 0.0 ? VelocityMode::FollowNote : VelocityMode::KeepInitial;
        write_back(copy, active);
        return true;
    case Id::GlideApplication:
        active.glide_application =
            value != 0.0 ? GlideApplication::OverlapOnly : GlideApplication::Always;
        write_back(copy, active);
        return true;
    case Id::GlideLaw: {
        // The outgoing rates must be saved before they are overwritten. Going from linear 12 and
        // 24 to off zeroes the record but remembers 12 and 24, so choosing linear again restores
        // them.
        remember_pair(copy.remembered, active);
        const std::uint8_t kind = byte_of(value);
        if (kind == 0) {
            active.kind = GlideModeKind::Off;
            active.rise = 0.0f;
            active.fall = 0.0f;
        } else if (kind == 1) {
            const LinearGlidePair pair = copy.remembered.linear_pair.value_or(LinearGlidePair{});
            active.kind = GlideModeKind::Linear;
            active.rise = pair.rise_semitones_per_second;
            active.fall = pair.fall_semitones_per_second;
        } else {
            const ExponentialGlidePair pair =
                copy.remembered.exponential_pair.value_or(ExponentialGlidePair{});
            active.kind = GlideModeKind::Exponential;
            active.rise = pair.rise_ms;
            active.fall = pair.fall_ms;
        }
        write_back(copy, active);
        return true;
    }
    case Id::LinearGlideRise:
    case Id::LinearGlideFall: {
        const bool rise = id == Id::LinearGlideRise;
        // With the linear law active the rate goes into the record itself; otherwise it goes into
        // the remembered pair, to be used when that law is next chosen.
        if (active.kind == GlideModeKind::Linear) {
            (rise ? active.rise : active.fall) = narrow;
            write_back(copy, active);
            return true;
        }
        // Both rates are read first because the pair is stored whole: changing the rise must keep
        // the fall, whether that is remembered or a default.
        LinearGlidePair pair{static_cast<float>(copy.get(Id::LinearGlideRise)),
                             static_cast<float>(copy.get(Id::LinearGlideFall))};
        (rise ? pair.rise_semitones_per_second : pair.fall_semitones_per_second) = narrow;
        copy.remembered.linear_pair = pair;
        return true;
    }
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall: {
        const bool rise = id == Id::ExponentialGlideRise;
        if (active.kind == GlideModeKind::Exponential) {
            (rise ? active.rise : active.fall) = narrow;
            write_back(copy, active);
            return true;
        }
        // As with the linear pair, the rate that isn't being set is carried over.
        ExponentialGlidePair pair{static_cast<float>(copy.get(Id::ExponentialGlideRise)),
                                  static_cast<float>(copy.get(Id::ExponentialGlideFall))};
        (rise ? pair.rise_ms : pair.fall_ms) = narrow;
        copy.remembered.exponential_pair = pair;
        return true;
    }
    case Id::OverrideReference:
        if (value != 0.0) {
            // The override starts from the frequency already shown, so turning it on by itself
            // doesn't move the reference. If it was on already, its value stays.
            copy.tuning.reference_hz = copy.get(Id::ReferenceFrequency);
        } else {
            if (copy.tuning.reference_hz) {
                // Saved before the reset, so that turning the override on again finds the same
                // frequency.
                copy.remembered.stored_reference = *copy.tuning.reference_hz;
            }
            copy.tuning.reference_hz.reset();
        }
        return true;
    case Id::ReferenceFrequency:
        // The value goes where get() will read it back: the override if there is one, else the
        // memory.
        if (copy.tuning.reference_hz) {
            copy.tuning.reference_hz = value;
        } else {
            copy.remembered.stored_reference = value;
        }
        return true;
    }
    return false;
}

// A linear or exponential law of a mode must itself be valid.
[[nodiscard]] bool glide_admissible(const GlideModeRecord& law) noexcept {
    // Off and polyphonic records have no glide rates to check.
    if (law.kind != GlideModeKind::Linear && law.kind != GlideModeKind::Exponential) {
        return true;
    }
    return law.glide_law().is_valid();
}

} // namespace

bool InstrumentSettings::set(SettingId id, double value) noexcept {
    if (!setting_descriptor(id).validate_value(value)) {
        return false;
    }
    // An equal value ends the call only if it is in force. Setting 440 while 440 merely shows
    // through from the patch still goes on, and stores it as the remembered reference.
    if (value == get(id) && is_live(*this, id)) {
        return is_valid();
    }
    // Work happens on a copy, which replaces the settings only once the whole record is valid, so
    // a refused edit leaves no partial change.
    InstrumentSettings copy = *this;
    if (!edit(copy, id, value) || !copy.is_valid()) {
        return false;
    }
    *this = copy;
    return true;
}

bool InstrumentSettings::set_mode(const GlideModeRecord& law) noexcept {
    if (!glide_admissible(law)) {
        return false;
    }
    InstrumentSettings copy = *this;
    if (!law.is_mono()) {
        // Leaving mono stores the current record for the way back. If the instrument is already
        // polyphonic, the stored record stays untouched.
        if (copy.is_mono()) {
            copy.remembered.stored_mode = copy.mode;
        }
    } else {
        // The record about to be superseded is the live one in mono and the stored one in
        // polyphonic play. Its rates are kept as a pair when the kind changes; for the same kind
        // the new rates simply take over.
        const std::optional<GlideModeRecord> previous =
            copy.is_mono() ? std::optional(copy.mode) : copy.remembered.stored_mode;
        if (previous && previous->kind != law.kind) {
            remember_pair(copy.remembered, *previous);
        }
    }
    copy.mode = law;
    if (!copy.is_valid()) {
        return false;
    }
    *this = copy;
    return true;
}

bool InstrumentSettings::set_tuning(const TuningControls& controls) noexcept {
    if (!controls.validate()) {
        return false;
    }
    InstrumentSettings copy = *this;
    // Dropping the override through a whole set of controls keeps its frequency in memory, just as
    // switching it off by itself does.
    if (!controls.reference_hz && copy.tuning.reference_hz) {
        copy.remembered.stored_reference = *copy.tuning.reference_hz;
    }
    copy.tuning = controls;
    if (!copy.is_valid()) {
        return false;
    }
    *this = copy;
    return true;
}

bool InstrumentSettings::apply_edit(const SettingsEdit& edit_to_apply, float sample_rate) noexcept {
    return std::visit(
        base_core::Overloaded{
            [this](const InstrumentSettings& record) {
                // The patch reference belongs to the patch and isn't editable, so a record taken
                // against another reference is refused. Comparing bits asks for the identical
                // value, telling 0.0 from -0.0.
                const bool same_reference = std::bit_cast<std::uint64_t>(record.patch_reference) ==
                                            std::bit_cast<std::uint64_t>(patch_reference);
                // A whole record may not switch between mono and polyphonic play; either mismatch
                // returns false with nothing changed.
                if (!record.is_valid() || !same_reference || record.is_mono() != is_mono()) {
                    return false;
                }
                *this = record;
                return true;
            },
            [this, sample_rate](const EnvelopeEdit& envelope_edit) {
                InstrumentSettings copy = *this;
                // The sample rate is needed only here, to sanitize the envelope before the ranges
                // are checked.
                copy.envelope = envelope_edit.values.sanitized(sample_rate);
                if (!copy.is_valid()) {
                    return false;
                }
                *this = copy;
                return true;
            },
            [this](const TuningEdit& tuning_edit) {
                // The edit's controls are resolved against the current tuning first, and
                // set_tuning() then validates the result.
                return set_tuning(TuningControls::resolve(tuning_edit.controls, tuning));
            },
            [this](const MonoModeEdit& mono_edit) { return is_mono() && set_mode(mono_edit.mode); },
            [this](const SettingEdit& setting) {
                const std::optional<SettingId> id = setting_id(setting.id);
                // An unknown id is refused, and so is the play mode, which this kind of edit may
                // not change. Everything else follows the rules of set().
                return id && *id != SettingId::PlayMode && set(*id, setting.value);
            },
        },
        edit_to_apply.value);
}

} // namespace synth_core::modular
