// The modular host's updates in and out of their packed form: each kind is
// converted to the contract's record of the same fields and back, so that
// an update sent through an engine command reaches the host as the update
// its sender built.
#include <synth_core/synth/instrument/contract/instrument_parameters.hpp>
#include <synth_core/synth/modular/host/instrument_update.hpp>

#include <base_core/overloaded.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace synth_core::modular {
namespace host_wire_detail {

namespace w = update_wire;

// The fields are filled by position here and in tuning_of, so a field added or moved in either
// type has to be matched in both functions. An absent reference stays absent on the way through.
w::Tuning record_of(const TuningControls& c) noexcept {
    return w::Tuning{c.reference_hz, c.transpose_semitones, c.fine_cents};
}
TuningControls tuning_of(const w::Tuning& r) noexcept {
    return TuningControls{r.reference_hz, r.transpose_semitones, r.fine_cents};
}

// Flattens the nested envelope into one record of six numbers; settings_of below nests the first
// four again.
w::Envelope record_of(const VoiceSettings& s) noexcept {
    return w::Envelope{s.envelope.attack_ms,  s.envelope.decay_ms, s.envelope.sustain,
                       s.envelope.release_ms, s.velocity_amount,   s.gain};
}
VoiceSettings settings_of(const w::Envelope& r) noexcept {
    return VoiceSettings{VoiceEnvelope{r.attack_ms, r.decay_ms, r.sustain, r.release_ms},
                         r.velocity_amount, r.gain};
}

// The remembered settings are spread out as separate fields, with the active mode after them.
// settings_of gathers the same four back into RememberedSettings, so both lists must keep
// matching.
w::Settings record_of(const InstrumentSettings& s) noexcept {
    return w::Settings{record_of(s.tuning),           s.remembered.stored_mode,
                       s.remembered.linear_pair,      s.remembered.exponential_pair,
                       s.remembered.stored_reference, s.mode,
                       record_of(s.envelope),         s.patch_reference};
}
InstrumentSettings settings_of(const w::Settings& r) noexcept {
    return InstrumentSettings{
        tuning_of(r.tuning),
        RememberedSettings{r.stored_mode, r.linear_pair, r.exponential_pair, r.stored_reference},
        r.mode, settings_of(r.envelope), r.patch_reference};
}

// One template serves both precisions: Value picks the float or double record. The key is narrowed
// to a 32-bit node and an 8-bit parameter id, with the member index carried as it is.
template <class Value>
w::Parameter<Value> record_of(const ParameterKey& key, Value value) noexcept {
    return w::Parameter<Value>{static_cast<std::uint32_t>(key.node),
                               static_cast<std::uint8_t>(key.parameter.id), key.parameter.index,
                               value};
}
// Rebuilds the key without asking whether it names anything; that is settled when set_parameter
// resolves it against the host's program and refuses an unknown one.
template <class Value>
ParameterKey key_of(const w::Parameter<Value>& r) noexcept {
    return ParameterKey{NodeId{r.node}, NodeParameter{ParameterId{r.parameter}, r.index}};
}

// Every tag of a play-mode record names one of its enumerators.
bool known_tags(const GlideModeRecord& r) noexcept {
    // An enum read from a record can hold any number its type allows, so each tag is compared with
    // the highest enumerator accepted. An enumerator added above one of these would be refused
    // until its bound is moved.
    return r.kind <= GlideModeKind::Polyphonic && r.velocity <= VelocityMode::FollowNote &&
           r.glide_application <= GlideApplication::OverlapOnly &&
           r.priority <= VoicePriority::LowestKey;
}

// The remembered mode is optional and is checked only when present; the active mode is always
// checked.
bool known_tags(const w::Settings& r) noexcept {
    return known_tags(r.mode) && (!r.stored_mode || known_tags(*r.stored_mode));
}

// The update of kind `Fields`, made by `make` from the record the block
// holds; nothing when the record is not well formed.
template <class Fields, class Make>
std::optional<InstrumentUpdate> unpack_with(const ModularInstrumentUpdate& block,
                                            Make make) noexcept {
    const std::optional<Fields> fields = block.fields<Fields>();
    if (!fields) {
        return std::nullopt;
    }
    // Only these two records carry play-mode tags, and the compile-time test keeps known_tags from
    // being required for the rest. Numbers are not judged here: a NaN macro value, say, passes
    // through and is replaced later by set_macro.
    if constexpr (std::is_same_v<Fields, w::Settings> || std::is_same_v<Fields, GlideModeRecord>) {
        if (!known_tags(*fields)) {
            return std::nullopt;
        }
    }
    return InstrumentUpdate{make(*fields)};
}

} // namespace host_wire_detail

// Has no failure path: each kind of update has a record. M::of is given only that record, so its
// type is what sets one kind apart from another.
ModularInstrumentUpdate packed(const InstrumentUpdate& update) noexcept {
    using namespace host_wire_detail;
    using M = ModularInstrumentUpdate;
    return std::visit(
        base_core::Overloaded{
            [](const InstrumentSettings& s) { return M::of(record_of(s)); },
            [](const ParameterUpdate32& u) { return M::of(record_of(u.key, u.value)); },
            [](const ParameterUpdate64& u) { return M::of(record_of(u.key, u.value)); },
            [](const MacroUpdate32& u) {
                // The 32-bit and 64-bit macros use separate record types so that the sender's
                // precision survives the trip; set_macro refuses a binary64 value when the host's
                // macro row is binary32.
                return M::of(w::Macro<float>{u.id, u.value});
            },
            [](const MacroUpdate64& u) {
                return M::of(w::Macro<double>{u.id, u.value});
            },
            [](const EnvelopeEdit& e) { return M::of(record_of(e.values)); },
            [](const ControlsUpdate& u) { return M::of(u.values); },
            [](const TuningEdit& e) { return M::of(record_of(e.controls)); },
            [](const MonoModeEdit& e) { return M::of(e.mode); },
            [](const SettingEdit& e) {
                return M::of(w::Setting{e.id, e.value});
            },
        },
        update.value);
}

// The inverse of packed. The block's kind picks which record type to read, and each case must name
// the same type packed used for that update. Nothing is returned for an empty block, an unknown
// kind, a malformed record or an unknown play-mode tag.
std::optional<InstrumentUpdate> unpacked(const ModularInstrumentUpdate& block) noexcept {
    using namespace host_wire_detail;
    switch (block.kind) {
    case w::Kind::None:
        return std::nullopt;
    case w::Kind::Settings:
        return unpack_with<w::Settings>(block, [](const auto& r) { return settings_of(r); });
    case w::Kind::Parameter32:
        return unpack_with<w::Parameter<float>>(block, [](const auto& r) {
            // For example, a float update for node 7 comes back as a ParameterUpdate32 with NodeId
            // 7 and its value still a float.
            return ParameterUpdate32{key_of(r), r.value};
        });
    case w::Kind::Parameter64:
        return unpack_with<w::Parameter<double>>(block, [](const auto& r) {
            return ParameterUpdate64{key_of(r), r.value};
        });
    case w::Kind::Macro32:
        return unpack_with<w::Macro<float>>(block, [](const auto& r) {
            return MacroUpdate32{r.id, r.value};
        });
    case w::Kind::Macro64:
        return unpack_with<w::Macro<double>>(block, [](const auto& r) {
            return MacroUpdate64{r.id, r.value};
        });
    case w::Kind::Envelope:
        return unpack_with<w::Envelope>(block,
                                        [](const auto& r) { return EnvelopeEdit{settings_of(r)}; });
    case w::Kind::Controls:
        return unpack_with<ExpressionValues>(block,
                                             [](const auto& r) { return ControlsUpdate{r}; });
    case w::Kind::Tuning:
        return unpack_with<w::Tuning>(block,
                                      [](const auto& r) { return TuningEdit{tuning_of(r)}; });
    case w::Kind::MonoMode:
        return unpack_with<GlideModeRecord>(block, [](const auto& r) { return MonoModeEdit{r}; });
    case w::Kind::Setting:
        // The setting's id and value are passed on unexamined; whether the edit is acceptable is
        // decided in the host's apply_edit.
        return unpack_with<w::Setting>(block, [](const auto& r) {
            return SettingEdit{r.id, r.value};
        });
    }
    // Reached when the kind matches no case, as a block with an unexpected number in it would.
    return std::nullopt;
}

} // namespace synth_core::modular

namespace synth_core {

InstrumentParameters
InstrumentParameters::modular(const modular::InstrumentUpdate& update) noexcept {
    // Passing the packed block selects the overload that takes a ModularInstrumentUpdate, so this
    // is not a call to itself.
    return modular(modular::packed(update));
}

} // namespace synth_core
