// The written form of each record of a modular patch, through the pretty
// JSON writer: keys in the order the records declare their fields, each
// field a record may leave out tested by its `writes_…` predicate. The
// records holding a node parameter (a parameter map, a parameter key and
// everything around one) can fail: a bank member at or above its bank's
// bound refuses the whole write with "indexed parameter exceeds its bound",
// and the caller discards what was written. `ModularPatch::serialize`
// (modular_patch.hpp) writes the whole document through these.
#pragma once

#include <synth_core/synth/modular/document/pretty_json.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/modular/patch/patch_write_error.hpp>
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>

#include <expected>

namespace synth_core::modular {

using WriteResult = std::expected<void, PatchWriteError>;

// A bare number in the binary32 law, {"binary64": number} in the other.
void serialize(const MappingValue& value, PrettyJsonWriter& out);
void serialize(const PortRef& port, PrettyJsonWriter& out);
// The identity's text form as a string.
[[nodiscard]] WriteResult serialize(const NodeParameter& parameter, PrettyJsonWriter& out);
// {"node": id, "parameter": text form}.
[[nodiscard]] WriteResult serialize(const ParameterKey& key, PrettyJsonWriter& out);
void serialize(const Cable& cable, PrettyJsonWriter& out);
[[nodiscard]] WriteResult serialize(const Modulation& modulation, PrettyJsonWriter& out);
[[nodiscard]] WriteResult serialize(const MacroRoute& route, PrettyJsonWriter& out);
[[nodiscard]] WriteResult serialize(const PatchMacro& macro, PrettyJsonWriter& out);
// An object of parameter names and numbers in list order; in the binary64
// law that object under the single key "binary64".
[[nodiscard]] WriteResult serialize(const AuthoredParameters& parameters, PrettyJsonWriter& out);
// {"type": …} followed by the kind's payload fields.
void serialize(const ModularNodeKind& kind, PrettyJsonWriter& out);
[[nodiscard]] WriteResult serialize(const PatchNode& node, PrettyJsonWriter& out);
void serialize(const VoiceEnvelope& envelope, PrettyJsonWriter& out);
void serialize(const VoiceSettings& settings, PrettyJsonWriter& out);

// The play mode: {"type": "polyphonic"}, or {"type": "monophonic",
// "config": {…}}; the mono settings with every field always written; the
// glide law with "type" and, unless off, its two numbers.
void serialize(VoicePriority priority, PrettyJsonWriter& out);
void serialize(VelocityMode mode, PrettyJsonWriter& out);
void serialize(GlideApplication application, PrettyJsonWriter& out);
void serialize(const GlideLaw& law, PrettyJsonWriter& out);
void serialize(const MonoVoiceConfig& config, PrettyJsonWriter& out);
void serialize(const VoiceConfig& config, PrettyJsonWriter& out);

// Each present field only; {} when none is.
void serialize(const ControlMemory& memory, PrettyJsonWriter& out);
void serialize(const WavetableAsset& asset, PrettyJsonWriter& out);
void serialize(const SpectralPartial& partial, PrettyJsonWriter& out);
// {"id": …, "frames": [[partial, …], …]}.
void serialize(const SpectrumAsset& asset, PrettyJsonWriter& out);
void serialize(const SampleAsset& asset, PrettyJsonWriter& out);
void serialize(const ScaleInterval& interval, PrettyJsonWriter& out);
void serialize(const ScaleDefinition& scale, PrettyJsonWriter& out);
void serialize(const KeyboardMapping& mapping, PrettyJsonWriter& out);
void serialize(const PatchTuning& tuning, PrettyJsonWriter& out);
// "transpose_semitones", "fine_cents", then "reference_hz" (null when
// absent).
void serialize(const TuningControls& controls, PrettyJsonWriter& out);

// The whole document.
[[nodiscard]] WriteResult serialize(const ModularPatch& patch, PrettyJsonWriter& out);

} // namespace synth_core::modular
