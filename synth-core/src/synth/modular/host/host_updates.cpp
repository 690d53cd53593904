// The modular host's instrument updates: parameters, macros, the envelope,
// the performance controls and the instrument settings.
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <synth_core/synth/modular/compile/graph_lookup.hpp>
#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <variant>

namespace synth_core::modular {
namespace host_update_detail {

// Two binary32 values are equal as floats (a NaN never is), two binary64
// values by their bits, values of different precision never.
bool same_effective(const ParameterValue& a, const ParameterValue& b) noexcept {
    // Must come first: after it, both values hold the same alternative and the std::get calls
    // below can't throw.
    if (a.is_binary64() != b.is_binary64()) {
        return false;
    }
    if (!a.is_binary64()) {
        // In refresh_effective this means a binary32 NaN is stored and sent to the voices at every
        // refresh, while a change from +0 to -0 is not sent. For binary64 it is the other way
        // round: an identical NaN is left alone and a change of zero's sign goes out.
        return std::get<0>(a.value) == std::get<0>(b.value);
    }
    return std::bit_cast<std::uint64_t>(std::get<1>(a.value)) ==
           std::bit_cast<std::uint64_t>(std::get<1>(b.value));
}

// `value` in the given precision: widened or rounded to nearest.
ParameterValue in_precision(const ParameterValue& value, bool binary64) noexcept {
    if (binary64) {
        return ParameterValue::binary64(value.widened());
    }
    // A binary64 value of 0.1 becomes the nearest float, about 0.10000000149; a value that is
    // already binary32 passes through untouched.
    return value.is_binary64() ? ParameterValue::binary32(static_cast<float>(value.widened()))
                               : value;
}

// Bit equality treats a NaN as equal to an identical NaN, so an unchanged setting never looks
// changed, and it tells +0 from -0.
bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_envelope(const VoiceSettings& a, const VoiceSettings& b) noexcept {
    return same_bits(a.envelope.attack_ms, b.envelope.attack_ms) &&
           same_bits(a.envelope.decay_ms, b.envelope.decay_ms) &&
           same_bits(a.envelope.sustain, b.envelope.sustain) &&
           same_bits(a.envelope.release_ms, b.envelope.release_ms) &&
           same_bits(a.velocity_amount, b.velocity_amount) && same_bits(a.gain, b.gain);
}

bool same_tuning(const TuningControls& a, const TuningControls& b) noexcept {
    // Order matters: the values are dereferenced only once both sides are known to have or lack a
    // reference. Two absent references count as the same.
    const bool same_reference = a.reference_hz.has_value() == b.reference_hz.has_value() &&
                                (!a.reference_hz || same_bits(*a.reference_hz, *b.reference_hz));
    return same_reference && same_bits(a.transpose_semitones, b.transpose_semitones) &&
           same_bits(a.fine_cents, b.fine_cents);
}

// Rebuilds settings from the controls in use, so a snapshot shows the envelope after sanitizing,
// not as it was first requested.
VoiceSettings settings_of(const VoiceControls& controls) noexcept {
    return VoiceSettings{
        VoiceEnvelope{controls.attack_ms, controls.decay_ms, controls.sustain, controls.release_ms},
        controls.velocity_amount, controls.voice_gain};
}

} // namespace host_update_detail

// Returns whether the update was accepted. Envelope and controls updates always report true, while
// the tuning, mono-mode and setting edits go through apply_edit and so meet the same checks as a
// full settings record.
bool ModularHost::apply_update(const InstrumentUpdate& update) noexcept {
    return std::visit(
        base_core::Overloaded{
            [this](const InstrumentSettings& settings) { return apply_settings(settings); },
            [this](const ParameterUpdate32& change) {
                return set_parameter(change.key, ParameterValue::binary32(change.value))
                    .has_value();
            },
            [this](const ParameterUpdate64& change) {
                return set_parameter(change.key, ParameterValue::binary64(change.value))
                    .has_value();
            },
            [this](const MacroUpdate32& change) {
                return set_macro(change.id, ParameterValue::binary32(change.value));
            },
            [this](const MacroUpdate64& change) {
                return set_macro(change.id, ParameterValue::binary64(change.value));
            },
            [this](const EnvelopeEdit& edit) {
                write_envelope(edit.values);
                return true;
            },
            [this](const ControlsUpdate& change) {
                write_controls(change.values);
                return true;
            },
            [this](const TuningEdit& edit) { return apply_edit(SettingsEdit{edit}); },
            [this](const MonoModeEdit& edit) { return apply_edit(SettingsEdit{edit}); },
            [this](const SettingEdit& edit) { return apply_edit(SettingsEdit{edit}); },
        },
        update.value);
}

// Returns the value stored as authored, after the node's law has resolved it, which may differ
// from both the value passed in and the effective one the voices receive. Nothing is returned, and
// nothing changed, when the precision or the key is refused.
std::optional<ParameterValue> ModularHost::set_parameter(const ParameterKey& key,
                                                         ParameterValue value) noexcept {
    const CompiledPatch& compiled = *patch_;
    const bool binary64 = compiled.program.target_precision == NumericPrecision::Binary64;
    // A binary64 value is refused by a binary32 program instead of being rounded, so the
    // conversion further down only ever widens or leaves the value alone.
    if (value.is_binary64() && !binary64) {
        return std::nullopt;
    }
    const std::optional<ParameterAddress> address =
        GraphLookup::resolve_parameter(compiled.program, key.node, key.parameter);
    if (!address) {
        return std::nullopt;
    }
    const ParameterValue resolved =
        NodeLaw::resolve_value(descriptor_of(compiled, address->node, address->slot),
                               host_update_detail::in_precision(value, binary64), sample_rate_raw_);
    // The authored value has to be stored before the refresh, which reads it back from the row as
    // its base.
    authored_rows_.row(address->node).store(address->slot, resolved);
    refresh_effective(address->node, address->slot);
    return resolved;
}

// Stores a macro's value and recomputes every parameter slot its lane is routed to. False means
// the precision doesn't fit or the id is unknown, with nothing changed; an odd value is corrected,
// not refused.
bool ModularHost::set_macro(std::uint32_t id, ParameterValue value) noexcept {
    const bool binary64 = macro_row_.is_binary64();
    if (value.is_binary64() && !binary64) {
        return false;
    }
    const CompiledMacro* macro = patch_->find_macro(id);
    if (macro == nullptr) {
        return false;
    }
    ParameterValue stored = host_update_detail::in_precision(value, binary64);
    // Infinities and NaN fall back to the value compiled into the patch. This has to happen before
    // the clamp, which would let a NaN through and turn +infinity into 1.
    if (!std::isfinite(stored.widened())) {
        stored = host_update_detail::in_precision(macro->value, binary64);
    }
    // Macro values live in 0 to 1: 1.7 is stored as 1 and -0.2 as 0.
    stored = binary64 ? ParameterValue::binary64(std::clamp(stored.widened(), 0.0, 1.0))
                      : ParameterValue::binary32(std::clamp(std::get<0>(stored.value), 0.0f, 1.0f));
    (void)macro_row_.store_value(macro->lane, stored);
    // Runs after the store, because the refresh evaluates against macro_row_. The scan doesn't
    // stop at the first match, so several lists may share a lane.
    for (const MacroRouteList& list : patch_->routes) {
        if (list.lane != macro->lane) {
            continue;
        }
        for (const MacroRouteEntry& entry : list.entries) {
            refresh_effective(static_cast<std::size_t>(entry.node),
                              static_cast<std::size_t>(entry.position));
        }
    }
    return true;
}

// Recomputes one slot from its authored base and the current macros. Starting from the authored
// value and not from the last effective one keeps repeated macro moves from piling up.
void ModularHost::refresh_effective(std::size_t node, std::size_t slot) noexcept {
    LUTMORA_INVARIANT(node < effective_rows_.row_count(),
                      "an effective parameter refresh names a node of the patch");
    const ParameterValue base = authored_rows_.row(node).value(slot);
    const ParameterValue next =
        ControlLaw::evaluate(*patch_, base, macro_row_, node, slot, sample_rate_raw_);
    ParameterColumn& row = effective_rows_.row(node);
    // An unchanged result ends here, so the voices are updated only when the slot's value really
    // moved.
    if (host_update_detail::same_effective(row.value(slot), next)) {
        return;
    }
    row.store(slot, next);
    voices_.apply_update(node, slot, next);
}

// Keeps the sanitized controls in the host and hands the voices the same ones, so
// settings_snapshot reports what they were given.
void ModularHost::write_envelope(const VoiceSettings& values) noexcept {
    envelope_controls_ = VoiceControls::of(values.sanitized(sample_rate_raw_));
    voices_.set_voice_controls(envelope_controls_);
}

InstrumentSettings ModularHost::settings_snapshot() const noexcept {
    return InstrumentSettings{tuning_controls_, voice_settings_, voice_mode(),
                              host_update_detail::settings_of(envelope_controls_),
                              patch_->reference_hz};
}

// The edit is made on a copy of the current settings, so one that is refused leaves the host as it
// was. The copy takes its reference and mono state from the host, and apply_settings then compares
// them with the host's again.
bool ModularHost::apply_edit(const SettingsEdit& edit) noexcept {
    InstrumentSettings edited = settings_snapshot();
    if (!edited.apply_edit(edit, sample_rate_raw_)) {
        return false;
    }
    return apply_settings(edited);
}

bool ModularHost::apply_settings(const InstrumentSettings& settings) noexcept {
    using host_update_detail::same_bits;
    // 1. Only a valid record for this patch and this voice topology.
    const InstrumentSettings current = settings_snapshot();
    // All refusals happen here, before the first write, so false means that no part of the record
    // was applied. A record made for another reference pitch is refused, as is one that would
    // switch between mono and poly.
    if (!settings.is_valid() || !same_bits(settings.patch_reference, current.patch_reference) ||
        settings.is_mono() != current.is_mono()) {
        return false;
    }
    // 2. The envelope.
    if (!host_update_detail::same_envelope(settings.envelope, current.envelope)) {
        // Reached only when a field differs, so a settings record that just changes the tuning
        // doesn't push the envelope to the voices again.
        write_envelope(settings.envelope);
    }
    // 3. The tuning, as one master pitch offset in semitones.
    if (!host_update_detail::same_tuning(settings.tuning, tuning_controls_)) {
        // Stored first, since the offset on the next line is computed from the member, using the
        // patch's reference.
        tuning_controls_ = settings.tuning;
        voices_.set_pitch_offset(tuning_controls_.master_pitch_offset(patch_->reference_hz));
    }
    // 4. The mono voice's mode, when it changed.
    if (mono() && settings.is_mono() && settings.mode != current.mode) {
        // A mode that yields no mono configuration leaves the voice's present one in place.
        if (const std::optional<MonoVoiceConfig> config = settings.mode.voice_config().mono) {
            (void)voices_.mono().set_config(*config);
        }
    }
    // 5. The remembered play and glide settings.
    voice_settings_ = settings.remembered;
    // Also true when nothing differed from the current settings: the result says the record was
    // accepted, not that it changed anything.
    return true;
}

} // namespace synth_core::modular
