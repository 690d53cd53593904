// Node storage: construction from a node's planned row, the kinds' states,
// the pending set of a new node, which nodes keep binary64 controls, the
// precision facts of the storage plan, and the keyed range of route entries.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/compile/keyed_range.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_precision.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modular_node_storage_test {
namespace {

namespace m = synth_core::modular;
using modular_test_support::binary64_graph;
using modular_test_support::compiled_node;
using K = m::ModularNodeKind;

// The node's row at 48 kHz (binary64 smoothing as asked) and its storage
// from the node's column.
struct Built {
    // The compiled node and its row are kept beside the storage so that a test can compare the
    // result with what it was built from, such as the number of parameters.
    m::CompiledNode node;
    m::NodeStorageRow row;
    m::NodeStorage storage;
};

// The helper follows the order the library needs: plan the row from the node, then build the
// storage from node, seed, initial controls and that row. The node's own parameters serve as the
// initial column.
[[nodiscard]] Built build(const m::CompiledNode& node, bool binary64_smoothers = false,
                          std::uint32_t seed = 1) {
    const auto row = m::NodeStorageRow::plan(node, binary64_smoothers, 48000.0f);
    // The function returns a value, so a fatal ASSERT cannot be used here. A failed plan is
    // recorded and an empty row stands in for it on the next line.
    EXPECT_TRUE(row.has_value());
    const m::NodeStorageRow planned = row.value_or(m::NodeStorageRow{});
    // The comb value comes from the row's construction facts and is passed separately. Tests of
    // kinds that need none pass nullopt when they call build directly.
    auto storage = m::NodeStorage::build(node, seed, node.parameters, planned, 48000.0f,
                                         planned.construction.comb);
    EXPECT_TRUE(storage.has_value());
    return Built{node, planned, std::move(storage).value()};
}

// Each row compiles one node and checks which alternative the state variant holds. The kind alone
// does not decide it: a hold, bank, unit delay or switch becomes a WideValue once the graph is
// binary64, while an output stays a Utility.
TEST(NodeStorage, BuildsTheStateOfEachKindThatExists) {
    struct Case {
        std::string name;
        K kind;
        bool binary64;
        m::StorageKind state;
    };
    using S = m::StorageKind;
    const Case cases[] = {
        {"oscillator", {K::Oscillator{m::OscillatorShape::Pulse}}, false, S::Oscillator},
        {"lfo", {K::Lfo{m::LfoShape::Triangle}}, false, S::Lfo},
        {"envelope", {K::Envelope{}}, false, S::Envelope},
        {"noise", {K::Noise{}}, false, S::WhiteNoise},
        {"sample and hold", {K::SampleHold{}}, false, S::SampleHold},
        {"bank", {K::SampleHoldBank{3}}, false, S::SampleHoldBank},
        {"slew", {K::Slew{m::CurveLaw::Exponential}}, false, S::Slew},
        {"unit delay", {K::UnitDelay{}}, false, S::UnitDelay},
        {"sequential switch", {K::SequentialSwitch{3}}, false, S::SequentialSwitch},
        {"filter", {K::Filter{m::FilterMode::Highpass}}, false, S::Filter},
        {"state variable filter", {K::StateVariableFilter{}}, false, S::StateVariableFilter},
        {"ladder filter", {K::LadderFilter{m::EdgeFilterMode::Highpass}}, false, S::LadderFilter},
        {"filter bank", {K::FilterBank{}}, false, S::FilterBank},
        {"step sequencer", {K::StepSequencer{}}, false, S::StepSequencer},
        {"musical clock", {K::MusicalClock{}}, false, S::MusicalClock},
        {"control sequencer", {K::ControlSequencer{8}}, false, S::ControlSequencer},
        {"trigger delay", {K::TriggerDelay{4}}, false, S::TriggerDelay},
        {"math", {K::Math{m::MathOperation::Clamp}}, false, S::Utility},
        {"wide hold", {K::SampleHold{}}, true, S::WideValue},
        {"wide bank", {K::SampleHoldBank{2}}, true, S::WideValue},
        {"wide unit delay", {K::UnitDelay{}}, true, S::WideValue},
        {"wide switch", {K::SequentialSwitch{4}}, true, S::WideValue},
        {"wide output", {K::Output{}}, true, S::Utility},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The change is applied to the patch before it is compiled, because the signal precision
        // has to be settled when the node's row is planned.
        const Built built = build(compiled_node(c.kind, [&c](m::ModularPatch& patch) {
            if (c.binary64) {
                binary64_graph(patch);
            }
        }));
        EXPECT_EQ(built.storage.state.kind(), c.state);
        // A new storage has one control for each parameter, no modulation overlay and the ordinary
        // render mode, whatever the kind. An overlay or checked rendering has to be added
        // afterwards.
        EXPECT_EQ(built.storage.controls.size(), built.node.parameters.size());
        EXPECT_EQ(built.storage.controls.overlay.has_value(), false);
        EXPECT_EQ(built.storage.render_mode, m::RenderMode::Ordinary);
    }
}

// The variant's kind does not show whether the build passed the right arguments on, so this test
// looks inside the states for shape, seed, counts, connections and laws.
TEST(NodeStorage, HandsEachStateItsConstruction) {
    const Built lfo = build(compiled_node({K::Lfo{m::LfoShape::Triangle}}, [](auto& patch) {
        patch.nodes.back().lfo_phase_law = m::PhaseLawAccuracy::Accurate;
    }));
    // accurate() gives null for an LFO of another law, so the assertion below both checks the law
    // and guards the reads that follow.
    const auto* accurate = lfo.storage.state.get_if<m::StorageKind::Lfo>()->accurate();
    ASSERT_NE(accurate, nullptr);
    EXPECT_EQ(accurate->shape, m::LfoShape::Triangle);
    EXPECT_EQ(accurate->rate, 1.0f) << "the default rate";

    const Built oscillator =
        build(compiled_node({K::Oscillator{m::OscillatorShape::Triangle}}, [](auto& patch) {
            patch.nodes.back().parameters =
                m::AuthoredParameters::binary32({{{m::ParameterId::Phase}, 0.75f}});
        }));
    const auto* legacy = oscillator.storage.state.get_if<m::StorageKind::Oscillator>()->legacy();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->phase, 0.75f) << "the note start phase, control 5";
    EXPECT_EQ(legacy->shape, m::OscillatorShape::Triangle);

    // The seed is an argument of the build and not a parameter of the node; it arrives unchanged
    // as the generator's first state.
    const Built noise = build(compiled_node({K::Noise{}}), false, 12345);
    EXPECT_EQ(noise.storage.state.get_if<m::StorageKind::WhiteNoise>()->state, 12345U);

    const Built bank = build(compiled_node({K::SampleHoldBank{3}}));
    EXPECT_EQ((*bank.storage.state.get_if<m::StorageKind::SampleHoldBank>())->state().channels, 3);

    // The switch takes its settings from its controls, in their own
    // precision, and its connections from the compiled node's inputs.
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        // The cable ends at input 1 of node 10, the switch's reset input. That is why only the
        // reset flag is expected in the connections below.
        const m::CompiledNode node = compiled_node({K::SequentialSwitch{4}}, [wide](auto& patch) {
            if (wide) {
                binary64_graph(patch);
            }
            patch.cables.push_back(modular_test_support::cable(1, 0, 10, 1));
        });
        const auto row = m::NodeStorageRow::plan(node, wide, 48000.0f);
        ASSERT_TRUE(row.has_value());
        // The reset stage: 2, or in binary64 just below 3, which its binary32
        // rounding would read as 3.
        std::vector<double> values = node.parameters.binary64_values(node.parameters.size());
        // Near 3 binary32 values lie about 2.4e-7 apart, so 2.9999999999 would round to 3.0 and
        // select stage 3. In binary64 its fraction is dropped and stage 2 remains, so index 2
        // proves that the control was not narrowed on the way.
        values[1] = wide ? 2.9999999999 : 2.0;
        // The initial column is built in the precision of the graph. Passing binary32 values in
        // the wide case would lose the very digits this test depends on.
        const m::ParameterColumn initial =
            wide ? m::ParameterColumn(values)
                 : m::ParameterColumn(std::vector<float>(values.begin(), values.end()));
        const m::NodeStorage storage =
            m::NodeStorage::build(node, 1, initial, *row, 48000.0f, std::nullopt).value();
        const m::SwitchNode* narrow = storage.state.get_if<m::StorageKind::SequentialSwitch>();
        const m::WideValueNode* wide_node = storage.state.get_if<m::StorageKind::WideValue>();
        const m::SequentialSwitch<double>* wide_switch =
            wide_node != nullptr ? wide_node->sequential_switch() : nullptr;
        // Exactly one of the two forms may exist: the narrow state in a binary32 graph, the wide
        // value node in a binary64 one. These assertions must come before the pointers are used.
        ASSERT_EQ(narrow == nullptr, wide);
        ASSERT_EQ(wide_switch == nullptr, !wide);
        // Both forms expose the same stepper and connection types, so one set of expectations
        // serves both precisions.
        const m::StageStepper& stepper = wide ? wide_switch->stepper() : narrow->stepper();
        const m::SwitchConnections& connections =
            wide ? wide_switch->connections() : narrow->connections();
        EXPECT_EQ(stepper.index(), 2) << "the reset stage";
        EXPECT_EQ(stepper.active_stages(), 4) << "the default: every channel";
        EXPECT_EQ(connections,
                  (m::SwitchConnections{.clock = false, .reset = true, .position = false}));
    }
    // The bank and the sequencer take their counts, connections and rate.
    const Built delay = build(compiled_node({K::TriggerDelay{4}}, [](auto& patch) {
        // A trigger delay has 2 shared inputs followed by 3 per channel, so 2 + 3 * 2 = 8 is the
        // trigger of channel 2. Channel 1 has no cable and must read as unconnected.
        patch.cables.push_back(modular_test_support::cable(1, 0, 10, 2 + 3 * 2));
    }));
    const m::TriggerDelayState& bank_state =
        (*delay.storage.state.get_if<m::StorageKind::TriggerDelay>())->state();
    EXPECT_EQ(bank_state.channels, 4);
    EXPECT_TRUE(bank_state.trigger_connected[2]);
    EXPECT_FALSE(bank_state.trigger_connected[1]);
    const Built sequencer = build(compiled_node({K::ControlSequencer{8}}));
    EXPECT_EQ(
        (*sequencer.storage.state.get_if<m::StorageKind::ControlSequencer>())->state().configured,
        8);

    const Built envelope = build(compiled_node({K::Envelope{}}, [](auto& patch) {
        patch.nodes.back().envelope_law = m::PhaseLawAccuracy::Accurate;
    }));
    EXPECT_EQ(envelope.storage.state.get_if<m::StorageKind::Envelope>()->law().law(),
              m::PhaseLawAccuracy::Accurate);
}

// A new node marks all its controls as pending. The first 64 live in one mask, later ones in
// further words of 64, and the summary has one bit for each further word that holds a mark.
TEST(NodeStorage, StartsWithEveryControlPending) {
    // 64 controls fit the first mask; the 65th needs a pending word.
    const auto first_64 = m::NodeControlStorage::layout(64, false, 0, false, false);
    ASSERT_TRUE(first_64.has_value());
    EXPECT_EQ(first_64->pending_words, 0U);
    const m::ControlActivity sixty_four = m::ControlActivity::all_marked(64, 0);
    EXPECT_EQ(sixty_four.first, ~std::uint64_t{0});
    EXPECT_TRUE(sixty_four.further.empty());
    EXPECT_EQ(sixty_four.summary, 0U);
    const auto first_65 = m::NodeControlStorage::layout(65, false, 0, false, false);
    ASSERT_TRUE(first_65.has_value());
    ASSERT_EQ(first_65->pending_words, 1U);
    // Control 64, counted from 0, is bit 0 of the first further word, so that word is 1 and bit 0
    // of the summary is set.
    const m::ControlActivity sixty_five = m::ControlActivity::all_marked(65, 1);
    EXPECT_EQ(sixty_five.first, ~std::uint64_t{0});
    EXPECT_EQ(sixty_five.further, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(sixty_five.summary, 1U);
    // A bank of 11 channels has 67 controls.
    const Built bank = build(compiled_node({K::SampleHoldBank{11}}));
    // One shared control and 6 for each of 11 channels make 67. Three of them lie beyond the first
    // mask, hence 0b111 in the further word. Bits past the last control stay clear, so no control
    // that does not exist is marked.
    EXPECT_EQ(bank.storage.controls.size(), 67U);
    EXPECT_EQ(bank.storage.controls.pending.first, ~std::uint64_t{0});
    EXPECT_EQ(bank.storage.controls.pending.further, (std::vector<std::uint64_t>{0b111}));
    EXPECT_EQ(bank.storage.controls.pending.summary, 1U);
}

// With binary64 initial values the storage keeps both columns: the wide values as given and each
// one rounded to binary32. The rounding must be the plain conversion, without a range limit or a
// flush of small values.
TEST(NodeStorage, Binary64InitialValuesGiveTheirBinary32Roundings) {
    const m::CompiledNode node = compiled_node({K::Slew{}}, binary64_graph);
    const auto row = m::NodeStorageRow::plan(node, true, 48000.0f);
    ASSERT_TRUE(row.has_value());
    // The values cover several cases: 0.1 and the thirds change when rounded, 0.5 and 1e9 are
    // exact in binary32, and 1e-40 lies below its normal range and becomes a subnormal number.
    const std::vector<double> wide{0.1, 1e9, 1.0 / 3.0, 0.5, -2.0 / 3.0, 1e-40};
    const m::NodeStorage storage =
        m::NodeStorage::build(node, 1, m::ParameterColumn(wide), *row, 48000.0f, std::nullopt)
            .value();
    std::vector<float> rounded;
    for (const double value : wide) {
        rounded.push_back(static_cast<float>(value));
    }
    EXPECT_EQ(storage.controls.binary32, rounded);
    ASSERT_TRUE(storage.controls.binary64.has_value());
    EXPECT_EQ(*storage.controls.binary64, wide);
    // The same row is built again from the rounded values. The binary32 column comes out equal,
    // and the smoothers still have the binary64 form, because the plan asked for it and the
    // precision of the initial values does not change it.
    const m::NodeStorage narrow =
        m::NodeStorage::build(node, 1, m::ParameterColumn(rounded), *row, 48000.0f, std::nullopt)
            .value();
    EXPECT_EQ(narrow.controls.binary32, storage.controls.binary32);
    EXPECT_EQ(narrow.controls.smoothers.form(), m::SmootherForm::Binary64);
}

// For this law a binary32 copy of the controls would not be used, so that column stays empty. Code
// that takes the number of controls from the binary32 vector would see 0 here.
TEST(NodeStorage, APreciseOscillatorKeepsBinary64ControlsOnly) {
    const m::CompiledNode node = compiled_node({K::Oscillator{}}, [](m::ModularPatch& patch) {
        binary64_graph(patch);
        patch.nodes.back().oscillator_phase_law = m::PhaseLawAccuracy::Accurate;
        patch.nodes.back().oscillator_tuning_law = m::NumericPrecision::Binary64;
        patch.nodes.back().oscillator_precision = m::NodeNumerics::Binary64;
    });
    // The three settings above have to compile to this law together; if they did not, the checks
    // below would examine a different oscillator.
    ASSERT_EQ(node.laws.oscillator, m::OscillatorNumerics::Binary64Precision);
    // An oscillator has seven controls, and index 5 is the note start phase.
    std::vector<double> initial(7, 0.0);
    initial[5] = 0.1; // the note start phase in binary64
    const auto row = m::NodeStorageRow::plan(node, true, 48000.0f);
    ASSERT_TRUE(row.has_value());
    const m::NodeStorage storage =
        m::NodeStorage::build(node, 1, m::ParameterColumn(initial), *row, 48000.0f, std::nullopt)
            .value();
    EXPECT_TRUE(storage.controls.binary32.empty());
    EXPECT_EQ(storage.controls.binary64->size(), 7U);
    const auto* precise = storage.state.get_if<m::StorageKind::Oscillator>()->precise();
    // The binary32 rounding of 0.1 is off by about 1.5e-9 and would fail. Neighbouring doubles lie
    // about 1.4e-17 apart here, so this tolerance in effect demands the same value.
    EXPECT_NEAR(precise->phase.phase(), 0.1, 1e-17) << "not its binary32 rounding";
}

// The plan derives these facts from the compiled node before a state exists. The rows are all
// binary64 graphs, yet a node may still run in binary32: then binary64_form is false and its
// control law stays LegacyF32.
TEST(NodeStoragePrecision, GivesEachClassItsBinary64FormAndControlLaw) {
    struct Case {
        std::string name;
        K kind;
        std::function<void(m::ModularPatch&)> change;
        bool binary64_form;
        m::NumericPrecision control;
        m::OscillatorOutput oscillator;
    };
    using P = m::NumericPrecision;
    using O = m::OscillatorOutput;
    // The helper returns the patch change as a function. The inner lambda must capture by value,
    // because the arguments of the outer call are gone by the time the patch is changed.
    const auto laws = [](m::PhaseLawAccuracy phase, P tuning, m::NodeNumerics precision) {
        return [=](m::ModularPatch& patch) {
            binary64_graph(patch);
            patch.nodes.back().oscillator_phase_law = phase;
            patch.nodes.back().oscillator_tuning_law = tuning;
            patch.nodes.back().oscillator_precision = precision;
        };
    };
    using A = m::PhaseLawAccuracy;
    using N = m::NodeNumerics;
    // For the oscillators the tuning law decides the form: numerics 1 with binary32 tuning has
    // none, numerics 2 and 3 have one. The output is unrounded only when the node's precision is
    // binary64 as well, as in numerics 3.
    const Case cases[] = {
        {"an lfo", {K::Lfo{}}, binary64_graph, false, P::LegacyF32, O::NotAnOscillator},
        {"an oscillator of numerics 1",
         {K::Oscillator{}},
         laws(A::Accurate, P::LegacyF32, N::Original),
         false,
         P::LegacyF32,
         O::Rounded},
        {"an oscillator of numerics 2",
         {K::Oscillator{}},
         laws(A::Accurate, P::Binary64, N::Original),
         true,
         P::Binary64,
         O::Rounded},
        {"an oscillator of numerics 3",
         {K::Oscillator{}},
         laws(A::Accurate, P::Binary64, N::Binary64),
         true,
         P::Binary64,
         O::Binary64},
        {"a vca", {K::Vca{}}, binary64_graph, true, P::Binary64, O::NotAnOscillator},
        {"a unit delay", {K::UnitDelay{}}, binary64_graph, true, P::Binary64, O::NotAnOscillator},
        {"a binary32 filter",
         {K::LadderFilter{}},
         binary64_graph,
         false,
         P::LegacyF32,
         O::NotAnOscillator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const m::NodeStoragePrecision facts =
            m::NodeStoragePrecision::of(compiled_node(c.kind, c.change));
        // These two facts follow from the graph and not from the node's kind, so they are the same
        // for each row, including the kinds that run in binary32.
        EXPECT_TRUE(facts.binary64_signals);
        EXPECT_EQ(facts.parameter, P::Binary64);
        EXPECT_EQ(facts.binary64_form, c.binary64_form);
        EXPECT_EQ(facts.control, c.control);
        EXPECT_EQ(facts.oscillator, c.oscillator);
    }
    // In a binary32 graph every flag and the control law are 0.
    EXPECT_EQ(m::NodeStoragePrecision::of(compiled_node({K::Vca{}})), m::NodeStoragePrecision{});
}

// lower gives the index of the first record not below the key pair, upper the first one above it,
// so their difference is the number of matches: 3 - 1 = 2 for the pair (1, 2).
TEST(KeyedRange, BoundsTheRecordsOfOneKeyPair) {
    // The records must be sorted by node and then by position, as they are here; the bounds have
    // no meaning on an unsorted list.
    const std::vector<m::MacroRouteEntry> records{{.node = 1, .position = 1},
                                                  {.node = 1, .position = 2},
                                                  {.node = 1, .position = 2},
                                                  {.node = 2, .position = 0}};
    EXPECT_EQ(m::KeyedRange::lower(records, 1, 2), 1U);
    EXPECT_EQ(m::KeyedRange::upper(records, 1, 2), 3U);
    // No record has the pair (1, 3), so both bounds meet at 3, where it would be inserted, and the
    // range is empty.
    EXPECT_EQ(m::KeyedRange::lower(records, 1, 3), 3U);
    EXPECT_EQ(m::KeyedRange::upper(records, 1, 3), 3U);
    // A key below all records gives 0 and one that matches the last record gives the size 4, so an
    // upper bound may be one past the end and must not be used as an index unchecked.
    EXPECT_EQ(m::KeyedRange::lower(records, 0, 9), 0U);
    EXPECT_EQ(m::KeyedRange::upper(records, 2, 0), 4U);
    // An empty list gives 0 for both bounds, which again is an empty range.
    EXPECT_EQ(m::KeyedRange::lower({}, 1, 2), 0U);
    EXPECT_EQ(m::KeyedRange::upper({}, 1, 2), 0U);
}

// A row is valid only for the node it was planned from. The build compares kind, signal law,
// parameter law and number of controls and ends the program at a mismatch, since a wrong row would
// describe another layout.
TEST(NodeStorageDeathTest, RefusesARowOfAnotherNode) {
    const m::CompiledNode slew = compiled_node({K::Slew{}});
    const m::NodeStorageRow row = *m::NodeStorageRow::plan(slew, false, 48000.0f);
    // Each case starts from a copy of the original node and changes one property, so the message
    // that appears belongs to that property alone.
    m::CompiledNode other = slew;
    // The node is still a slew and only its curve differs. That is enough to be refused, so the
    // comparison covers a kind's settings and not just its name.
    other.kind = m::NodeStorageKind::of({K::Slew{m::CurveLaw::Exponential}});
    EXPECT_DEATH(
        (void)m::NodeStorage::build(other, 1, slew.parameters, row, 48000.0f, std::nullopt),
        "node storage kind");
    other = slew;
    other.laws.signal = m::NumericPrecision::Binary64;
    EXPECT_DEATH(
        (void)m::NodeStorage::build(other, 1, slew.parameters, row, 48000.0f, std::nullopt),
        "node storage signal law");
    other = slew;
    other.laws.parameter = m::NumericPrecision::Binary64;
    EXPECT_DEATH(
        (void)m::NodeStorage::build(other, 1, slew.parameters, row, 48000.0f, std::nullopt),
        "node storage parameter law");
    // A slew has six controls and this column has five. Node and row agree here, so the length of
    // the initial column is the cause of the refusal.
    EXPECT_DEATH((void)m::NodeStorage::build(slew, 1, m::ParameterColumn(std::vector<float>(5)),
                                             row, 48000.0f, std::nullopt),
                 "complete control catalog");
}

} // namespace
} // namespace modular_node_storage_test
