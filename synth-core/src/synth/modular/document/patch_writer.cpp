// The written form of the patch document's records, depth first.
#include <synth_core/synth/modular/document/patch_writer.hpp>

#include <base_core/overloaded.hpp>

#include <string>
#include <variant>

// Returns a failed write at once; used as TRY(...) would be.
#define PATCH_WRITE_TRY(expression)                                                                \
    do {                                                                                           \
        if (WriteResult patch_write_done = (expression); !patch_write_done) {                      \
            return patch_write_done;                                                               \
        }                                                                                          \
    } while (false)

namespace synth_core::modular {
namespace patch_writer_detail {

// Writes a patch as JSON by walking it depth first, each overload emitting its own object and
// calling others for the nested records. ModularPatch::serialize starts the walk, and a single
// writer is passed down through it, so the order of the calls is the order of the text. Overloads
// that may reach a parameter name return a WriteResult, because a name may have no text form; the
// others return nothing. The first such error goes straight up to the caller, leaving the objects
// and arrays already begun without their ends.
template <typename Id>
void write_id(Id id, PrettyJsonWriter& out) {
    out.unsigned_number(static_cast<std::uint32_t>(id));
}

// `key` followed by the list written item by item, each through `write`.
template <typename List, typename Write>
void write_list(std::string_view key, const List& list, PrettyJsonWriter& out, Write write) {
    out.key(key);
    out.begin_array();
    for (const auto& item : list) {
        write(item);
    }
    out.end_array();
}

// Like write_list, but for items that can fail. It stops at the first failing item and returns
// that error, so later items aren't written and end_array isn't reached.
template <typename List, typename Write>
WriteResult write_fallible_list(std::string_view key, const List& list, PrettyJsonWriter& out,
                                Write write) {
    out.key(key);
    out.begin_array();
    for (const auto& item : list) {
        PATCH_WRITE_TRY(write(item));
    }
    out.end_array();
    return {};
}

// The payload fields of a node kind; the kinds without any write none.
template <typename Payload>
void write_payload(const Payload&, PrettyJsonWriter&) {}

// These plain overloads win over the catch-all template above for their exact payload type. A kind
// that has fields but no overload still compiles and is then written with its type alone, so a new
// payload needs its overload added here.
void write_payload(const ModularNodeKind::Oscillator& kind, PrettyJsonWriter& out) {
    out.key("waveform");
    out.string(text_of(kind.waveform));
}
void write_payload(const ModularNodeKind::SyncOscillator& kind, PrettyJsonWriter& out) {
    out.key("waveform");
    out.string(text_of(kind.waveform));
}
void write_payload(const ModularNodeKind::CombResonator& kind, PrettyJsonWriter& out) {
    out.key("minimum_frequency_hz");
    // The frequency is written as one whole number; the split into two bytes belongs to the packed
    // kind word only.
    out.unsigned_number(kind.minimum_frequency_hz);
    out.key("mode");
    out.string(text_of(kind.mode));
}
void write_payload(const ModularNodeKind::Unison& kind, PrettyJsonWriter& out) {
    out.key("waveform");
    out.string(text_of(kind.waveform));
    out.key("oscillators");
    out.unsigned_number(kind.oscillators);
}
void write_payload(const ModularNodeKind::Additive& kind, PrettyJsonWriter& out) {
    out.key("partials");
    out.unsigned_number(kind.partials);
}
void write_payload(const ModularNodeKind::Wavetable& kind, PrettyJsonWriter& out) {
    out.key("bank");
    // Banks and samples are referred to by id; their data is written once in the patch's own asset
    // lists.
    write_id(kind.bank, out);
}
void write_payload(const ModularNodeKind::Lfo& kind, PrettyJsonWriter& out) {
    out.key("shape");
    out.string(text_of(kind.shape));
}
void write_payload(const ModularNodeKind::Filter& kind, PrettyJsonWriter& out) {
    out.key("mode");
    out.string(text_of(kind.mode));
}
void write_payload(const ModularNodeKind::LadderFilter& kind, PrettyJsonWriter& out) {
    out.key("mode");
    out.string(text_of(kind.mode));
}
void write_payload(const ModularNodeKind::Math& kind, PrettyJsonWriter& out) {
    out.key("operation");
    out.string(text_of(kind.operation));
}
void write_payload(const ModularNodeKind::ColoredNoise& kind, PrettyJsonWriter& out) {
    out.key("sections");
    out.unsigned_number(kind.sections);
}
void write_payload(const ModularNodeKind::PhysicalNoise& kind, PrettyJsonWriter& out) {
    out.key("sections");
    out.unsigned_number(kind.sections);
}
void write_payload(const ModularNodeKind::SampleHoldBank& kind, PrettyJsonWriter& out) {
    out.key("channels");
    out.unsigned_number(kind.channels);
}
void write_payload(const ModularNodeKind::TriggerDelay& kind, PrettyJsonWriter& out) {
    out.key("channels");
    out.unsigned_number(kind.channels);
}
void write_payload(const ModularNodeKind::Slew& kind, PrettyJsonWriter& out) {
    out.key("mode");
    out.string(text_of(kind.mode));
}
void write_payload(const ModularNodeKind::SequentialSwitch& kind, PrettyJsonWriter& out) {
    out.key("channels");
    out.unsigned_number(kind.channels);
}
void write_payload(const ModularNodeKind::ControlSequencer& kind, PrettyJsonWriter& out) {
    out.key("steps");
    out.unsigned_number(kind.steps);
}
void write_payload(const ModularNodeKind::FunctionGenerator& kind, PrettyJsonWriter& out) {
    out.key("segments");
    out.unsigned_number(kind.segments);
    out.key("mode");
    out.string(text_of(kind.mode));
}
// Key order is part of the written form and is set by the order of these calls alone: partials,
// bank, interpolation. It need not match the order of the fields in the struct.
void write_payload(const ModularNodeKind::SpectralMorph& kind, PrettyJsonWriter& out) {
    out.key("partials");
    out.unsigned_number(kind.partials);
    out.key("bank");
    write_id(kind.bank, out);
    out.key("interpolation");
    out.string(text_of(kind.interpolation));
}
void write_payload(const ModularNodeKind::SamplePlayer& kind, PrettyJsonWriter& out) {
    out.key("sample");
    write_id(kind.sample, out);
}
void write_payload(const ModularNodeKind::Granular& kind, PrettyJsonWriter& out) {
    out.key("sample");
    write_id(kind.sample, out);
    out.key("grains");
    out.unsigned_number(kind.grains);
}

// One parameter map's object: names in list order, each checked first.
template <typename Number>
WriteResult write_entries(const std::vector<AuthoredEntry<Number>>& entries,
                          PrettyJsonWriter& out) {
    out.begin_object();
    for (const AuthoredEntry<Number>& entry : entries) {
        // The name is obtained before the key is written, so a failure doesn't leave a key without
        // a value. The entries before it have been written by then, and the object stays open.
        const auto name = entry.parameter.text_form();
        if (!name) {
            return std::unexpected(name.error());
        }
        out.key(*name);
        out.number(entry.value);
    }
    out.end_object();
    return {};
}

// The keys carry the unit, and they are the same ones the GlideLaw overload uses for a linear
// glide.
void write_linear_pair(const LinearGlidePair& pair, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("rise_semitones_per_second");
    out.number(pair.rise_semitones_per_second);
    out.key("fall_semitones_per_second");
    out.number(pair.fall_semitones_per_second);
    out.end_object();
}

// Uses the key names of an exponential GlideLaw, with times in milliseconds in place of the linear
// pair's rates.
void write_exponential_pair(const ExponentialGlidePair& pair, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("rise_ms");
    out.number(pair.rise_ms);
    out.key("fall_ms");
    out.number(pair.fall_ms);
    out.end_object();
}

} // namespace patch_writer_detail

using namespace patch_writer_detail;

// The width of the value shows in its shape: a binary32 0.5 is written as the bare number 0.5, a
// binary64 one as an object with the single key "binary64" holding 0.5. Writing both as bare
// numbers would lose the distinction.
void serialize(const MappingValue& value, PrettyJsonWriter& out) {
    if (!value.is_binary64()) {
        out.number(std::get<0>(value.value));
        return;
    }
    out.begin_object();
    out.key("binary64");
    out.number(std::get<1>(value.value));
    out.end_object();
}

void serialize(const PortRef& port, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("node");
    write_id(port.node, out);
    out.key("port");
    out.unsigned_number(port.port);
    out.end_object();
}

// Writes the parameter as a string value, whereas write_entries uses the same text form as a key.
// Nothing is written when the name has no text form.
WriteResult serialize(const NodeParameter& parameter, PrettyJsonWriter& out) {
    const auto name = parameter.text_form();
    if (!name) {
        return std::unexpected(name.error());
    }
    out.string(*name);
    return {};
}

// The "parameter" key is already out when its value fails, so the text after an error isn't a
// complete document and can't be continued.
WriteResult serialize(const ParameterKey& key, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("node");
    write_id(key.node, out);
    out.key("parameter");
    PATCH_WRITE_TRY(serialize(key.parameter, out));
    out.end_object();
    return {};
}

// Cables join two ports and name no parameter, which is why this overload can't fail while
// Modulation can. Scale and offset choose their written shape separately, so one may be a bare
// number and the other a "binary64" object.
void serialize(const Cable& cable, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("from");
    serialize(cable.from, out);
    out.key("to");
    serialize(cable.to, out);
    out.key("scale");
    serialize(cable.scale, out);
    out.key("offset");
    serialize(cable.offset, out);
    out.end_object();
}

// The source is a port, as in a cable, but the target is a parameter key, whose name may fail. The
// error is returned before scale and offset are written.
WriteResult serialize(const Modulation& modulation, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("from");
    serialize(modulation.from, out);
    out.key("target");
    PATCH_WRITE_TRY(serialize(modulation.target, out));
    out.key("scale");
    serialize(modulation.scale, out);
    out.key("offset");
    serialize(modulation.offset, out);
    out.end_object();
    return {};
}

// A route has a depth and no offset. It doesn't name its macro either, since it is written inside
// that macro's "routes" list.
WriteResult serialize(const MacroRoute& route, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("target");
    PATCH_WRITE_TRY(serialize(route.target, out));
    out.key("depth");
    serialize(route.depth, out);
    out.end_object();
    return {};
}

WriteResult serialize(const PatchMacro& macro, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("id");
    out.unsigned_number(macro.id);
    out.key("name");
    out.string(macro.name);
    out.key("value");
    serialize(macro.value, out);
    // A macro without routes still gets an empty "routes" array. A route whose parameter has no
    // name ends the whole macro, and through it the patch.
    PATCH_WRITE_TRY(write_fallible_list("routes", macro.routes, out,
                                        [&out](const MacroRoute& r) { return serialize(r, out); }));
    out.end_object();
    return {};
}

WriteResult serialize(const AuthoredParameters& parameters, PrettyJsonWriter& out) {
    // As with MappingValue, binary32 entries are written directly and binary64 entries are
    // wrapped. An empty binary32 map gives an empty object, while an empty binary64 map gives
    // "binary64" holding an empty object, so the width survives even without entries.
    if (const auto* narrow =
            std::get_if<AuthoredParameters::Binary32Entries>(&parameters.entries)) {
        return write_entries(*narrow, out);
    }
    out.begin_object();
    out.key("binary64");
    PATCH_WRITE_TRY(
        write_entries(std::get<AuthoredParameters::Binary64Entries>(parameters.entries), out));
    out.end_object();
    return {};
}

// The payload fields stand beside "type" in the same object, not in a nested one. A granular kind
// with 8 grains gives "type", "sample" and "grains" set to 8; a kind without payload fields gives
// "type" alone.
void serialize(const ModularNodeKind& kind, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("type");
    out.string(kind.type_text());
    std::visit([&out](const auto& payload) { write_payload(payload, out); }, kind.value);
    out.end_object();
}

// Id, kind and parameters are written for each node. The keys between them appear only when the
// node's matching writes_ method says so, so the conditions live with the node and this function
// only fixes the order and the key names.
WriteResult serialize(const PatchNode& node, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("id");
    write_id(node.id, out);
    out.key("kind");
    serialize(node.kind, out);
    if (node.writes_stochastic_identity()) {
        out.key("stochastic_identity");
        // The dereference relies on writes_stochastic_identity being true only when the optional
        // holds a value; `sync_filter` below depends on its own method in the same way.
        out.unsigned_number(*node.stochastic_identity);
    }
    if (node.writes_sync_filter()) {
        out.key("sync_filter");
        out.string(text_of(*node.sync_filter));
    }
    if (node.writes_phase_source_law()) {
        out.key("phase_source_law");
        out.string(text_of(node.phase_source_law));
    }
    if (node.writes_lfo_phase_law()) {
        out.key("lfo_phase_law");
        out.string(text_of(node.lfo_phase_law));
    }
    if (node.writes_oscillator_phase_law()) {
        out.key("oscillator_phase_law");
        out.string(text_of(node.oscillator_phase_law));
    }
    if (node.writes_oscillator_tuning_law()) {
        out.key("oscillator_tuning_law");
        out.string(text_of(node.oscillator_tuning_law));
    }
    if (node.writes_oscillator_precision()) {
        out.key("oscillator_precision");
        out.string(text_of(node.oscillator_precision));
    }
    if (node.writes_envelope_law()) {
        out.key("envelope_law");
        out.string(text_of(node.envelope_law));
    }
    if (node.writes_filter_numerics()) {
        out.key("filter_numerics");
        out.string(text_of(node.filter_numerics));
    }
    if (node.writes_function_numerics()) {
        out.key("function_numerics");
        out.string(text_of(node.function_numerics));
    }
    if (node.writes_fm_numerics()) {
        out.key("fm_numerics");
        out.string(text_of(node.fm_numerics));
    }
    // Written without a condition, so a node with no parameters still has the key. This is the
    // only step of a node that can fail.
    out.key("parameters");
    PATCH_WRITE_TRY(serialize(node.parameters, out));
    out.end_object();
    return {};
}

// The three times have their unit in the key; the sustain is written as it stands, without one.
void serialize(const VoiceEnvelope& envelope, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("attack_ms");
    out.number(envelope.attack_ms);
    out.key("decay_ms");
    out.number(envelope.decay_ms);
    out.key("sustain");
    out.number(envelope.sustain);
    out.key("release_ms");
    out.number(envelope.release_ms);
    out.end_object();
}

void serialize(const VoiceSettings& settings, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("envelope");
    serialize(settings.envelope, out);
    out.key("velocity_amount");
    out.number(settings.velocity_amount);
    out.key("gain");
    out.number(settings.gain);
    out.end_object();
}

void serialize(VoicePriority priority, PrettyJsonWriter& out) {
    out.string(text_of(priority));
}

void serialize(VelocityMode mode, PrettyJsonWriter& out) {
    out.string(text_of(mode));
}

void serialize(GlideApplication application, PrettyJsonWriter& out) {
    out.string(text_of(application));
}

// `rise` and `fall` are the same two fields for both gliding kinds, and only the kind gives them a
// unit. A rise of 12 is written as "rise_semitones_per_second" for a linear law and as "rise_ms"
// otherwise. A kind added to the enum would take the millisecond branch until it has a case of its
// own.
void serialize(const GlideLaw& law, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("type");
    out.string(text_of(law.kind));
    switch (law.kind) {
    case GlideKind::Off:
        // With glide off the two numbers are left out, even if the law still holds some.
        break;
    case GlideKind::Linear:
        out.key("rise_semitones_per_second");
        out.number(law.rise);
        out.key("fall_semitones_per_second");
        out.number(law.fall);
        break;
    default: // every other tag is exponential
        out.key("rise_ms");
        out.number(law.rise);
        out.key("fall_ms");
        out.number(law.fall);
        break;
    }
    out.end_object();
}

// All five settings are written unconditionally, including the glide application when the glide
// itself is off.
void serialize(const MonoVoiceConfig& config, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("priority");
    serialize(config.priority, out);
    out.key("legato");
    out.boolean(config.legato);
    out.key("velocity");
    serialize(config.velocity, out);
    out.key("glide_application");
    serialize(config.glide_application, out);
    out.key("glide");
    serialize(config.glide, out);
    out.end_object();
}

void serialize(const VoiceConfig& config, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("type");
    out.string(config.type_text());
    // The presence of the mono settings decides whether "config" appears, not the type text.
    // Without them the object holds only its type.
    if (config.mono) {
        out.key("config");
        serialize(*config.mono, out);
    }
    out.end_object();
}

// Each of the four memories is independent and is left out when empty, so a memory that holds
// nothing becomes an empty object. The glide pairs are kept apart by kind, which lets both be
// written side by side.
void serialize(const ControlMemory& memory, PrettyJsonWriter& out) {
    out.begin_object();
    if (memory.mono) {
        out.key("mono");
        serialize(*memory.mono, out);
    }
    if (memory.linear_glide) {
        out.key("linear_glide");
        write_linear_pair(*memory.linear_glide, out);
    }
    if (memory.exponential_glide) {
        out.key("exponential_glide");
        write_exponential_pair(*memory.exponential_glide, out);
    }
    if (memory.reference_hz) {
        out.key("reference_hz");
        out.number(*memory.reference_hz);
    }
    out.end_object();
}

void serialize(const WavetableAsset& asset, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("id");
    write_id(asset.id, out);
    // Frames are nested arrays of plain numbers. They carry no index or length, so a frame's
    // position in the list is its only identity, and an empty frame is still written as an empty
    // array.
    write_list("frames", asset.frames, out, [&out](const std::vector<float>& frame) {
        out.begin_array();
        for (const float sample : frame) {
            out.number(sample);
        }
        out.end_array();
    });
    out.end_object();
}

void serialize(const SpectralPartial& partial, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("ratio");
    out.number(partial.ratio);
    out.key("level");
    out.number(partial.level);
    out.key("phase");
    out.number(partial.phase);
    out.end_object();
}

void serialize(const SpectrumAsset& asset, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("id");
    write_id(asset.id, out);
    // Nested like the wavetable frames, but each element is an object with ratio, level and phase
    // instead of a single number.
    write_list("frames", asset.frames, out, [&out](const std::vector<SpectralPartial>& frame) {
        out.begin_array();
        for (const SpectralPartial& partial : frame) {
            serialize(partial, out);
        }
        out.end_array();
    });
    out.end_object();
}

// The samples go out as one flat list in stored order, whatever the channel count is, so
// "channels" is needed to make sense of the list's length.
void serialize(const SampleAsset& asset, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("id");
    write_id(asset.id, out);
    out.key("sample_rate");
    out.unsigned_number(asset.sample_rate);
    out.key("root_frequency");
    out.number(asset.root_frequency);
    out.key("channels");
    out.unsigned_number(asset.channels);
    write_list("pcm", asset.pcm, out, [&out](float sample) { out.number(sample); });
    out.key("edge");
    out.string(text_of(asset.edge));
    // "reduction" is the only key left out on a condition here; "edge" is written each time.
    if (asset.writes_reduction()) {
        out.key("reduction");
        out.string(text_of(asset.reduction));
    }
    out.end_object();
}

void serialize(const ScaleInterval& interval, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("type");
    out.string(interval.type_text());
    // The visitor has one branch per alternative and no catch-all, so an alternative added to the
    // variant fails to compile here instead of being written without its fields. A 3/2 ratio gives
    // "numerator" 3 and "denominator" 2.
    std::visit(base_core::Overloaded{
                   [&out](const ScaleInterval::Ratio& ratio) {
                       out.key("numerator");
                       out.unsigned_number(ratio.numerator);
                       out.key("denominator");
                       out.unsigned_number(ratio.denominator);
                   },
                   [&out](const ScaleInterval::Cents& cents) {
                       out.key("value");
                       out.number(cents.value);
                   },
               },
               interval.value);
    out.end_object();
}

// Intervals keep their stored order, and ratios and cents may be mixed in one scale because each
// interval carries its own type.
void serialize(const ScaleDefinition& scale, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("name");
    out.string(scale.name);
    write_list("intervals", scale.intervals, out,
               [&out](const ScaleInterval& interval) { serialize(interval, out); });
    out.end_object();
}

void serialize(const KeyboardMapping& mapping, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("first_key");
    out.unsigned_number(mapping.first_key);
    out.key("last_key");
    out.unsigned_number(mapping.last_key);
    out.key("middle_key");
    out.unsigned_number(mapping.middle_key);
    out.key("reference_key");
    out.unsigned_number(mapping.reference_key);
    out.key("reference_hz");
    out.number(mapping.reference_hz);
    out.key("formal_octave");
    out.signed_number(mapping.formal_octave);
    // An empty degree is written as null and not skipped, because the entries are told apart by
    // position alone. Degrees 0, empty, 1 become 0, null, 1; dropping the null would move the 1 to
    // the second place. Degrees can be negative, hence the signed write.
    write_list("degrees", mapping.degrees, out, [&out](const std::optional<std::int32_t>& degree) {
        if (degree) {
            out.signed_number(*degree);
        } else {
            out.null();
        }
    });
    out.end_object();
}

// Equal temperament has no settings to write, so its object holds only the type. Its empty branch
// is still needed, as the visitor must accept each alternative.
void serialize(const PatchTuning& tuning, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("type");
    out.string(tuning.type_text());
    std::visit(base_core::Overloaded{
                   [](const PatchTuning::EqualTemperament&) {},
                   [&out](const PatchTuning::Scale& scale) {
                       out.key("scale");
                       serialize(scale.scale, out);
                       out.key("mapping");
                       serialize(scale.mapping, out);
                   },
                   [&out](const PatchTuning::KeyFrequencies& keys) {
                       out.key("name");
                       out.string(keys.name);
                       out.key("reference_key");
                       out.unsigned_number(keys.reference_key);
                       // Frequencies are identified by position like the mapping's degrees, so a
                       // missing one also has to hold its place with a null.
                       write_list("frequencies_hz", keys.frequencies_hz, out,
                                  [&out](const std::optional<double>& hz) {
                                      if (hz) {
                                          out.number(*hz);
                                      } else {
                                          out.null();
                                      }
                                  });
                   },
               },
               tuning.value);
    out.end_object();
}

void serialize(const TuningControls& controls, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("transpose_semitones");
    out.number(controls.transpose_semitones);
    out.key("fine_cents");
    out.number(controls.fine_cents);
    out.key("reference_hz");
    // An unset reference is an explicit null here, so the key is present either way. ControlMemory
    // leaves out its own "reference_hz" in the same situation; the two forms shouldn't be merged.
    if (controls.reference_hz) {
        out.number(*controls.reference_hz);
    } else {
        out.null();
    }
    out.end_object();
}

// Sets the order of the top-level keys. Some are written for each patch, even when their list is
// empty: nodes, cables, macros and wavetables are examples. The others appear only if the patch's
// matching writes_ method returns true. Failures can come from nodes, modulations and macros, the
// three parts that reach parameter names.
WriteResult serialize(const ModularPatch& patch, PrettyJsonWriter& out) {
    out.begin_object();
    out.key("schema_version");
    out.unsigned_number(patch.schema_version);
    // The five precision settings are decided separately, so any mix of them can appear. They come
    // before the name and the nodes.
    if (patch.writes_control_precision()) {
        out.key("control_precision");
        out.string(text_of(patch.control_precision));
    }
    if (patch.writes_signal_precision()) {
        out.key("signal_precision");
        out.string(text_of(patch.signal_precision));
    }
    if (patch.writes_parameter_precision()) {
        out.key("parameter_precision");
        out.string(text_of(patch.parameter_precision));
    }
    if (patch.writes_target_precision()) {
        out.key("target_precision");
        out.string(text_of(patch.target_precision));
    }
    if (patch.writes_mapping_precision()) {
        out.key("mapping_precision");
        out.string(text_of(patch.mapping_precision));
    }
    out.key("name");
    out.string(patch.name);
    PATCH_WRITE_TRY(write_fallible_list("nodes", patch.nodes, out,
                                        [&out](const PatchNode& n) { return serialize(n, out); }));
    write_list("cables", patch.cables, out, [&out](const Cable& c) { serialize(c, out); });
    // Unlike cables, modulations are left out altogether when the patch says so, not written as an
    // empty list.
    if (patch.writes_modulations()) {
        PATCH_WRITE_TRY(
            write_fallible_list("modulations", patch.modulations, out,
                                [&out](const Modulation& m) { return serialize(m, out); }));
    }
    out.key("output");
    // The output is a bare node id and not a port reference.
    write_id(patch.output, out);
    out.key("voice");
    serialize(patch.voice, out);
    if (patch.writes_voice_envelope_law()) {
        out.key("voice_envelope_law");
        out.string(text_of(patch.voice_envelope_law));
    }
    if (patch.writes_play_mode()) {
        out.key("play_mode");
        serialize(patch.play_mode, out);
    }
    PATCH_WRITE_TRY(write_fallible_list("macros", patch.macros, out,
                                        [&out](const PatchMacro& m) { return serialize(m, out); }));
    out.key("quality");
    out.string(text_of(patch.quality));
    write_list("wavetables", patch.wavetables, out,
               [&out](const WavetableAsset& asset) { serialize(asset, out); });
    if (patch.writes_tuning()) {
        out.key("tuning");
        serialize(patch.tuning, out);
    }
    if (patch.writes_tuning_controls()) {
        out.key("tuning_controls");
        serialize(patch.tuning_controls, out);
    }
    if (patch.writes_control_memory()) {
        out.key("control_memory");
        // `control_memory` is optional, and writes_control_memory must be true only when it holds
        // a value. An existing memory whose members are all empty would be written as an empty
        // object.
        serialize(*patch.control_memory, out);
    }
    if (patch.writes_spectra()) {
        write_list("spectra", patch.spectra, out,
                   [&out](const SpectrumAsset& asset) { serialize(asset, out); });
    }
    if (patch.writes_samples()) {
        write_list("samples", patch.samples, out,
                   [&out](const SampleAsset& asset) { serialize(asset, out); });
    }
    out.end_object();
    return {};
}

// Entry point for writing a whole patch. If it returns an error, the text produced up to then
// breaks off inside open objects, so a caller must not use it as a document.
std::expected<void, PatchWriteError> ModularPatch::serialize(std::string& out) const {
    PrettyJsonWriter writer(out);
    // The qualification is needed: inside this member the plain name `serialize` finds the member
    // itself and hides the free overloads.
    return modular::serialize(*this, writer);
}

} // namespace synth_core::modular

#undef PATCH_WRITE_TRY
