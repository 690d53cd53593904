// The modular patch document: node kinds and their equality, the texts of
// its enumerations, the laws of authored parameters and mapping values, the
// rules by which a field is left out of the written form, and deep copies.
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace modular_patch_document_test {
namespace {

namespace m = synth_core::modular;
using m::ModularNodeKind;
using m::NodeKindTag;

// A kind is a variant, and its tag is the index of the alternative it holds. The texts are looked
// up by that tag, so the order of the alternatives and of the tags must change together.
TEST(ModularNodeKind, TagsAreTheVariantPositions) {
    struct Case {
        ModularNodeKind kind;
        NodeKindTag tag;
        // The written type is snake case, while the diagnostic name below is the spelling of the
        // kind in code.
        std::string_view type;
        std::string_view diagnostic;
    };
    const Case cases[] = {
        {{ModularNodeKind::Performance{}}, NodeKindTag::Performance, "performance", "Performance"},
        {{ModularNodeKind::Oscillator{m::OscillatorShape::Saw}},
         NodeKindTag::Oscillator,
         "oscillator",
         "Oscillator"},
        {{ModularNodeKind::CombResonator{40, m::CombFeedbackLaw::DecayNegative}},
         NodeKindTag::CombResonator,
         "comb_resonator",
         "CombResonator"},
        {{ModularNodeKind::Wavetable{m::WavetableId{7}}},
         NodeKindTag::Wavetable,
         "wavetable",
         "Wavetable"},
        {{ModularNodeKind::Vca{}}, NodeKindTag::Vca, "vca", "Vca"},
        {{ModularNodeKind::UnitDelay{}}, NodeKindTag::UnitDelay, "unit_delay", "UnitDelay"},
        {{ModularNodeKind::Output{}}, NodeKindTag::Output, "output", "Output"},
        {{ModularNodeKind::SpectralMorph{3, m::SpectrumId{1}, m::SpectralInterpolation::Cartesian}},
         NodeKindTag::SpectralMorph,
         "spectral_morph",
         "SpectralMorph"},
        {{ModularNodeKind::Granular{m::SampleId{2}, 8}},
         NodeKindTag::Granular,
         "granular",
         "Granular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        EXPECT_EQ(c.kind.tag(), c.tag);
        EXPECT_EQ(c.kind.type_text(), c.type);
        EXPECT_EQ(c.kind.diagnostic_name(), c.diagnostic);
    }
    // These two pin absolute positions. Adding a kind anywhere before Granular shifts its number
    // and fails here, even if tags and alternatives still agree with each other.
    EXPECT_EQ(static_cast<int>(NodeKindTag::Granular), 37);
    EXPECT_EQ(static_cast<int>(NodeKindTag::MusicalClock), 27);

    // Every written type and diagnostic name is its own.
    std::set<std::string_view> types;
    std::set<std::string_view> names;
    // The cast relies on tags running from 0 without gaps up to node_kind_count. A set drops
    // duplicates, so a text used for two kinds would make its size fall short of the count.
    for (std::size_t tag = 0; tag < m::node_kind_count; ++tag) {
        types.insert(m::type_text_of(static_cast<NodeKindTag>(tag)));
        names.insert(m::diagnostic_name_of(static_cast<NodeKindTag>(tag)));
    }
    EXPECT_EQ(types.size(), m::node_kind_count);
    EXPECT_EQ(names.size(), m::node_kind_count);
}

TEST(ModularNodeKind, EqualWhenTagsAndEveryPayloadFieldAreEqual) {
    // Each comparison below changes one payload field at a time, first the number and then the
    // feedback law, so a field left out of the equality would be noticed.
    const ModularNodeKind comb{ModularNodeKind::CombResonator{40, m::CombFeedbackLaw::Feedback}};
    EXPECT_EQ(comb,
              (ModularNodeKind{ModularNodeKind::CombResonator{40, m::CombFeedbackLaw::Feedback}}));
    EXPECT_NE(comb,
              (ModularNodeKind{ModularNodeKind::CombResonator{41, m::CombFeedbackLaw::Feedback}}));
    EXPECT_NE(comb, (ModularNodeKind{
                        ModularNodeKind::CombResonator{40, m::CombFeedbackLaw::DecayPositive}}));
    // Kinds with the same payload shape but different tags differ.
    EXPECT_NE((ModularNodeKind{ModularNodeKind::Oscillator{m::OscillatorShape::Sine}}),
              (ModularNodeKind{ModularNodeKind::SyncOscillator{m::OscillatorShape::Sine}}));
    EXPECT_NE((ModularNodeKind{ModularNodeKind::ColoredNoise{4}}),
              (ModularNodeKind{ModularNodeKind::PhysicalNoise{4}}));
}

// These are the strings a written patch contains, so an enumerator can be renamed freely but its
// text cannot. The unqualified calls find text_of through the namespace of their argument, so it
// has to stay declared there.
TEST(PatchEnumerations, SerializedTexts) {
    EXPECT_EQ(m::text_of(m::OscillatorShape::Triangle), "triangle");
    EXPECT_EQ(m::text_of(m::CombFeedbackLaw::DecayPositive), "decay_positive");
    EXPECT_EQ(text_of(m::MathOperation::Clamp), "clamp");
    EXPECT_EQ(text_of(m::FunctionMode::OneShot), "one_shot");
    EXPECT_EQ(text_of(m::PhaseSourceLaw::Reconstructed20), "reconstructed20");
    EXPECT_EQ(text_of(m::NumericPrecision::LegacyF32), "legacy_f32");
    EXPECT_EQ(text_of(m::NumericPrecision::Binary64), "binary64");
    EXPECT_EQ(text_of(m::PhaseLawAccuracy::Accurate), "accurate");
    EXPECT_EQ(text_of(m::ControlPrecision::Precise), "precise");
    EXPECT_EQ(text_of(m::NodeNumerics::Original), "original");
    EXPECT_EQ(text_of(m::RenderQuality::X4), "x4");
    EXPECT_EQ(m::text_of(m::SampleLoopMode::Periodic), "periodic");
    EXPECT_EQ(text_of(m::SampleReduction::BalancedF64), "balanced_f64");
    // The quality is turned into its number here, so X4 means a factor of 4 and not the position
    // of the enumerator.
    EXPECT_EQ(m::factor_of(m::RenderQuality::X1), 1U);
    EXPECT_EQ(m::factor_of(m::RenderQuality::X2), 2U);
    EXPECT_EQ(m::factor_of(m::RenderQuality::X4), 4U);
}

// A mapping value keeps the precision it was written in, and widening gives a double without
// changing the number.
TEST(MappingValue, LawAndWidenedValue) {
    const m::MappingValue wide = m::MappingValue::binary64(0.25);
    EXPECT_TRUE(wide.is_binary64());
    EXPECT_EQ(m::law_of(wide), m::NumericPrecision::Binary64);
    EXPECT_EQ(wide.widened(), 0.25);
    // 0.1f is used because it is not the double 0.1, so a value that went through decimal text
    // would be caught. The 0.25 above is exact in both precisions.
    const m::MappingValue narrow = m::MappingValue::binary32(0.1f);
    EXPECT_EQ(m::law_of(narrow), m::NumericPrecision::LegacyF32);
    EXPECT_EQ(narrow.widened(), static_cast<double>(0.1f));
    // The same number in two laws is two values.
    EXPECT_NE(m::MappingValue::binary32(0.25f), m::MappingValue::binary64(0.25));
}

// The law belongs to the map and not to its entries, so an empty map still has one. A default map
// is binary32.
TEST(AuthoredParameters, OneLawPerMap) {
    const auto narrow = m::AuthoredParameters::binary32({{{m::ParameterId::Ratio}, 2.0f}});
    EXPECT_EQ(narrow.law(), m::NumericPrecision::LegacyF32);
    EXPECT_EQ(narrow.size(), 1U);
    const auto wide = m::AuthoredParameters::binary64({});
    EXPECT_EQ(wide.law(), m::NumericPrecision::Binary64);
    EXPECT_EQ(wide.size(), 0U);
    EXPECT_EQ(m::AuthoredParameters{}.law(), m::NumericPrecision::LegacyF32);
}

// Each rule compares its field with a default, so a default that changes without its rule would
// make an untouched patch start writing that field.
TEST(ModularPatch, AMinimalPatchWritesOnlyTheFieldsAlwaysWritten) {
    const m::ModularPatch patch;
    EXPECT_FALSE(patch.writes_control_precision());
    EXPECT_FALSE(patch.writes_signal_precision());
    EXPECT_FALSE(patch.writes_parameter_precision());
    EXPECT_FALSE(patch.writes_target_precision());
    EXPECT_FALSE(patch.writes_mapping_precision());
    EXPECT_FALSE(patch.writes_modulations());
    EXPECT_FALSE(patch.writes_voice_envelope_law());
    EXPECT_FALSE(patch.writes_play_mode());
    EXPECT_FALSE(patch.writes_tuning());
    EXPECT_FALSE(patch.writes_tuning_controls());
    EXPECT_FALSE(patch.writes_control_memory());
    EXPECT_FALSE(patch.writes_spectra());
    EXPECT_FALSE(patch.writes_samples());
}

TEST(ModularPatch, EachOmissionRuleTurnsOnWithItsField) {
    struct Case {
        std::string name;
        // A lambda without captures converts to this plain function pointer, so the changes in the
        // table cannot capture anything from the test.
        void (*change)(m::ModularPatch&);
        // noexcept is part of the pointer type, so a rule that loses it no longer fits in the
        // table and the test stops compiling.
        bool (m::ModularPatch::*writes)() const noexcept;
    };
    // Some fields count as set although they look like their default. −0.0 equals 0.0 in a plain
    // comparison, so that rule has to look at the sign. An empty control memory is written because
    // it is present, whatever it contains.
    const Case cases[] = {
        {"control precision",
         [](m::ModularPatch& p) { p.control_precision = m::ControlPrecision::Precise; },
         &m::ModularPatch::writes_control_precision},
        {"signal precision",
         [](m::ModularPatch& p) { p.signal_precision = m::NumericPrecision::Binary64; },
         &m::ModularPatch::writes_signal_precision},
        {"parameter precision",
         [](m::ModularPatch& p) { p.parameter_precision = m::NumericPrecision::Binary64; },
         &m::ModularPatch::writes_parameter_precision},
        {"target precision",
         [](m::ModularPatch& p) { p.target_precision = m::NumericPrecision::Binary64; },
         &m::ModularPatch::writes_target_precision},
        {"mapping precision",
         [](m::ModularPatch& p) { p.mapping_precision = m::NumericPrecision::Binary64; },
         &m::ModularPatch::writes_mapping_precision},
        {"modulations", [](m::ModularPatch& p) { p.modulations.push_back({}); },
         &m::ModularPatch::writes_modulations},
        {"voice envelope law",
         [](m::ModularPatch& p) { p.voice_envelope_law = m::PhaseLawAccuracy::Accurate; },
         &m::ModularPatch::writes_voice_envelope_law},
        {"monophonic play mode",
         [](m::ModularPatch& p) { p.play_mode = synth_core::VoiceConfig::monophonic({}); },
         &m::ModularPatch::writes_play_mode},
        {"a tuning other than equal temperament",
         [](m::ModularPatch& p) { p.tuning.value = m::PatchTuning::KeyFrequencies{}; },
         &m::ModularPatch::writes_tuning},
        {"fine tune -0.0", [](m::ModularPatch& p) { p.tuning_controls.fine_cents = -0.0f; },
         &m::ModularPatch::writes_tuning_controls},
        {"a reference override", [](m::ModularPatch& p) { p.tuning_controls.reference_hz = 440.0; },
         &m::ModularPatch::writes_tuning_controls},
        {"an empty control memory", [](m::ModularPatch& p) { p.control_memory.emplace(); },
         &m::ModularPatch::writes_control_memory},
        {"spectra", [](m::ModularPatch& p) { p.spectra.push_back({}); },
         &m::ModularPatch::writes_spectra},
        {"samples", [](m::ModularPatch& p) { p.samples.push_back({}); },
         &m::ModularPatch::writes_samples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh patch for each case keeps one change from making another case's rule true.
        m::ModularPatch patch;
        c.change(patch);
        EXPECT_TRUE((patch.*c.writes)());
    }
}

TEST(PatchNode, ANodeWithEveryLawAtZeroWritesOnlyItsIdKindAndParameters) {
    using Writes = bool (m::PatchNode::*)() const noexcept;
    // A new rule needs an entry here and its field changed on the laden node further down,
    // otherwise the second loop fails.
    const Writes every_rule[] = {
        &m::PatchNode::writes_stochastic_identity,  &m::PatchNode::writes_sync_filter,
        &m::PatchNode::writes_phase_source_law,     &m::PatchNode::writes_lfo_phase_law,
        &m::PatchNode::writes_oscillator_phase_law, &m::PatchNode::writes_oscillator_tuning_law,
        &m::PatchNode::writes_oscillator_precision, &m::PatchNode::writes_envelope_law,
        &m::PatchNode::writes_filter_numerics,      &m::PatchNode::writes_function_numerics,
        &m::PatchNode::writes_fm_numerics,
    };
    // A const object without an initializer compiles only if the type gives its members their
    // starting values, so this line also requires defaults throughout the node.
    const m::PatchNode plain;
    for (const Writes writes : every_rule) {
        EXPECT_FALSE((plain.*writes)());
    }
    m::PatchNode laden;
    // An identity of 0 must still be written, so the rule asks whether one is present and not
    // whether it differs from zero.
    laden.stochastic_identity = 0;
    laden.sync_filter = m::SyncWaveShape::Triangle;
    laden.phase_source_law = m::PhaseSourceLaw::Moment20;
    laden.lfo_phase_law = m::PhaseLawAccuracy::Accurate;
    laden.oscillator_phase_law = m::PhaseLawAccuracy::Accurate;
    laden.oscillator_tuning_law = m::NumericPrecision::Binary64;
    laden.oscillator_precision = m::NodeNumerics::Binary64;
    laden.envelope_law = m::PhaseLawAccuracy::Accurate;
    laden.filter_numerics = m::NodeNumerics::Binary64;
    laden.function_numerics = m::NodeNumerics::Binary64;
    laden.fm_numerics = m::NodeNumerics::Binary64;
    for (const Writes writes : every_rule) {
        EXPECT_TRUE((laden.*writes)());
    }
    m::SampleAsset sample;
    EXPECT_FALSE(sample.writes_reduction());
    // The reduction of a sample follows the same pattern: left out at its default and written once
    // it changes.
    sample.reduction = m::SampleReduction::BalancedF64;
    EXPECT_TRUE(sample.writes_reduction());
}

// The copy is edited at several depths and the original is then read back. Storage shared between
// the two would let an edit show through.
TEST(ModularPatch, ACopyIsDeep) {
    m::ModularPatch original;
    original.name = "pad";
    original.nodes.push_back(
        {.id = m::NodeId{1},
         .kind = {ModularNodeKind::Oscillator{m::OscillatorShape::Saw}},
         .parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Level}, 0.5f}})});
    original.wavetables.push_back({m::WavetableId{1}, {{0.0f, 1.0f}}});
    // One interval of 3/2 is enough, since clearing the copy's list takes its size from 1 to 0 and
    // the original must stay at 1.
    original.tuning.value = m::PatchTuning::Scale{{"just", {{m::ScaleInterval::Ratio{3, 2}}}}, {}};
    original.macros.push_back({.id = 1, .name = "brightness", .routes = {{}}});

    m::ModularPatch copy = original;
    // An assertion rather than an expectation, because the edits below prove nothing unless the
    // two start out equal.
    ASSERT_EQ(copy, original);
    copy.name = "lead";
    // Alternative 0 of entries is the binary32 list, matching how the node was filled. std::get
    // throws if the copy had changed its law.
    std::get<0>(copy.nodes[0].parameters.entries)[0].value = 1.0f;
    // This reaches a sample inside a frame inside a table, the deepest nesting of plain lists in
    // the patch built here.
    copy.wavetables[0].frames[0][1] = -1.0f;
    std::get<m::PatchTuning::Scale>(copy.tuning.value).scale.intervals.clear();
    copy.macros[0].routes.clear();

    EXPECT_EQ(original.name, "pad");
    // Each check mirrors one edit above, so a new edit to the copy needs its own line here to
    // count.
    EXPECT_EQ(std::get<0>(original.nodes[0].parameters.entries)[0].value, 0.5f);
    EXPECT_EQ(original.wavetables[0].frames[0][1], 1.0f);
    EXPECT_EQ(std::get<m::PatchTuning::Scale>(original.tuning.value).scale.intervals.size(), 1U);
    EXPECT_EQ(original.macros[0].routes.size(), 1U);
}

} // namespace
} // namespace modular_patch_document_test
