// The pretty JSON text of a modular patch and of each of its records.
#include <synth_core/synth/modular/document/patch_writer.hpp>
#include <synth_core/synth/modular/document/pretty_json.hpp>

#include "modular_patch_reading.hpp"
#include "modular_test_support.hpp"

#include <base_core/testing/decimal_reference.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace modular_patch_writer_test {

namespace m = synth_core::modular;
using synth_core::GlideKind;
using synth_core::GlideLaw;
using synth_core::MonoVoiceConfig;
using synth_core::VoiceConfig;

// Gives the text of a single record through the free serialize overloads, of which some return a
// WriteResult and others do not. The return type is inspected in decltype, which does not run the
// call, so the record is written once. Failures are noted with EXPECT because ASSERT cannot be
// used in a function that returns a value.
template <typename Record>
std::string written(const Record& record) {
    std::string out;
    m::PrettyJsonWriter writer(out);
    // The branch not taken is discarded at compile time; a plain if would not compile for
    // overloads whose result has no has_value().
    if constexpr (std::is_same_v<decltype(m::serialize(record, writer)), m::WriteResult>) {
        EXPECT_TRUE(m::serialize(record, writer).has_value());
    } else {
        m::serialize(record, writer);
    }
    // Depth zero means that each object and array the record opened was closed again. A nested
    // record that left one open would shift the indentation of whatever followed it.
    EXPECT_EQ(writer.depth(), 0u);
    return out;
}

// Goes through the patch's own serialize member, which can fail. On failure the test is marked
// failed, yet whatever text was produced is still returned, so callers may report further
// mismatches after the first one.
std::string written_patch(const m::ModularPatch& patch) {
    std::string out;
    const auto done = patch.serialize(out);
    EXPECT_TRUE(done.has_value());
    return out;
}

// The member names of the document's top level, in written order.
std::vector<std::string> top_level_keys(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t at = 0;
    // A top-level name stands after a newline and exactly two spaces. Deeper names have at least
    // four, so their third character is a space and not a quote, and a newline within a string
    // value is written as an escape and cannot match.
    while ((at = text.find("\n  \"", at)) != std::string_view::npos) {
        // The pattern is four characters long, so the name starts at at + 4. For a newline, two
        // spaces and "name" found at 0, start is 4, the closing quote is at 8, and the four
        // characters between them are kept.
        const std::size_t start = at + 4;
        const std::size_t end = text.find('"', start);
        keys.emplace_back(text.substr(start, end - start));
        // Continuing from the closing quote guarantees progress and cannot skip the next member,
        // which begins on a later line.
        at = end;
    }
    return keys;
}

// A plain substring test. Callers include the neighbouring comma, newline or indentation in the
// piece when the place of a member matters, not just its value.
bool holds(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

// The index counts from zero, while the written name counts from one: index 63 becomes
// partial_ratio_64. The index is not checked here, which lets a test build one that lies beyond
// the bound.
m::NodeParameter partial_ratio(std::uint8_t index) {
    return m::NodeParameter{m::ParameterId::PartialRatio, index};
}

// A patch with every optional field present and every record written at
// least once, all in the binary64 laws where a law applies.
m::ModularPatch every_record() {
    using K = m::ModularNodeKind;
    m::ModularPatch patch = modular_test_support::binary64_patch();
    patch.schema_version = 46;
    patch.mapping_precision = m::NumericPrecision::Binary64;
    // Mixes the cases of string writing: a quote, two control characters with short escapes, one
    // without, and a two-byte UTF-8 letter. All of them have to survive the outside parser
    // unchanged.
    patch.name = "every \"record\"\n\t\x02 gr\xc3\xbcn";
    m::PatchNode bank = modular_test_support::node(
        3, {K::SpectralMorph{4, m::SpectrumId{1}, m::SpectralInterpolation::Cartesian}});
    // The entries are out of index order on purpose for the round trip: 63 stands before 0, so a
    // reader or writer that sorted them would give a patch unequal to this one.
    bank.parameters = m::AuthoredParameters::binary64(
        {{{m::ParameterId::Level}, 0.1}, {partial_ratio(63), 1e-300}, {partial_ratio(0), -2.5}});
    // These fields are set regardless of whether they suit a spectral morph. Validation would
    // refuse fm_numerics on this node kind, but serialize does not validate, and here it is enough
    // that the fields get written.
    bank.stochastic_identity = 77;
    bank.sync_filter = m::SyncWaveShape::Triangle;
    bank.phase_source_law = m::PhaseSourceLaw::Reconstructed20;
    bank.fm_numerics = m::NodeNumerics::Binary64;
    patch.nodes.push_back(bank);
    patch.nodes.push_back(modular_test_support::node(4, {K::Granular{m::SampleId{2}, 16}}));
    patch.nodes.push_back(modular_test_support::node(5, {K::ColoredNoise{3}}));
    patch.cables.push_back({{m::NodeId{3}, 1},
                            {m::NodeId{2}, 0},
                            m::MappingValue::binary64(0.5),
                            m::MappingValue::binary64(-1e-7)});
    m::Modulation modulation = modular_test_support::modulation(
        5, 0, 3, m::NodeParameter{m::ParameterId::UnisonRatio, 15});
    // Both scalars are given as binary64 to agree with the patch's mapping precision; the helper's
    // own choice is replaced.
    modulation.scale = m::MappingValue::binary64(0.75);
    modulation.offset = m::MappingValue::binary64(0.0);
    patch.modulations.push_back(modulation);
    patch.voice = {{1.5f, 20.0f, 0.1f, 1e4f}, 0.3f, 0.7f};
    patch.voice_envelope_law = m::PhaseLawAccuracy::Accurate;
    MonoVoiceConfig mono;
    mono.glide = GlideLaw::exponential({12.5f, 300.0f});
    patch.play_mode = VoiceConfig::monophonic(mono);
    patch.macros.push_back(
        {11,
         "Cutoff",
         m::MappingValue::binary64(0.25),
         {{{m::NodeId{3}, {m::ParameterId::Level}}, m::MappingValue::binary64(-0.5)}}});
    patch.quality = m::RenderQuality::X4;
    // The second frame is empty, so an empty array nested inside a filled one is covered too.
    patch.wavetables.push_back({m::WavetableId{9}, {{0.0f, 0.5f, -1.0f}, {}}});
    m::PatchTuning::Scale scale;
    // Uses both kinds of interval, a ratio and a value in cents, because they are written with
    // different members after their type.
    scale.scale = {"just", {{m::ScaleInterval::Ratio{5, 4}}, {m::ScaleInterval::Cents{701.955}}}};
    // The middle degree is absent. It must come back as a hole in the same position, or the degree
    // after it would move to another key.
    scale.mapping.degrees = {0, std::nullopt, 1};
    scale.mapping.formal_octave = -2;
    patch.tuning = {scale};
    patch.tuning_controls = {432.5, 7.0f, -3.25f};
    // Sets all four optional fields, in contrast to the key frequencies case of the round trip,
    // where the record is present but empty.
    patch.control_memory = m::ControlMemory{MonoVoiceConfig{}, synth_core::LinearGlidePair{},
                                            synth_core::ExponentialGlidePair{}, 415.0};
    patch.spectra.push_back({m::SpectrumId{1}, {{{1.0f, 0.5f, 0.0f}}, {{3.0f, 0.125f, 0.5f}}}});
    m::SampleAsset sample;
    sample.id = m::SampleId{2};
    sample.channels = 2;
    // The last value is the largest finite float. It must be written with digits that do not round
    // up to infinity when read back as a float.
    sample.pcm = {0.25f, -0.25f, 1.0f, 3.4028235e38f};
    sample.edge = m::SampleLoopMode::Periodic;
    sample.reduction = m::SampleReduction::BalancedF64;
    patch.samples.push_back(sample);
    return patch;
}

} // namespace modular_patch_writer_test
using namespace modular_patch_writer_test;

// Three comparisons work together. The patch read from the first text must equal the original, so
// nothing was lost; writing that patch must give the same bytes; and reading those bytes must give
// the same patch again. Comparing the texts alone would miss a field that the writer leaves out
// both times.
TEST(PatchWriter, ReadingTheTextBackAndWritingItAgainChangesNothing) {
    struct Case {
        std::string name;
        m::ModularPatch patch;
    };
    m::ModularPatch key_frequencies = modular_test_support::oscillator_patch();
    // Covers the tuning alternative that every_record() does not use, with a hole between two
    // frequencies and a last value that needs all its binary64 digits.
    key_frequencies.tuning.value =
        m::PatchTuning::KeyFrequencies{"keys", 48, {110.0, std::nullopt, 116.54094037952248}};
    // An engaged but empty record has to be read back as present. Were it written like an absent
    // one, the comparison with the original would fail.
    key_frequencies.control_memory.emplace();
    const Case cases[] = {
        {"empty", m::ModularPatch{}},
        {"oscillator", modular_test_support::oscillator_patch()},
        {"key frequencies", key_frequencies},
        {"every record", every_record()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = written_patch(c.patch);
        const std::optional<m::ModularPatch> read = modular_patch_reading::read_patch(first);
        // This ASSERT stands in the test body, so a text that cannot be read ends the whole test
        // and the remaining cases are not tried. It has to come before read is dereferenced.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.patch);
        const std::string second = written_patch(*read);
        EXPECT_EQ(second, first);
        const std::optional<m::ModularPatch> again = modular_patch_reading::read_patch(second);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *read);
    }
}

// Fixes the exact text, including indentation, empty arrays kept as [] on the member's line and no
// newline after the last brace. These nine names are written even when their values are empty or
// default; the other thirteen top-level names must not show up here.
TEST(PatchWriter, TheMinimalPatchWritesExactlyItsAlwaysWrittenKeys) {
    m::ModularPatch patch;
    patch.schema_version = 27;
    EXPECT_EQ(written_patch(patch), R"({
  "schema_version": 27,
  "name": "",
  "nodes": [],
  "cables": [],
  "output": 0,
  "voice": {
    "envelope": {
      "attack_ms": 5.0,
      "decay_ms": 150.0,
      "sustain": 0.7,
      "release_ms": 250.0
    },
    "velocity_amount": 1.0,
    "gain": 0.5
  },
  "macros": [],
  "quality": "x1",
  "wavetables": []
})");
}

TEST(PatchWriter, EachOptionalKeyIsWrittenInItsPlaceWhenItsRuleHolds) {
    // Holds the nine constant names and the thirteen optional ones in written order. The
    // comparison below is between ordered lists, so a name in the wrong place fails just as a
    // missing or additional one does.
    const std::vector<std::string> every_key = {"schema_version",
                                                "control_precision",
                                                "signal_precision",
                                                "parameter_precision",
                                                "target_precision",
                                                "mapping_precision",
                                                "name",
                                                "nodes",
                                                "cables",
                                                "modulations",
                                                "output",
                                                "voice",
                                                "voice_envelope_law",
                                                "play_mode",
                                                "macros",
                                                "quality",
                                                "wavetables",
                                                "tuning",
                                                "tuning_controls",
                                                "control_memory",
                                                "spectra",
                                                "samples"};
    m::ModularPatch patch;
    patch.control_precision = m::ControlPrecision::Precise;
    patch.signal_precision = m::NumericPrecision::Binary64;
    patch.parameter_precision = m::NumericPrecision::Binary64;
    patch.target_precision = m::NumericPrecision::Binary64;
    patch.mapping_precision = m::NumericPrecision::Binary64;
    // A single default entry is enough to bring out the modulations member; the same goes for the
    // spectra and samples further down. An empty list leaves the member out.
    patch.modulations.push_back({});
    patch.voice_envelope_law = m::PhaseLawAccuracy::Accurate;
    patch.play_mode = VoiceConfig::monophonic({});
    patch.tuning.value = m::PatchTuning::KeyFrequencies{};
    // Negative zero compares equal to the default 0.0, so a writer that tested for a difference
    // with == would drop the controls and lose the sign.
    patch.tuning_controls.fine_cents = -0.0f;
    patch.control_memory.emplace();
    patch.spectra.push_back({});
    patch.samples.push_back({});
    const std::string text = written_patch(patch);
    EXPECT_EQ(top_level_keys(text), every_key);
    EXPECT_TRUE(holds(text, "\n  \"control_precision\": \"precise\",\n"));
    EXPECT_TRUE(holds(text, "\n  \"mapping_precision\": \"binary64\",\n"));
    EXPECT_TRUE(holds(text, "\n  \"voice_envelope_law\": \"accurate\",\n"));
    // An empty control memory is still an object; -0.0 keeps the controls.
    EXPECT_TRUE(holds(text, "\n  \"control_memory\": {},\n"));
    // An unset reference frequency is written as null and not left out. It has no comma after it
    // because it is the last member of its object.
    EXPECT_TRUE(holds(text, "\n    \"fine_cents\": -0.0,\n    \"reference_hz\": null\n"));
    EXPECT_EQ(text.back(), '}');
}

// JSON has no spelling for NaN or infinity. The member must still be there with null as its value,
// since leaving it out would change the shape of the record.
TEST(PatchWriter, NonFiniteValuesAreNullWhereverTheyStand) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    m::ModularPatch patch;
    patch.voice.gain = nan;
    patch.voice.envelope.attack_ms = -inf;
    // One cable carries both widths. The binary32 infinity turns into a bare null, while the
    // binary64 NaN keeps its wrapping object with null inside, so the width can still be told from
    // the text.
    patch.cables.push_back({{m::NodeId{1}, 0},
                            {m::NodeId{2}, 1},
                            m::MappingValue::binary32(inf),
                            m::MappingValue::binary64(std::numeric_limits<double>::quiet_NaN())});
    m::PatchNode node = modular_test_support::node(1, {m::ModularNodeKind::Oscillator{}});
    node.parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Level}, inf}});
    patch.nodes.push_back(node);
    const std::string text = written_patch(patch);
    EXPECT_TRUE(holds(text, "\"gain\": null\n"));
    EXPECT_TRUE(holds(text, "\"attack_ms\": null,"));
    EXPECT_TRUE(holds(text, "\"scale\": null,"));
    EXPECT_TRUE(holds(text, "\"offset\": {\n        \"binary64\": null\n      }"));
    EXPECT_TRUE(holds(text, "\"level\": null\n"));
}

// A float is printed with the fewest digits that identify it among floats. Whole values keep a
// trailing .0, as in 16777216.0, while 1e13 and 1e-7 take the exponent form, with a plus sign on
// the positive exponent.
TEST(PatchWriter, Binary32NumbersKeepTheirOwnShortestDigits) {
    struct Case {
        float value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {-0.0f, "-0.0"},
        {1e-7f, "1e-7"},
        {1e13f, "1e+13"},
        {3.4028235e38f, "3.4028235e+38"},
        {16777216.0f, "16777216.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // A binary32 mapping value has no wrapper, so the text of the whole record is the number
        // itself.
        EXPECT_EQ(written(m::MappingValue::binary32(c.value)), c.text);
    }
    // The widened value has other digits.
    EXPECT_EQ(written(m::MappingValue::binary64(static_cast<double>(0.1f))),
              "{\n  \"binary64\": 0.10000000149011612\n}");
    EXPECT_EQ(written(m::MappingValue::binary64(0.25)), "{\n  \"binary64\": 0.25\n}");
}

// A patch is never read back by the program, so its numbers are held to the
// reference reader: std::from_chars reads each written number back to the
// same bits at its own width, and no shorter text would.
TEST(PatchWriter, EveryNumberIsTheShortestTextThatReadsBackAtItsWidth) {
    using base_core::testing::shortest_round_trip_fault;
    // Picks the edges of the format: the smallest subnormal and normal values, both extremes, the
    // float next to 1.0, negative zero, and 16777216, which is 2 to the 24th, where floats stop
    // representing every integer.
    const float binary32_values[] = {
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(),
        0.72f,
        -0.0f,
        1.0000001f,
        16777216.0f,
    };
    for (const float value : binary32_values) {
        const std::string text = written(m::MappingValue::binary32(value));
        SCOPED_TRACE(text);
        // The helper returns a description of the fault, or an empty string when the text is
        // right. The value is passed as a float here and as a double below, so that each is judged
        // at its own width.
        EXPECT_EQ(shortest_round_trip_fault(text, value), "");
    }
    // 9007199254740994 is 2 to the 53rd plus 2, in the range where neighbouring doubles are 2
    // apart. The widened 0.1f needs many more digits than 0.1 does.
    const double binary64_values[] = {
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        9007199254740994.0,
        static_cast<double>(0.1f),
        -1e-300,
        -0.0,
    };
    constexpr std::string_view opening = "{\n  \"binary64\": ";
    constexpr std::string_view closing = "\n}";
    for (const double value : binary64_values) {
        const std::string object = written(m::MappingValue::binary64(value));
        SCOPED_TRACE(object);
        // The lengths subtracted below assume this wrapper. Should it be missing, the subtraction
        // could wrap around to a huge unsigned length, so the test stops here.
        ASSERT_TRUE(object.starts_with(opening) && object.ends_with(closing));
        // Cuts the number out of its object: for -0.0 the object has 22 characters, the opening 16
        // and the closing 2, which leaves 4. The cut is a view into object, so object must stay
        // alive while text is used.
        const std::string_view text = std::string_view(object).substr(
            opening.size(), object.size() - opening.size() - closing.size());
        EXPECT_EQ(shortest_round_trip_fault(text, value), "");
    }
}

TEST(PatchWriter, TextsUseTheStandardEscapes) {
    m::ModularPatch patch;
    patch.name = "line\nand \"quote\" and \x01 and \\";
    EXPECT_TRUE(holds(written_patch(patch), R"("name": "line\nand \"quote\" and \u0001 and \\",)"));
}

TEST(PatchWriter, ABankMemberBelowItsBoundIsWrittenAndOneAtItFailsTheWrite) {
    // A parameter with an index can stand in three places of a patch, and each of them has to pass
    // the failure up to the patch's serialize. The lambdas capture nothing, so they convert to the
    // plain function pointer held here.
    struct Place {
        std::string name;
        void (*put)(m::ModularPatch&, m::NodeParameter);
    };
    const Place places[] = {
        {"parameter map",
         [](m::ModularPatch& p, m::NodeParameter parameter) {
             m::PatchNode node = modular_test_support::node(1, {m::ModularNodeKind::Additive{64}});
             node.parameters = m::AuthoredParameters::binary32({{parameter, 2.0f}});
             p.nodes.push_back(node);
         }},
        {"modulation target",
         [](m::ModularPatch& p, m::NodeParameter parameter) {
             p.modulations.push_back(modular_test_support::modulation(1, 0, 2, parameter));
         }},
        {"macro route target",
         [](m::ModularPatch& p, m::NodeParameter parameter) {
             p.macros.push_back({0,
                                 "macro",
                                 m::MappingValue::binary32(0.5f),
                                 {{{m::NodeId{2}, parameter}, m::MappingValue::binary32(1.0f)}}});
         }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        // A new patch is made for each half, so the accepted entry is not present when the refused
        // one is written.
        m::ModularPatch within;
        place.put(within, partial_ratio(63));
        EXPECT_TRUE(holds(written_patch(within), "\"partial_ratio_64\""));

        m::ModularPatch beyond;
        // Index 64 is the first one past the bound, directly after the accepted 63. Nothing stops
        // it while the patch is being built; the refusal comes when it is written.
        place.put(beyond, partial_ratio(64));
        std::string out;
        // Only the error is checked. What out holds after a failed write is left open, so a caller
        // should not rely on it.
        const auto refused = beyond.serialize(out);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), m::PatchWriteError::IndexedParameterBound);
        EXPECT_EQ(m::message(refused.error()), "indexed parameter exceeds its bound");
    }
}

TEST(PatchWriter, AParameterMapIsAnObjectInEitherLaw) {
    EXPECT_EQ(written(m::AuthoredParameters::binary32({})), "{}");
    // The wrapper remains even with no entries. Without it an empty binary64 map would read back
    // as a binary32 one, and the map's precision is something that validation compares with the
    // target law.
    EXPECT_EQ(written(m::AuthoredParameters::binary64({})), "{\n  \"binary64\": {}\n}");
    // List order, not id order.
    EXPECT_EQ(written(m::AuthoredParameters::binary64(
                  {{{m::ParameterId::Level}, 0.5}, {{m::ParameterId::Ratio}, 2.0}})),
              "{\n  \"binary64\": {\n    \"level\": 0.5,\n    \"ratio\": 2.0\n  }\n}");
}

// Laws at their default are left out, which keeps the text of ordinary nodes short. The parameters
// member is written even when it is empty, and it stays last after any laws.
TEST(PatchWriter, ANodeWithEveryLawAtZeroWritesItsIdKindAndParametersOnly) {
    const m::PatchNode plain = modular_test_support::node(7, {m::ModularNodeKind::Vca{}});
    EXPECT_EQ(written(plain), R"({
  "id": 7,
  "kind": {
    "type": "vca"
  },
  "parameters": {}
})");
    // Sets all eleven optional fields to values other than their defaults on a plain vca node. The
    // exact text fixes their order, and shows that the writer does not ask whether a law suits the
    // node's kind.
    m::PatchNode every = plain;
    every.stochastic_identity = 9;
    every.sync_filter = m::SyncWaveShape::Cubic;
    every.phase_source_law = m::PhaseSourceLaw::Moment20;
    every.lfo_phase_law = m::PhaseLawAccuracy::Accurate;
    every.oscillator_phase_law = m::PhaseLawAccuracy::Accurate;
    every.oscillator_tuning_law = m::NumericPrecision::Binary64;
    every.oscillator_precision = m::NodeNumerics::Binary64;
    every.envelope_law = m::PhaseLawAccuracy::Accurate;
    every.filter_numerics = m::NodeNumerics::Binary64;
    every.function_numerics = m::NodeNumerics::Binary64;
    every.fm_numerics = m::NodeNumerics::Binary64;
    EXPECT_EQ(written(every), R"({
  "id": 7,
  "kind": {
    "type": "vca"
  },
  "stochastic_identity": 9,
  "sync_filter": "cubic",
  "phase_source_law": "moment20",
  "lfo_phase_law": "accurate",
  "oscillator_phase_law": "accurate",
  "oscillator_tuning_law": "binary64",
  "oscillator_precision": "binary64",
  "envelope_law": "accurate",
  "filter_numerics": "binary64",
  "function_numerics": "binary64",
  "fm_numerics": "binary64",
  "parameters": {}
})");
}

TEST(PatchWriter, NodeKindsWriteTheirTypeThenTheirPayload) {
    using K = m::ModularNodeKind;
    struct Case {
        K kind;
        std::string_view text;
    };
    // Covers kinds with no payload, with one member and with several. The two filter kinds take
    // their modes from different enums but share the spelling highpass, and referenced banks and
    // samples appear as bare id numbers.
    const Case cases[] = {
        {{K::Performance{}}, "{\n  \"type\": \"performance\"\n}"},
        {{K::Oscillator{m::OscillatorShape::Saw}},
         "{\n  \"type\": \"oscillator\",\n  \"waveform\": \"saw\"\n}"},
        {{K::CombResonator{40, m::CombFeedbackLaw::DecayNegative}},
         "{\n  \"type\": \"comb_resonator\",\n  \"minimum_frequency_hz\": 40,\n"
         "  \"mode\": \"decay_negative\"\n}"},
        {{K::Unison{m::OscillatorShape::Pulse, 7}},
         "{\n  \"type\": \"unison\",\n  \"waveform\": \"pulse\",\n  \"oscillators\": 7\n}"},
        {{K::Wavetable{m::WavetableId{3}}}, "{\n  \"type\": \"wavetable\",\n  \"bank\": 3\n}"},
        {{K::Filter{m::FilterMode::Highpass}},
         "{\n  \"type\": \"filter\",\n  \"mode\": \"highpass\"\n}"},
        {{K::LadderFilter{m::EdgeFilterMode::Highpass}},
         "{\n  \"type\": \"ladder_filter\",\n  \"mode\": \"highpass\"\n}"},
        {{K::Math{m::MathOperation::Clamp}},
         "{\n  \"type\": \"math\",\n  \"operation\": \"clamp\"\n}"},
        {{K::Slew{m::CurveLaw::Exponential}},
         "{\n  \"type\": \"slew\",\n  \"mode\": \"exponential\"\n}"},
        {{K::ControlSequencer{16}}, "{\n  \"type\": \"control_sequencer\",\n  \"steps\": 16\n}"},
        {{K::FunctionGenerator{4, m::FunctionMode::Gated}},
         "{\n  \"type\": \"function_generator\",\n  \"segments\": 4,\n  \"mode\": \"gated\"\n}"},
        {{K::SpectralMorph{12, m::SpectrumId{2}, m::SpectralInterpolation::Cartesian}},
         "{\n  \"type\": \"spectral_morph\",\n  \"partials\": 12,\n  \"bank\": 2,\n"
         "  \"interpolation\": \"cartesian\"\n}"},
        {{K::Granular{m::SampleId{5}, 8}},
         "{\n  \"type\": \"granular\",\n  \"sample\": 5,\n  \"grains\": 8\n}"},
        {{K::SampleHoldBank{3}}, "{\n  \"type\": \"sample_hold_bank\",\n  \"channels\": 3\n}"},
    };
    for (const Case& c : cases) {
        // Names the failing kind in the report by its own type text, as the rows have no name of
        // their own.
        SCOPED_TRACE(std::string(c.kind.type_text()));
        EXPECT_EQ(written(c.kind), c.text);
    }
}

TEST(PatchWriter, PlayModeAndGlideLaws) {
    EXPECT_EQ(written(VoiceConfig::polyphonic()), "{\n  \"type\": \"polyphonic\"\n}");
    // With the glide off there are no rates to write, so the type stands alone. Linear and
    // exponential glides name their two numbers differently, in semitones per second and in
    // milliseconds, so the member names also tell the law.
    EXPECT_EQ(written(GlideLaw::off()), "{\n  \"type\": \"off\"\n}");
    EXPECT_EQ(written(GlideLaw::linear({12.0f, -0.0f})),
              "{\n  \"type\": \"linear\",\n  \"rise_semitones_per_second\": 12.0,\n"
              "  \"fall_semitones_per_second\": -0.0\n}");
    // A tag beyond the known ones is exponential, as the validity test reads it.
    EXPECT_EQ(written(GlideLaw{static_cast<GlideKind>(7), 0.01f, 60000.0f}),
              "{\n  \"type\": \"exponential\",\n  \"rise_ms\": 0.01,\n  \"fall_ms\": 60000.0\n}");
    // Every mono field is written, also with the glide off.
    MonoVoiceConfig mono;
    // These four settings are chosen to make a swapped or constant text visible in the exact
    // comparison below.
    mono.priority = synth_core::VoicePriority::HighestKey;
    mono.legato = false;
    mono.velocity = synth_core::VelocityMode::FollowNote;
    mono.glide_application = synth_core::GlideApplication::Always;
    EXPECT_EQ(written(VoiceConfig::monophonic(mono)), R"({
  "type": "monophonic",
  "config": {
    "priority": "highest_key",
    "legato": false,
    "velocity": "follow_note",
    "glide_application": "always",
    "glide": {
      "type": "off"
    }
  }
})");
}

// Here an absent field is left out altogether, unlike the reference frequency of the tuning
// controls, which is written as null. A reader can so tell a value that was never remembered from
// one that is present.
TEST(PatchWriter, ControlMemoryWritesThePresentFieldsOnly) {
    m::ControlMemory memory;
    EXPECT_EQ(written(memory), "{}");
    // The pair is written without a type member, as the field's name already says which glide law
    // it belongs to.
    memory.exponential_glide = synth_core::ExponentialGlidePair{80.0f, 120.0f};
    memory.reference_hz = 432.0;
    EXPECT_EQ(written(memory), R"({
  "exponential_glide": {
    "rise_ms": 80.0,
    "fall_ms": 120.0
  },
  "reference_hz": 432.0
})");
}

TEST(PatchWriter, TuningRecords) {
    m::TuningControls controls;
    // Changing one control still writes all three, with the untouched ones at 0.0 and null.
    controls.transpose_semitones = -12.0f;
    EXPECT_EQ(written(controls), "{\n  \"transpose_semitones\": -12.0,\n  \"fine_cents\": 0.0,\n"
                                 "  \"reference_hz\": null\n}");

    m::PatchTuning::KeyFrequencies keys;
    keys.name = "k";
    keys.reference_key = 60;
    // A key without a frequency becomes null in its position. Dropping it would shift the later
    // entries onto other keys.
    keys.frequencies_hz = {261.625, std::nullopt};
    EXPECT_EQ(written(m::PatchTuning{keys}), R"({
  "type": "key_frequencies",
  "name": "k",
  "reference_key": 60,
  "frequencies_hz": [
    261.625,
    null
  ]
})");

    m::PatchTuning::Scale scale;
    scale.scale.name = "s";
    scale.scale.intervals = {{m::ScaleInterval::Ratio{3, 2}}, {m::ScaleInterval::Cents{1200.0}}};
    scale.mapping.formal_octave = -1;
    // Degrees may be absent or negative, and both must keep their place in the list. The other
    // mapping members in the expected text, such as 0, 127, 60, 69 and 440.0, are the defaults,
    // since this test does not touch them.
    scale.mapping.degrees = {0, std::nullopt, -2};
    EXPECT_EQ(written(m::PatchTuning{scale}), R"({
  "type": "scale",
  "scale": {
    "name": "s",
    "intervals": [
      {
        "type": "ratio",
        "numerator": 3,
        "denominator": 2
      },
      {
        "type": "cents",
        "value": 1200.0
      }
    ]
  },
  "mapping": {
    "first_key": 0,
    "last_key": 127,
    "middle_key": 60,
    "reference_key": 69,
    "reference_hz": 440.0,
    "formal_octave": -1,
    "degrees": [
      0,
      null,
      -2
    ]
  }
})");
}

// The same asset is written twice, differing in the reduction alone. With the default the text
// ends after edge; the balanced one adds one more member at the end, so the text of a default
// asset stays as it was.
TEST(PatchWriter, SampleAssetsWriteTheirReductionOnlyWhenBalanced) {
    m::SampleAsset sample;
    sample.id = m::SampleId{4};
    sample.pcm = {0.5f, -0.25f};
    const std::string ordered = written(sample);
    EXPECT_EQ(ordered, R"({
  "id": 4,
  "sample_rate": 48000,
  "root_frequency": 440.0,
  "channels": 1,
  "pcm": [
    0.5,
    -0.25
  ],
  "edge": "clamp"
})");
    sample.reduction = m::SampleReduction::BalancedF64;
    EXPECT_TRUE(
        holds(written(sample), "\"edge\": \"clamp\",\n  \"reduction\": \"balanced_f64\"\n}"));
}

TEST(SpectrumAsset, WritesItsIdThenItsFramesOfPartials) {
    m::SpectrumAsset asset;
    asset.id = m::SpectrumId{11};
    // Two frames of unequal size: the first has two partials and the second none. An empty frame
    // must still be written as an empty array, because the frames are told apart by their
    // position.
    asset.frames = {{{1.0f, 0.5f, 0.25f}, {2.0f, 0.1f, -0.5f}}, {}};
    EXPECT_EQ(written(asset), R"({
  "id": 11,
  "frames": [
    [
      {
        "ratio": 1.0,
        "level": 0.5,
        "phase": 0.25
      },
      {
        "ratio": 2.0,
        "level": 0.1,
        "phase": -0.5
      }
    ],
    []
  ]
})");
    EXPECT_EQ(written(m::SpectrumAsset{}), "{\n  \"id\": 0,\n  \"frames\": []\n}");
}

TEST(PatchWriter, CablesModulationsAndMacrosWriteTheirFieldsInOrder) {
    m::ModularPatch patch;
    // The patch declares binary64 mappings, yet the cable's offset and the macro's value below are
    // binary32 and are written bare. The form of a scalar follows the width of the value itself,
    // not the law of the patch.
    patch.mapping_precision = m::NumericPrecision::Binary64;
    patch.cables.push_back({{m::NodeId{1}, 2},
                            {m::NodeId{3}, 4},
                            m::MappingValue::binary64(0.25),
                            m::MappingValue::binary32(0.25f)});
    // A macro without routes still writes an empty routes array, so its four members are present
    // in either case.
    patch.macros.push_back({9, "Tone", m::MappingValue::binary32(0.5f), {}});
    const std::string text = written_patch(patch);
    EXPECT_TRUE(holds(text, R"("cables": [
    {
      "from": {
        "node": 1,
        "port": 2
      },
      "to": {
        "node": 3,
        "port": 4
      },
      "scale": {
        "binary64": 0.25
      },
      "offset": 0.25
    }
  ],)"));
    EXPECT_TRUE(holds(text, R"("macros": [
    {
      "id": 9,
      "name": "Tone",
      "value": 0.5,
      "routes": []
    }
  ],)"));
    EXPECT_EQ(written(m::ParameterKey{m::NodeId{2}, {m::ParameterId::Level}}),
              "{\n  \"node\": 2,\n  \"parameter\": \"level\"\n}");
}

TEST(PatchWriter, WritingTwiceGivesTheSameBytesAndAppends) {
    const m::ModularPatch patch = modular_test_support::oscillator_patch();
    // Text already in the string must be kept: serialize appends to it and does not clear it
    // first. A caller who reuses a string has to empty it before writing.
    std::string out = "prefix";
    ASSERT_TRUE(patch.serialize(out).has_value());
    EXPECT_EQ(out, "prefix" + written_patch(patch));
    // A copy of the patch gives the same bytes, so the text depends on the patch's contents and
    // not on where its data happens to lie in memory.
    EXPECT_EQ(written_patch(patch), written_patch(m::ModularPatch(patch)));
}

} // namespace
