// The modular patch document: the complete authored description of one
// modular instrument. Its records keep their fields in written order; each
// field that a written patch may leave out has its rule as a `writes_…`
// predicate beside it. A patch owns its lists and texts: a copy is deep.
#pragma once

#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>
#include <synth_core/synth/modular/patch/patch_error.hpp>
#include <synth_core/synth/modular/patch/patch_rule.hpp>
#include <synth_core/synth/modular/patch/patch_write_error.hpp>
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace synth_core::modular {

// A scalar of a cable, modulation or macro: a number in one of two laws,
// binary32 (written as a bare number) or binary64 (written as {"binary64":
// number}). It is the number the compiled patch carries on as a parameter
// value, so the two are one type.
using MappingValue = ParameterValue;

// LegacyF32 for a binary32 value, Binary64 for a binary64 one.
[[nodiscard]] constexpr NumericPrecision law_of(const MappingValue& value) noexcept {
    return value.is_binary64() ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
}

// One end of a cable, or the source of a modulation.
struct PortRef {
    NodeId node{};
    std::uint8_t port = 0;
    friend constexpr bool operator==(const PortRef&, const PortRef&) = default;
};

struct Cable {
    PortRef from{};
    PortRef to{};
    MappingValue scale = MappingValue::binary32(1.0f);
    MappingValue offset = MappingValue::binary32(0.0f);
    friend bool operator==(const Cable&, const Cable&) = default;
};

// A route from a node output to a node parameter.
struct Modulation {
    PortRef from{};
    ParameterKey target{};
    MappingValue scale = MappingValue::binary32(1.0f);
    MappingValue offset = MappingValue::binary32(0.0f);
    friend bool operator==(const Modulation&, const Modulation&) = default;
};

struct MacroRoute {
    ParameterKey target{};
    MappingValue depth = MappingValue::binary32(0.0f);
    friend bool operator==(const MacroRoute&, const MacroRoute&) = default;
};

struct PatchMacro {
    std::uint32_t id = 0;
    std::string name{};
    MappingValue value = MappingValue::binary32(0.0f); // the macro's position, 0 ..= 1
    std::vector<MacroRoute> routes{};

    // Identities 8 and above are wide macro identities.
    static constexpr std::uint32_t first_wide_identity = 8;
    [[nodiscard]] bool has_wide_identity() const noexcept { return id >= first_wide_identity; }

    friend bool operator==(const PatchMacro&, const PatchMacro&) = default;
};

// One authored parameter value of a node.
template <typename Number>
struct AuthoredEntry {
    NodeParameter parameter{};
    Number value{};
    friend constexpr bool operator==(const AuthoredEntry&, const AuthoredEntry&) = default;
};

// The authored parameter values of one node, in list order, all in one law:
// binary32 (written as an object of names and numbers) or binary64 (written
// as {"binary64": that object}).
struct AuthoredParameters {
    using Binary32Entries = std::vector<AuthoredEntry<float>>;
    using Binary64Entries = std::vector<AuthoredEntry<double>>;

    std::variant<Binary32Entries, Binary64Entries> entries{};

    [[nodiscard]] static AuthoredParameters binary32(Binary32Entries list) {
        return AuthoredParameters{std::move(list)};
    }
    [[nodiscard]] static AuthoredParameters binary64(Binary64Entries list) {
        return AuthoredParameters{std::move(list)};
    }
    [[nodiscard]] NumericPrecision law() const noexcept {
        return entries.index() == 1 ? NumericPrecision::Binary64 : NumericPrecision::LegacyF32;
    }
    [[nodiscard]] std::size_t size() const noexcept;

    friend bool operator==(const AuthoredParameters&, const AuthoredParameters&) = default;
};

struct PatchNode {
    NodeId id{};
    ModularNodeKind kind{};
    std::optional<std::uint32_t> stochastic_identity{};
    std::optional<SyncWaveShape> sync_filter{};
    PhaseSourceLaw phase_source_law = PhaseSourceLaw::LegacyPoint;
    PhaseLawAccuracy lfo_phase_law = PhaseLawAccuracy::LegacyF32;
    PhaseLawAccuracy oscillator_phase_law = PhaseLawAccuracy::LegacyF32;
    NumericPrecision oscillator_tuning_law = NumericPrecision::LegacyF32;
    NodeNumerics oscillator_precision = NodeNumerics::Original;
    PhaseLawAccuracy envelope_law = PhaseLawAccuracy::LegacyF32;
    NodeNumerics filter_numerics = NodeNumerics::Original;
    NodeNumerics function_numerics = NodeNumerics::Original;
    NodeNumerics fm_numerics = NodeNumerics::Original;
    AuthoredParameters parameters{};

    [[nodiscard]] bool writes_stochastic_identity() const noexcept {
        return stochastic_identity.has_value();
    }
    [[nodiscard]] bool writes_sync_filter() const noexcept { return sync_filter.has_value(); }
    [[nodiscard]] bool writes_phase_source_law() const noexcept {
        return !is_legacy(phase_source_law);
    }
    [[nodiscard]] bool writes_lfo_phase_law() const noexcept { return !is_legacy(lfo_phase_law); }
    [[nodiscard]] bool writes_oscillator_phase_law() const noexcept {
        return !is_legacy(oscillator_phase_law);
    }
    [[nodiscard]] bool writes_oscillator_tuning_law() const noexcept {
        return !is_legacy(oscillator_tuning_law);
    }
    [[nodiscard]] bool writes_oscillator_precision() const noexcept {
        return !is_legacy(oscillator_precision);
    }
    [[nodiscard]] bool writes_envelope_law() const noexcept { return !is_legacy(envelope_law); }
    [[nodiscard]] bool writes_filter_numerics() const noexcept {
        return !is_legacy(filter_numerics);
    }
    [[nodiscard]] bool writes_function_numerics() const noexcept {
        return !is_legacy(function_numerics);
    }
    [[nodiscard]] bool writes_fm_numerics() const noexcept { return !is_legacy(fm_numerics); }

    friend bool operator==(const PatchNode&, const PatchNode&) = default;
};

// The voice amplitude envelope.
struct VoiceEnvelope {
    float attack_ms = 5.0f;
    float decay_ms = 150.0f;
    float sustain = 0.7f;
    float release_ms = 250.0f;

    // Each value resolved through the envelope node's row of the same name
    // at `sample_rate` (NodeLaw::resolve_binary32: not finite → the row's
    // default, then its range): "Attack" 0.5 to 20000 ms (5), "Decay" 1 to
    // 20000 ms (150), "Sustain" 0 to 1 (0.7), "Release" 2 to 30000 ms
    // (250). Defined with the node laws (nodes/laws), which hold the rows.
    [[nodiscard]] VoiceEnvelope sanitized(float sample_rate) const noexcept;

    friend constexpr bool operator==(const VoiceEnvelope&, const VoiceEnvelope&) = default;
};

struct VoiceSettings {
    VoiceEnvelope envelope{};
    float velocity_amount = 1.0f;
    float gain = 0.5f;

    // The envelope sanitized at `sample_rate`; the velocity amount not
    // finite → 1, then 0 to 1; the gain not finite → 0.5, then 0 to 4.
    // Defined beside VoiceEnvelope::sanitized.
    [[nodiscard]] VoiceSettings sanitized(float sample_rate) const noexcept;

    friend constexpr bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// The remembered instrument settings saved with a patch: the mono
// configuration kept while the voices are polyphonic, the glide pairs kept
// while another glide kind is active, and the reference frequency kept while
// the reference override is off. Each field is written only when present.
struct ControlMemory {
    std::optional<MonoVoiceConfig> mono{};
    std::optional<LinearGlidePair> linear_glide{};
    std::optional<ExponentialGlidePair> exponential_glide{};
    std::optional<double> reference_hz{};
    friend bool operator==(const ControlMemory&, const ControlMemory&) = default;
};

struct WavetableAsset {
    WavetableId id{};
    std::vector<std::vector<float>> frames{};
    friend bool operator==(const WavetableAsset&, const WavetableAsset&) = default;
};

struct SpectralPartial {
    float ratio = 1.0f;
    float level = 0.0f;
    float phase = 0.0f;
    friend constexpr bool operator==(const SpectralPartial&, const SpectralPartial&) = default;
};

struct SpectrumAsset {
    SpectrumId id{};
    std::vector<std::vector<SpectralPartial>> frames{};
    friend bool operator==(const SpectrumAsset&, const SpectrumAsset&) = default;
};

struct SampleAsset {
    SampleId id{};
    std::uint32_t sample_rate = 48000; // Hz
    float root_frequency = 440.0f;     // Hz
    std::uint8_t channels = 1;
    // The order of the samples of several channels is the one the
    // preparation of sampled sources expects.
    std::vector<float> pcm{};
    SampleLoopMode edge = SampleLoopMode::Clamp;
    SampleReduction reduction = SampleReduction::OrderedF64;

    [[nodiscard]] bool writes_reduction() const noexcept { return !is_legacy(reduction); }

    friend bool operator==(const SampleAsset&, const SampleAsset&) = default;
};

// One step of a scale: a frequency ratio or a size in cents.
struct ScaleInterval {
    // (No member initializers: a nested record's initializers would keep
    // the variant below from being default-constructed.)
    struct Ratio {
        std::uint64_t numerator;
        std::uint64_t denominator;
        friend constexpr bool operator==(const Ratio&, const Ratio&) = default;
    };
    struct Cents {
        double value;
        friend constexpr bool operator==(const Cents&, const Cents&) = default;
    };

    std::variant<Ratio, Cents> value{Ratio{1, 1}};

    // "ratio" or "cents".
    [[nodiscard]] std::string_view type_text() const noexcept;

    friend bool operator==(const ScaleInterval&, const ScaleInterval&) = default;
};

struct ScaleDefinition {
    std::string name{};
    std::vector<ScaleInterval> intervals{};
    friend bool operator==(const ScaleDefinition&, const ScaleDefinition&) = default;
};

// How keys map onto the degrees of a scale; an unmapped key has no degree.
struct KeyboardMapping {
    std::uint8_t first_key = 0;
    std::uint8_t last_key = 127;
    std::uint8_t middle_key = 60;
    std::uint8_t reference_key = 69;
    double reference_hz = 440.0;
    std::int32_t formal_octave = 0;
    std::vector<std::optional<std::int32_t>> degrees{};
    friend bool operator==(const KeyboardMapping&, const KeyboardMapping&) = default;
};

struct PatchTuning {
    struct EqualTemperament {
        friend constexpr bool operator==(const EqualTemperament&,
                                         const EqualTemperament&) = default;
    };
    struct Scale {
        ScaleDefinition scale{};
        KeyboardMapping mapping{};
        friend bool operator==(const Scale&, const Scale&) = default;
    };
    // A frequency per key from the reference key on; an absent entry leaves
    // its key unmapped.
    struct KeyFrequencies {
        std::string name{};
        std::uint8_t reference_key = 69;
        std::vector<std::optional<double>> frequencies_hz{};
        friend bool operator==(const KeyFrequencies&, const KeyFrequencies&) = default;
    };

    std::variant<EqualTemperament, Scale, KeyFrequencies> value{};

    [[nodiscard]] bool is_equal_temperament() const noexcept { return value.index() == 0; }
    // "equal_temperament", "scale" or "key_frequencies".
    [[nodiscard]] std::string_view type_text() const noexcept;

    friend bool operator==(const PatchTuning&, const PatchTuning&) = default;
};

struct ModularPatch {
    // Every patch names a schema version within 1 ..= 46; validation brings
    // versions below 27 to 27, the first canonical version.
    static constexpr std::uint32_t oldest_schema = 1;
    static constexpr std::uint32_t newest_schema = 46;
    static constexpr std::uint32_t canonical_schema = 27;

    std::uint32_t schema_version = newest_schema;
    ControlPrecision control_precision = ControlPrecision::LegacyF32;
    NumericPrecision signal_precision = NumericPrecision::LegacyF32;    // graph signals
    NumericPrecision parameter_precision = NumericPrecision::LegacyF32; // node parameters
    NumericPrecision target_precision = NumericPrecision::LegacyF32;    // saved parameter maps
    NumericPrecision mapping_precision = NumericPrecision::LegacyF32;   // every MappingValue
    std::string name{};
    std::vector<PatchNode> nodes{};
    std::vector<Cable> cables{};
    std::vector<Modulation> modulations{};
    NodeId output{}; // the node whose signal is the instrument's output
    VoiceSettings voice{};
    PhaseLawAccuracy voice_envelope_law = PhaseLawAccuracy::LegacyF32;
    VoiceConfig play_mode{};
    std::vector<PatchMacro> macros{};
    RenderQuality quality = RenderQuality::X1;
    std::vector<WavetableAsset> wavetables{};
    PatchTuning tuning{};
    TuningControls tuning_controls{};
    std::optional<ControlMemory> control_memory{};
    std::vector<SpectrumAsset> spectra{};
    std::vector<SampleAsset> samples{};

    [[nodiscard]] bool writes_control_precision() const noexcept {
        return !is_legacy(control_precision);
    }
    [[nodiscard]] bool writes_signal_precision() const noexcept {
        return !is_legacy(signal_precision);
    }
    [[nodiscard]] bool writes_parameter_precision() const noexcept {
        return !is_legacy(parameter_precision);
    }
    [[nodiscard]] bool writes_target_precision() const noexcept {
        return !is_legacy(target_precision);
    }
    [[nodiscard]] bool writes_mapping_precision() const noexcept {
        return !is_legacy(mapping_precision);
    }
    [[nodiscard]] bool writes_modulations() const noexcept { return !modulations.empty(); }
    [[nodiscard]] bool writes_voice_envelope_law() const noexcept {
        return !is_legacy(voice_envelope_law);
    }
    [[nodiscard]] bool writes_play_mode() const noexcept { return !play_mode.is_polyphonic(); }
    [[nodiscard]] bool writes_tuning() const noexcept { return !tuning.is_equal_temperament(); }
    [[nodiscard]] bool writes_tuning_controls() const noexcept {
        return !tuning_controls.is_at_rest();
    }
    [[nodiscard]] bool writes_control_memory() const noexcept { return control_memory.has_value(); }
    [[nodiscard]] bool writes_spectra() const noexcept { return !spectra.empty(); }
    [[nodiscard]] bool writes_samples() const noexcept { return !samples.empty(); }

    // The canonical copy of the patch (modular_patch_validate.cpp): the
    // precision laws checked against each other and the schema, then, on a
    // copy, the parameter law, the feature gates of the schema and the early
    // schemas; versions 1 to 26 come back as 27, 27 to 46 unchanged. Every
    // refusal is `PatchError::Invalid`. The patch itself never changes.
    [[nodiscard]] std::expected<ModularPatch, PatchError> validate() const;

    // Steps of validation, each the first rule broken or nothing.
    // The newest feature the schema predates (nothing from schema 39 on).
    [[nodiscard]] std::optional<PatchRule> check_feature_versions() const noexcept;
    // The mapping law and every MappingValue against it.
    [[nodiscard]] std::optional<PatchRule> check_mappings() const noexcept;
    // The binary64 oscillator precision of the nodes.
    [[nodiscard]] std::optional<PatchRule> check_oscillator_precision() const noexcept;

    // The schema that introduced the newest feature the patch holds among
    // those a scene contract admits by its highest schema: every gated
    // feature from schema 15 on (node kinds, routes, laws and precisions up
    // to the binary64 FM numerics of 46) except the balanced sample
    // reduction of 30. 0 when it holds none.
    [[nodiscard]] std::uint32_t newest_contract_feature() const noexcept;

    // The first node with this id, if any.
    [[nodiscard]] const PatchNode* find_node(NodeId id) const noexcept;

    // Appends the patch as pretty JSON with a two-space indent
    // (document/patch_writer.cpp). The one refusal is a bank member at or
    // above its bound; the text written up to it is then of no use.
    [[nodiscard]] std::expected<void, PatchWriteError> serialize(std::string& out) const;

    friend bool operator==(const ModularPatch&, const ModularPatch&) = default;
};

} // namespace synth_core::modular
