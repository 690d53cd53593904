// The test reader of written patches, over nlohmann's parser.
#include "modular_patch_reading.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>
#include <utility>

namespace modular_patch_reading {
namespace {

namespace m = synth_core::modular;
using Json = nlohmann::ordered_json;
using K = m::ModularNodeKind;

// Errors in the readers below travel as exceptions, both those thrown here and those nlohmann
// throws for an absent key or a wrong type. They end in read_patch, which turns them into one test
// failure, so no reader returns a half-read value. Being noreturn lets a function such as enum_of
// end with this call instead of a return.
[[noreturn]] void refuse(const std::string& why) {
    throw std::runtime_error(why);
}

// Every value of an enumeration with `count` values, found by its text.
template <typename Enum, typename Text>
Enum enum_of(const Json& value, std::size_t count, Text text) {
    // A JSON value that is not a string throws here, before any candidate is tried.
    const auto& written = value.get_ref<const std::string&>();
    // Candidates are the integers from 0 to count - 1, so the enumeration must be numbered without
    // gaps from zero and count must cover it. With a count of 2 only values 0 and 1 are tried, and
    // the text of a value 2 would be refused as unknown.
    for (std::size_t i = 0; i < count; ++i) {
        const auto candidate = static_cast<Enum>(i);
        if (text(candidate) == written) {
            return candidate;
        }
    }
    refuse("unknown enumeration text " + written);
}

// The lambda is needed because an overloaded text_of cannot be passed by name alone; Enum settles
// which overload is called. This form looks in the modular namespace, voice_enum in synth_core.
template <typename Enum>
Enum modular_enum(const Json& value, std::size_t count) {
    return enum_of<Enum>(value, count, [](Enum e) { return m::text_of(e); });
}

template <typename Enum>
Enum voice_enum(const Json& value, std::size_t count) {
    return enum_of<Enum>(value, count, [](Enum e) { return synth_core::text_of(e); });
}

// JSON has no NaN, so null stands for it here. Without the test, nlohmann would throw when asked
// to turn null into a number.
float binary32(const Json& value) {
    return value.is_null() ? std::numeric_limits<float>::quiet_NaN() : value.get<float>();
}

// Null becomes NaN as in binary32, but a number keeps the double precision it was parsed with.
double binary64(const Json& value) {
    return value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>();
}

template <typename Id>
Id id_of(const Json& value) {
    return Id{value.get<std::uint32_t>()};
}

// Every written parameter name: plain names, and each bank member below its
// bound.
const std::map<std::string, m::NodeParameter>& parameter_names() {
    // Built on the first call and shared by later ones, so the names are generated once however
    // many parameters a patch holds.
    static const std::map<std::string, m::NodeParameter> names = [] {
        std::map<std::string, m::NodeParameter> all;
        for (std::size_t id = 0; id < m::NodeParameter::identity_count; ++id) {
            m::NodeParameter parameter{static_cast<m::ParameterId>(id), 0};
            // A parameter without a bound counts as one member and is entered once with index 0. A
            // bound of 4 enters the indices 0, 1, 2 and 3.
            const std::size_t members = parameter.bound().value_or(1);
            for (std::size_t index = 0; index < members; ++index) {
                parameter.index = static_cast<std::uint8_t>(index);
                // The key is the parameter's own text_form, so the reader needs no name list of
                // its own to keep in step. The text depends on the index, which must therefore be
                // set first.
                all.emplace(*parameter.text_form(), parameter);
            }
        }
        return all;
    }();
    return names;
}

m::NodeParameter parameter_of(const std::string& name) {
    // The match is exact, so a bank member whose index reaches its bound has no entry and is
    // refused like a misspelt name.
    const auto found = parameter_names().find(name);
    if (found == parameter_names().end()) {
        refuse("unknown parameter " + name);
    }
    return found->second;
}

m::MappingValue mapping(const Json& value) {
    // The JSON shape carries the precision: a bare 0.5 is a binary32 value, while an object
    // holding 0.5 under "binary64" is a binary64 one. A bare null takes the first path and becomes
    // a binary32 NaN.
    if (value.is_object()) {
        return m::MappingValue::binary64(binary64(value.at("binary64")));
    }
    return m::MappingValue::binary32(binary32(value));
}

m::PortRef port(const Json& value) {
    return {id_of<m::NodeId>(value.at("node")), value.at("port").get<std::uint8_t>()};
}

// Modulation targets and macro routes both name a parameter this way, as a node id with a written
// parameter name.
m::ParameterKey key(const Json& value) {
    return {id_of<m::NodeId>(value.at("node")),
            parameter_of(value.at("parameter").get<std::string>())};
}

template <typename Number, typename Read>
std::vector<m::AuthoredEntry<Number>> entries(const Json& object, Read read) {
    std::vector<m::AuthoredEntry<Number>> list;
    // Entries keep the order of the document because Json is the ordered variant; the default
    // nlohmann object would hand them over sorted by name.
    for (const auto& [name, value] : object.items()) {
        list.push_back({parameter_of(name), read(value)});
    }
    return list;
}

m::AuthoredParameters parameters(const Json& value) {
    // Only an object whose single member is "binary64" counts as the wrapper. An empty object
    // falls through and gives an empty binary32 list, and with other members beside it "binary64"
    // would be looked up as a parameter name.
    if (value.size() == 1 && value.contains("binary64")) {
        return m::AuthoredParameters::binary64(entries<double>(value.at("binary64"), binary64));
    }
    return m::AuthoredParameters::binary32(entries<float>(value, binary32));
}

// A kind with no payload, built by its tag.
template <std::size_t... Tags>
K bare_kind(std::size_t tag, std::index_sequence<Tags...>) {
    K kind;
    // The fold tries the tags in order and stops at the first match, since || skips the rest once
    // a term is true. For tag 2 the first two terms are false and the third emplaces alternative
    // 2. This relies on the alternatives standing in the same order as the tags. An emplace is
    // compiled for each tag, so alternatives with a payload must be default-constructible too.
    static_cast<void>(((tag == Tags ? (kind.value.emplace<Tags>(), true) : false) || ...));
    return kind;
}

K kind(const Json& value) {
    const auto& type = value.at("type").get_ref<const std::string&>();
    // The count itself is no valid tag, so it marks a type text that matched nothing. It reaches
    // the default branch of the switch, where it is told apart from a real tag.
    std::size_t tag = m::node_kind_count;
    for (std::size_t i = 0; i < m::node_kind_count; ++i) {
        if (m::type_text_of(static_cast<m::NodeKindTag>(i)) == type) {
            tag = i;
        }
    }
    const auto u8 = [&value](const char* field) {
        return value.at(field).get<std::uint8_t>();
    };
    // Shared by the three kinds that carry a waveform; as a lambda it reads the field only when
    // one of them is chosen.
    const auto shape = [&value] {
        return modular_enum<m::OscillatorShape>(value.at("waveform"), 4);
    };
    switch (static_cast<m::NodeKindTag>(tag)) {
    case m::NodeKindTag::Oscillator:
        return {K::Oscillator{shape()}};
    case m::NodeKindTag::SyncOscillator:
        return {K::SyncOscillator{shape()}};
    // The "mode" field has no meaning of its own: the node type decides which enumeration its text
    // is looked up in. Here it is one of three feedback laws, for Filter one of three filter
    // modes, and for LadderFilter, Slew and FunctionGenerator one of two values of yet other
    // enumerations.
    case m::NodeKindTag::CombResonator:
        return {K::CombResonator{value.at("minimum_frequency_hz").get<std::uint16_t>(),
                                 modular_enum<m::CombFeedbackLaw>(value.at("mode"), 3)}};
    case m::NodeKindTag::Unison:
        return {K::Unison{shape(), u8("oscillators")}};
    case m::NodeKindTag::Additive:
        return {K::Additive{u8("partials")}};
    case m::NodeKindTag::Wavetable:
        return {K::Wavetable{id_of<m::WavetableId>(value.at("bank"))}};
    case m::NodeKindTag::Lfo:
        return {K::Lfo{modular_enum<m::LfoShape>(value.at("shape"), 2)}};
    case m::NodeKindTag::Filter:
        return {K::Filter{modular_enum<m::FilterMode>(value.at("mode"), 3)}};
    case m::NodeKindTag::LadderFilter:
        return {K::LadderFilter{modular_enum<m::EdgeFilterMode>(value.at("mode"), 2)}};
    case m::NodeKindTag::Math:
        return {K::Math{modular_enum<m::MathOperation>(value.at("operation"), 7)}};
    case m::NodeKindTag::ColoredNoise:
        return {K::ColoredNoise{u8("sections")}};
    case m::NodeKindTag::PhysicalNoise:
        return {K::PhysicalNoise{u8("sections")}};
    case m::NodeKindTag::SampleHoldBank:
        return {K::SampleHoldBank{u8("channels")}};
    case m::NodeKindTag::TriggerDelay:
        return {K::TriggerDelay{u8("channels")}};
    case m::NodeKindTag::Slew:
        return {K::Slew{modular_enum<m::CurveLaw>(value.at("mode"), 2)}};
    case m::NodeKindTag::SequentialSwitch:
        return {K::SequentialSwitch{u8("channels")}};
    case m::NodeKindTag::ControlSequencer:
        return {K::ControlSequencer{u8("steps")}};
    case m::NodeKindTag::FunctionGenerator:
        return {K::FunctionGenerator{u8("segments"),
                                     modular_enum<m::FunctionMode>(value.at("mode"), 2)}};
    // "bank" holds a spectrum id here, but a wavetable id in the Wavetable case.
    case m::NodeKindTag::SpectralMorph:
        return {
            K::SpectralMorph{u8("partials"), id_of<m::SpectrumId>(value.at("bank")),
                             modular_enum<m::SpectralInterpolation>(value.at("interpolation"), 2)}};
    case m::NodeKindTag::SamplePlayer:
        return {K::SamplePlayer{id_of<m::SampleId>(value.at("sample"))}};
    case m::NodeKindTag::Granular:
        return {K::Granular{id_of<m::SampleId>(value.at("sample")), u8("grains")}};
    // Two cases meet here: an unmatched type, and a kind that has no fields to read. A new kind
    // with fields needs its own case above, or it would be built with a default payload and its
    // written fields ignored.
    default:
        // This has to come before bare_kind, which would match no tag and return a
        // default-constructed kind without complaint.
        if (tag >= m::node_kind_count) {
            refuse("unknown node type " + type);
        }
        return bare_kind(tag, std::make_index_sequence<m::node_kind_count>{});
    }
}

m::PatchNode node(const Json& value) {
    m::PatchNode n;
    n.id = id_of<m::NodeId>(value.at("id"));
    n.kind = kind(value.at("kind"));
    // Optional fields are assigned only when written, so an absent one leaves the member as
    // PatchNode initialises it.
    if (value.contains("stochastic_identity")) {
        n.stochastic_identity = value.at("stochastic_identity").get<std::uint32_t>();
    }
    if (value.contains("sync_filter")) {
        n.sync_filter = modular_enum<m::SyncWaveShape>(value.at("sync_filter"), 2);
    }
    // The enumeration is deduced from the member passed in, so only the count has to be given by
    // hand. That count must follow the enumeration: if it is too small, the last values are
    // refused.
    const auto law = [&value](const char* field, auto& target, std::size_t count) {
        if (value.contains(field)) {
            target =
                modular_enum<std::remove_reference_t<decltype(target)>>(value.at(field), count);
        }
    };
    law("phase_source_law", n.phase_source_law, 3);
    law("lfo_phase_law", n.lfo_phase_law, 2);
    law("oscillator_phase_law", n.oscillator_phase_law, 2);
    law("oscillator_tuning_law", n.oscillator_tuning_law, 2);
    law("oscillator_precision", n.oscillator_precision, 2);
    law("envelope_law", n.envelope_law, 2);
    law("filter_numerics", n.filter_numerics, 2);
    law("function_numerics", n.function_numerics, 2);
    law("fm_numerics", n.fm_numerics, 2);
    // Required even for a node that sets nothing, which must then write an empty object.
    n.parameters = parameters(value.at("parameters"));
    return n;
}

synth_core::GlideLaw glide(const Json& value) {
    // The type is read first because it decides which fields must follow: none for Off, rates in
    // semitones per second for Linear, and times in milliseconds otherwise.
    const auto kind = voice_enum<synth_core::GlideKind>(value.at("type"), 3);
    switch (kind) {
    case synth_core::GlideKind::Off:
        return synth_core::GlideLaw::off();
    case synth_core::GlideKind::Linear:
        return {kind, binary32(value.at("rise_semitones_per_second")),
                binary32(value.at("fall_semitones_per_second"))};
    // Three texts are accepted above, so this is the one kind left after Off and Linear.
    default:
        return {kind, binary32(value.at("rise_ms")), binary32(value.at("fall_ms"))};
    }
}

// Used for both the play mode's config and the mono part of the control memory. The values fill
// MonoVoiceConfig by position, so their order here must follow its members.
synth_core::MonoVoiceConfig mono(const Json& value) {
    return {voice_enum<synth_core::VoicePriority>(value.at("priority"), 3),
            value.at("legato").get<bool>(),
            voice_enum<synth_core::VelocityMode>(value.at("velocity"), 2),
            voice_enum<synth_core::GlideApplication>(value.at("glide_application"), 2),
            glide(value.at("glide"))};
}

// Each part is independent and may be absent; an empty object returns a default ControlMemory.
// Once a glide pair is present, though, both its rise and its fall are required.
m::ControlMemory memory(const Json& value) {
    m::ControlMemory memory;
    if (value.contains("mono")) {
        memory.mono = mono(value.at("mono"));
    }
    if (value.contains("linear_glide")) {
        const Json& pair = value.at("linear_glide");
        memory.linear_glide =
            synth_core::LinearGlidePair{binary32(pair.at("rise_semitones_per_second")),
                                        binary32(pair.at("fall_semitones_per_second"))};
    }
    if (value.contains("exponential_glide")) {
        const Json& pair = value.at("exponential_glide");
        memory.exponential_glide = synth_core::ExponentialGlidePair{binary32(pair.at("rise_ms")),
                                                                    binary32(pair.at("fall_ms"))};
    }
    if (value.contains("reference_hz")) {
        memory.reference_hz = binary64(value.at("reference_hz"));
    }
    return memory;
}

// Item is named by the caller because the reader's result may need converting to it. The order of
// the array is kept, and an empty array gives an empty vector.
template <typename Item, typename Read>
std::vector<Item> list(const Json& value, Read read) {
    std::vector<Item> items;
    for (const Json& each : value) {
        items.push_back(read(each));
    }
    return items;
}

// A named function so that it can serve as the inner reader where wavetable frames are lists of
// lists.
std::vector<float> samples(const Json& value) {
    return list<float>(value, binary32);
}

m::PatchTuning tuning(const Json& value) {
    const auto& type = value.at("type").get_ref<const std::string&>();
    if (type == "equal_temperament") {
        return {};
    }
    if (type == "key_frequencies") {
        return {m::PatchTuning::KeyFrequencies{
            value.at("name").get<std::string>(), value.at("reference_key").get<std::uint8_t>(),
            list<std::optional<double>>(value.at("frequencies_hz"), [](const Json& hz) {
                // Null means that the key has no frequency, so it becomes an empty optional and
                // not the NaN that binary64 would return.
                return hz.is_null() ? std::nullopt : std::optional(hz.get<double>());
            })}};
    }
    // Any type text other than the two above is read as a scale, and throws at these lookups if it
    // lacks either member.
    const Json& scale = value.at("scale");
    const Json& keys = value.at("mapping");
    m::PatchTuning::Scale result;
    result.scale.name = scale.at("name").get<std::string>();
    result.scale.intervals = list<m::ScaleInterval>(scale.at("intervals"), [](const Json& step) {
        // A ratio is kept as two integers, so 3/2 stays exact. A step of any other type is read as
        // cents.
        if (step.at("type") == "ratio") {
            return m::ScaleInterval{
                m::ScaleInterval::Ratio{step.at("numerator").get<std::uint64_t>(),
                                        step.at("denominator").get<std::uint64_t>()}};
        }
        return m::ScaleInterval{m::ScaleInterval::Cents{binary64(step.at("value"))}};
    });
    result.mapping = {keys.at("first_key").get<std::uint8_t>(),
                      keys.at("last_key").get<std::uint8_t>(),
                      keys.at("middle_key").get<std::uint8_t>(),
                      keys.at("reference_key").get<std::uint8_t>(),
                      binary64(keys.at("reference_hz")),
                      keys.at("formal_octave").get<std::int32_t>(),
                      list<std::optional<std::int32_t>>(keys.at("degrees"), [](const Json& d) {
                          // A null degree gives an empty optional, which keeps it distinct from
                          // degree 0.
                          return d.is_null() ? std::nullopt : std::optional(d.get<std::int32_t>());
                      })};
    return {result};
}

// Fields read with at() are required and throw when absent; those guarded by contains() keep the
// default of ModularPatch. Unknown fields at this level are not looked at, so a misspelt optional
// name goes unnoticed, while a misspelt required one fails.
m::ModularPatch patch(const Json& value) {
    m::ModularPatch p;
    p.schema_version = value.at("schema_version").get<std::uint32_t>();
    // Like the helper in node, but with the count fixed at 2, so a member whose enumeration has
    // more values cannot go through it.
    const auto law = [&value](const char* field, auto& target) {
        if (value.contains(field)) {
            target = modular_enum<std::remove_reference_t<decltype(target)>>(value.at(field), 2);
        }
    };
    law("control_precision", p.control_precision);
    law("signal_precision", p.signal_precision);
    law("parameter_precision", p.parameter_precision);
    law("target_precision", p.target_precision);
    law("mapping_precision", p.mapping_precision);
    p.name = value.at("name").get<std::string>();
    p.nodes = list<m::PatchNode>(value.at("nodes"), node);
    p.cables = list<m::Cable>(value.at("cables"), [](const Json& c) {
        // Scale and offset are read separately, so one cable may mix a binary32 scale with a
        // binary64 offset.
        return m::Cable{port(c.at("from")), port(c.at("to")), mapping(c.at("scale")),
                        mapping(c.at("offset"))};
    });
    // Modulations may be left out, unlike cables, whose list must be written even when empty.
    if (value.contains("modulations")) {
        p.modulations = list<m::Modulation>(value.at("modulations"), [](const Json& c) {
            return m::Modulation{port(c.at("from")), key(c.at("target")), mapping(c.at("scale")),
                                 mapping(c.at("offset"))};
        });
    }
    p.output = id_of<m::NodeId>(value.at("output"));
    const Json& voice = value.at("voice");
    const Json& envelope = voice.at("envelope");
    // The inner braces fill the envelope in the order attack, decay, sustain, release; velocity
    // amount and gain follow it.
    p.voice = {{binary32(envelope.at("attack_ms")), binary32(envelope.at("decay_ms")),
                binary32(envelope.at("sustain")), binary32(envelope.at("release_ms"))},
               binary32(voice.at("velocity_amount")),
               binary32(voice.at("gain"))};
    // This law stands at the top level of the document, beside "voice" and not inside it.
    law("voice_envelope_law", p.voice_envelope_law);
    if (value.contains("play_mode")) {
        const Json& mode = value.at("play_mode");
        // Only a monophonic mode is accepted in writing; any other way of playing has to be
        // expressed by leaving the field out.
        if (mode.at("type") != "monophonic") {
            refuse("a written play mode is monophonic");
        }
        p.play_mode = synth_core::VoiceConfig::monophonic(mono(mode.at("config")));
    }
    p.macros = list<m::PatchMacro>(value.at("macros"), [](const Json& macro) {
        return m::PatchMacro{
            macro.at("id").get<std::uint32_t>(), macro.at("name").get<std::string>(),
            mapping(macro.at("value")),
            list<m::MacroRoute>(macro.at("routes"), [](const Json& route) {
                return m::MacroRoute{key(route.at("target")), mapping(route.at("depth"))};
            })};
    });
    p.quality = modular_enum<m::RenderQuality>(value.at("quality"), 3);
    p.wavetables = list<m::WavetableAsset>(value.at("wavetables"), [](const Json& asset) {
        return m::WavetableAsset{id_of<m::WavetableId>(asset.at("id")),
                                 list<std::vector<float>>(asset.at("frames"), samples)};
    });
    if (value.contains("tuning")) {
        p.tuning = tuning(value.at("tuning"));
    }
    if (value.contains("tuning_controls")) {
        const Json& controls = value.at("tuning_controls");
        p.tuning_controls.transpose_semitones = binary32(controls.at("transpose_semitones"));
        p.tuning_controls.fine_cents = binary32(controls.at("fine_cents"));
        // The key must be present even when there is no reference: null gives an empty optional,
        // while an absent key throws.
        const Json& reference = controls.at("reference_hz");
        p.tuning_controls.reference_hz =
            reference.is_null() ? std::nullopt : std::optional(reference.get<double>());
    }
    if (value.contains("control_memory")) {
        p.control_memory = memory(value.at("control_memory"));
    }
    if (value.contains("spectra")) {
        p.spectra = list<m::SpectrumAsset>(value.at("spectra"), [](const Json& asset) {
            return m::SpectrumAsset{
                id_of<m::SpectrumId>(asset.at("id")),
                list<std::vector<m::SpectralPartial>>(asset.at("frames"), [](const Json& frame) {
                    return list<m::SpectralPartial>(frame, [](const Json& partial) {
                        return m::SpectralPartial{binary32(partial.at("ratio")),
                                                  binary32(partial.at("level")),
                                                  binary32(partial.at("phase"))};
                    });
                })};
        });
    }
    if (value.contains("samples")) {
        p.samples = list<m::SampleAsset>(value.at("samples"), [](const Json& asset) {
            m::SampleAsset sample;
            sample.id = id_of<m::SampleId>(asset.at("id"));
            sample.sample_rate = asset.at("sample_rate").get<std::uint32_t>();
            sample.root_frequency = binary32(asset.at("root_frequency"));
            sample.channels = asset.at("channels").get<std::uint8_t>();
            sample.pcm = samples(asset.at("pcm"));
            sample.edge = modular_enum<m::SampleLoopMode>(asset.at("edge"), 2);
            // The one optional field of a sample; the others throw when absent.
            if (asset.contains("reduction")) {
                sample.reduction = modular_enum<m::SampleReduction>(asset.at("reduction"), 2);
            }
            return sample;
        });
    }
    return p;
}

} // namespace

std::optional<m::ModularPatch> read_patch(std::string_view text) {
    try {
        // Parsing and reading share one try block, so malformed text and a well-formed document of
        // the wrong shape are reported the same way.
        return patch(Json::parse(text));
    } catch (const std::exception& failure) {
        // ADD_FAILURE marks the running test as failed but does not stop it, so the caller must
        // check the optional before using it.
        ADD_FAILURE() << "not a patch document: " << failure.what();
        return std::nullopt;
    }
}

} // namespace modular_patch_reading
