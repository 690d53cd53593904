// Storage planning: the control storage layout and its cost, checked sums,
// the comb resonator's history layout, node storage rows, and the voice
// storage plan of a compiled patch.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/adapters/control_sequence.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/adapters/trigger_delay.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/state/node_state.hpp>
#include <synth_core/synth/modular/storage/control_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace modular_storage_test {
namespace {

namespace m = synth_core::modular;
using dsp_core::StorageLayoutError;
using dsp_core::StorageSize;
using modular_test_support::binary64_graph;
using modular_test_support::compile_or_fail;
using modular_test_support::compiled_node;
using modular_test_support::node;
using modular_test_support::oscillator_patch;
using K = m::ModularNodeKind;
using Layout = std::expected<m::ControlStorageLayout, StorageLayoutError>;

// Stands in for an unusable binary32 rate in the voice storage rate table further down. The comb
// tests take a double rate and use std::nan for the same purpose.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Prices the lists behind a node's controls. A smoother takes 12 bytes in Binary32 form, 24 in
// Binary64 and 32 in Precise; a binary32 value takes 4 bytes and a binary64 value 8. Ten Precise
// controls that keep their binary32 values come to 320 + 40 + 80 = 440 bytes in three allocations.
// A list with no bytes counts no allocation, so zero controls cost {0, 0}.
TEST(ControlStorage, LaysOutControlsByPrecision) {
    struct Case {
        std::string name;
        std::uint64_t controls;
        bool binary64_smoothers;
        // Parameter law. Under 1 the binary64 values count towards the size; under 0 the layout
        // still reports them, but size() leaves them out, so ten binary32 controls cost 120 + 40 =
        // 160 bytes and not 240.
        std::uint8_t law;
        // Matters under law 1, where the binary32 values stay beside the binary64 ones when it is
        // set and take no bytes otherwise. Under law 0 the binary32 values are there even with
        // keep false.
        bool keep;
        bool compensated;
        m::SmootherForm form;
        std::uint64_t smoother_bytes;
        std::uint64_t binary32_bytes;
        // Extra 64-bit words for controls past the first 64: 64 controls need none, 65 to 128 need
        // one, and 129 need two. They form a single list, so the second word adds 8 bytes but no
        // further allocation.
        std::uint64_t pending_words;
        StorageSize size;
    };
    using F = m::SmootherForm;
    // The rows on both sides of 64 and 128 pin the word boundary. For 65 controls the size is 780
    // + 260 + 8 = 1048 bytes in three allocations, where 64 controls need two.
    const Case cases[] = {
        {"10 binary32", 10, false, 0, false, false, F::Binary32, 120, 40, 0, {160, 2}},
        {"10 binary64 smoothers, law 1",
         10,
         true,
         1,
         false,
         false,
         F::Binary64,
         240,
         0,
         0,
         {320, 2}},
        {"10 compensated, law 1, keep-binary32",
         10,
         true,
         1,
         true,
         true,
         F::Precise,
         320,
         40,
         0,
         {440, 3}},
        {"law 0 records binary64 values but leaves them out",
         10,
         false,
         0,
         false,
         false,
         F::Binary32,
         120,
         40,
         0,
         {160, 2}},
        {"none", 0, true, 1, true, false, F::Binary64, 0, 0, 0, {0, 0}},
        {"64 need no further word",
         64,
         false,
         0,
         false,
         false,
         F::Binary32,
         768,
         256,
         0,
         {1024, 2}},
        {"65 need one", 65, false, 0, false, false, F::Binary32, 780, 260, 1, {1048, 3}},
        {"128 need one", 128, false, 0, false, false, F::Binary32, 1536, 512, 1, {2056, 3}},
        {"129 need two", 129, false, 0, false, false, F::Binary32, 1548, 516, 2, {2080, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = m::NodeControlStorage::layout(c.controls, c.binary64_smoothers, c.law,
                                                            c.keep, c.compensated);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->smoother, c.form);
        EXPECT_EQ(layout->smoothers, c.controls);
        EXPECT_EQ(layout->smoother_bytes, c.smoother_bytes);
        EXPECT_EQ(layout->binary32_value_bytes, c.binary32_bytes);
        // Holds under both laws: the layout records a binary64 value for each control whether or
        // not size() charges for it, which is why this and the next check need no column in the
        // table.
        EXPECT_EQ(layout->binary64_values, c.controls);
        EXPECT_EQ(layout->binary64_value_bytes, 8 * c.controls);
        EXPECT_EQ(layout->pending_words, c.pending_words);
        EXPECT_EQ(layout->pending_word_bytes, 8 * c.pending_words);
        EXPECT_EQ(m::NodeControlStorage::size(*layout), c.size);
    }
}

// Compensated smoothers need both binary64 smoothing and a law other than 0. The shape is judged
// before any byte count, so a bad shape is refused even with no controls, and 1 << 60 controls,
// whose 32-byte smoothers would also overflow, still report InvalidShape.
TEST(ControlStorage, RefusesShapesAndCountsItCannotBuild) {
    struct Case {
        std::string name;
        std::uint64_t controls;
        bool binary64_smoothers;
        std::uint8_t law;
        bool compensated;
        // Empty means the layout must be accepted; these rows sit exactly on the limit, one
        // control below a row that overflows.
        std::optional<StorageLayoutError> refusal;
    };
    const auto shape = StorageLayoutError::InvalidShape;
    const auto overflow = StorageLayoutError::CapacityOverflow;
    // The smoother list is bounded by the largest signed 64-bit byte count, 2^63 - 1.
    // 0x555555555555555 smoothers of 24 bytes and 0xAAAAAAAAAAAAAAA of 12 bytes both make 2^63 -
    // 8, which fits, and one more passes the limit. For 32-byte smoothers, 2^58 of them make
    // exactly 2^63, already one byte too many.
    const Case cases[] = {
        {"compensated with law 0", 10, true, 0, true, shape},
        {"compensated with law 0, no controls", 0, true, 0, true, shape},
        {"compensated without binary64 smoothing", 0, false, 1, true, shape},
        {"compensated without binary64 smoothing, many", 1ULL << 60, false, 1, true, shape},
        {"the most binary64 smoothers", 0x555555555555555, true, 1, false, std::nullopt},
        {"one more binary64 smoother", 0x555555555555556, true, 1, false, overflow},
        {"the most binary32 smoothers", 0xAAAAAAAAAAAAAAA, false, 0, false, std::nullopt},
        {"one more binary32 smoother", 0xAAAAAAAAAAAAAAB, false, 0, false, overflow},
        {"the most compensated smoothers", (1ULL << 58) - 1, true, 1, true, std::nullopt},
        {"one more compensated smoother", 1ULL << 58, true, 1, true, overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary32 values are kept in all rows, so the accepted limits also show that layout()
        // bounds its lists separately: at the binary32 limit the smoothers and values together
        // would pass 2^63 - 1, yet the layout succeeds.
        const Layout layout = m::NodeControlStorage::layout(c.controls, c.binary64_smoothers, c.law,
                                                            true, c.compensated);
        if (c.refusal) {
            EXPECT_EQ(layout, std::unexpected(*c.refusal));
        } else {
            EXPECT_TRUE(layout.has_value());
        }
    }
}

// sum_storage adds bytes and allocations side by side, here for four to six parts, and reports
// overflow in either field as CapacityOverflow. Empty parts change nothing, so callers can pass
// StorageSize{} for something absent.
TEST(StorageSum, ChecksEverySum) {
    const StorageSize a{10, 1};
    EXPECT_EQ(m::sum_storage(a, a, a, a), (StorageSize{40, 4}));
    EXPECT_EQ(m::sum_storage(a, a, a, a, a), (StorageSize{50, 5}));
    EXPECT_EQ(m::sum_storage(a, a, a, a, a, StorageSize{}), (StorageSize{50, 5}));
    // Five below the 64-bit maximum, so adding the 10 bytes of a would wrap round to a small,
    // plausible size if the sum were unchecked.
    const StorageSize huge{std::numeric_limits<std::uint64_t>::max() - 5, 1};
    EXPECT_EQ(m::sum_storage(huge, a, StorageSize{}, StorageSize{}),
              std::unexpected(StorageLayoutError::CapacityOverflow));
    // No bytes but the largest allocation count: adding one more allocation must be refused
    // although the byte sum is only 10. It sits third in the argument list, so the later additions
    // are covered too.
    const StorageSize many{0, std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(m::sum_storage(StorageSize{}, StorageSize{}, many, a),
              std::unexpected(StorageLayoutError::CapacityOverflow));
    // 2^60 items of 8 bytes make 2^63, which still fits an unsigned 64-bit integer. The refusal
    // therefore shows that the limit is the signed maximum; one item fewer gives 2^63 - 8 and
    // passes.
    EXPECT_EQ(m::checked_bytes(0x1000'0000'0000'0000ULL, 8),
              std::unexpected(StorageLayoutError::CapacityOverflow))
        << "past the largest signed byte count";
    EXPECT_EQ(m::checked_bytes(0x0FFF'FFFF'FFFF'FFFFULL, 8), 0x7FFF'FFFF'FFFF'FFF8ULL);
}

// The expected capacities follow the period rounded up plus four entries. At 48000 Hz and 20 Hz
// that is 2400 + 4 = 2404; at 44100 Hz and 1000 Hz the period of 44.1 becomes 45, giving 49.
TEST(CombLayout, HoldsAPeriodOfTheLowestFundamental) {
    struct Case {
        std::uint16_t hz;
        double rate;
        std::uint64_t capacity;
    };
    // The last row differs from the fourth by half a hertz of sample rate: 8000.5 / 1000 is just
    // over 8, so the period rounds up to 9 and the capacity grows from 12 to 13. Rounding to
    // nearest would miss that entry.
    const Case cases[] = {
        {20, 48000.0, 2404}, {1000, 44100.0, 49}, {20, 1536000.0, 76804},
        {1000, 8000.0, 12},  {20, 96000.0, 4804}, {1000, 8000.5, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.rate));
        const auto layout = m::CombLayout::create(c.hz, c.rate);
        ASSERT_TRUE(layout.has_value());
        // History entries are 8 bytes wide, and the layout keeps the rate and frequency it was
        // made from, so comparing whole layouts checks both the inputs and the derived sizes.
        EXPECT_EQ(*layout, (m::CombLayout{c.rate, c.hz, c.capacity, 8 * c.capacity}));
    }
    EXPECT_EQ(m::CombLayout::create(20, 48000.0)->bytes, 19232U);
    EXPECT_EQ(m::CombLayout::create(1000, 44100.0)->bytes, 392U);
    // The debug text is compared character for character: a whole-number rate still prints its
    // ".0", and the fields appear in this fixed order.
    EXPECT_EQ(m::debug_form(*m::CombLayout::create(20, 48000.0)),
              "CombLayout { sample_rate: 48000.0, minimum_frequency_hz: 20, capacity: 2404, "
              "bytes: 19232 }");
}

// The rate must be finite and lie between 8000 and 1536000 Hz, and the minimum frequency between
// 20 and 1000 Hz, all ends included. When both arguments are bad the rate's error wins, as 19 Hz
// at 7999.5 shows.
TEST(CombLayout, RefusesTheRateFirst) {
    struct Case {
        std::uint16_t hz;
        double rate;
        m::CombLayoutError refusal;
    };
    using E = m::CombLayoutError;
    const Case cases[] = {
        {19, 48000.0, E::InvalidMinimumFrequency}, {1001, 48000.0, E::InvalidMinimumFrequency},
        {0, 48000.0, E::InvalidMinimumFrequency},  {20, 7999.5, E::InvalidSampleRate},
        {20, 1536001.0, E::InvalidSampleRate},     {20, std::nan(""), E::InvalidSampleRate},
        {20, INFINITY, E::InvalidSampleRate},      {19, 7999.5, E::InvalidSampleRate},
        {1001, 1536001.0, E::InvalidSampleRate},   {0, std::nan(""), E::InvalidSampleRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.rate));
        EXPECT_EQ(m::CombLayout::create(c.hz, c.rate), std::unexpected(c.refusal));
    }
    // The table above yields just the first two errors, so the names are checked directly, which
    // also covers HistoryCapacityOverflow.
    EXPECT_EQ(m::debug_form(E::InvalidSampleRate), "InvalidSampleRate");
    EXPECT_EQ(m::debug_form(E::InvalidMinimumFrequency), "InvalidMinimumFrequency");
    EXPECT_EQ(m::debug_form(E::HistoryCapacityOverflow), "HistoryCapacityOverflow");
}

// These kinds get through patch compilation with counts their run-time state cannot hold, so the
// row plan is where they are stopped. Unison stops at 16 voices, the others with a count at 64,
// and a count of 0 is refused as well. The comb's own frequency error surfaces here as
// InvalidShape.
TEST(NodeStorageRow, RefusesShapesItsStateCannotTake) {
    struct Case {
        std::string name;
        K kind;
    };
    const Case cases[] = {
        {"a unison of 17 voices", {K::Unison{m::OscillatorShape::Saw, 17}}},
        {"a unison of 0 voices", {K::Unison{m::OscillatorShape::Saw, 0}}},
        {"an additive of 65 partials", {K::Additive{65}}},
        {"an additive of 0 partials", {K::Additive{0}}},
        {"a function generator of 65 segments", {K::FunctionGenerator{65, {}}}},
        {"a spectral morph of 65 partials", {K::SpectralMorph{65, m::SpectrumId{1}}}},
        {"a comb whose minimum is below 20 Hz", {K::CombResonator{19, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback edits the patch before it is compiled. The spectrum is there for the
        // spectral morph, which names asset 1; the other kinds make no use of it.
        const m::CompiledNode compiled = compiled_node(c.kind, [](m::ModularPatch& patch) {
            patch.spectra = {m::SpectrumAsset{m::SpectrumId{1}, {}}};
        });
        EXPECT_EQ(m::NodeStorageRow::plan(compiled, false, 48000.0f),
                  std::unexpected(StorageLayoutError::InvalidShape));
    }
    // A node without its prepared asset (a hand-made compiled node) is
    // refused for it before its state's cost is asked.
    m::ModularPatch patch = oscillator_patch();
    patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {{0.0f}}}};
    patch.nodes.push_back(node(10, {K::Wavetable{m::WavetableId{1}}}));
    m::CompiledPatch compiled = compile_or_fail(patch);
    // The oscillator patch already holds two nodes, so the wavetable node pushed last is at index
    // 2. It is copied out so that its resource can be dropped without touching the compiled patch.
    m::CompiledNode wavetable = compiled.program.nodes.at(2);
    wavetable.resource.reset();
    EXPECT_EQ(m::NodeStorageRow::plan(wavetable, false, 48000.0f),
              std::unexpected(StorageLayoutError::InvalidShape));
}

TEST(NodeStorageRow, PlansTheStatesThatExist) {
    // A kind plans once its state exists, at the cost of its state (nothing
    // for an inline one, its record in one allocation for a boxed one);
    // every other kind, and the laws a kind refuses, stay InvalidShape.
    struct Case {
        std::string name;
        K kind;
        bool binary64;
        m::PhaseSourceLaw law;
        // Two kinds of nothing must stay apart here: an empty optional means the plan is refused,
        // while a StorageSize of zero means the state lives inline and costs no heap storage.
        std::optional<StorageSize> state;
    };
    using P = m::PhaseSourceLaw;
    const std::optional<StorageSize> inline_state = StorageSize{};
    const std::optional<StorageSize> refused{};
    // Expected sizes are written with sizeof, so a change to a state's members moves both sides
    // together; what the test pins is which records are counted and in how many allocations.
    const std::optional<StorageSize> bank = StorageSize{sizeof(m::SampleHoldBank<float>), 1};
    const std::optional<StorageSize> wide_bank = StorageSize{sizeof(m::SampleHoldBank<double>), 1};
    // The per-item kinds: their record, and their items in one list; from
    // four partials on an additive node's shared envelope cache too.
    const std::optional<StorageSize> unison =
        StorageSize{sizeof(m::UnisonNode) + 16 * sizeof(synth_core::UnisonVoice), 2};
    const std::optional<StorageSize> contour = StorageSize{sizeof(m::ContourNode), 1};
    const std::optional<StorageSize> function =
        StorageSize{sizeof(m::MsegNode) + 16 * sizeof(synth_core::MsegSegment), 2};
    // The additive partials form one list with no record of their own beside it. A fourth partial
    // adds the shared envelope cache as a second allocation, so three and four partials straddle
    // that threshold.
    const std::optional<StorageSize> three_partials = StorageSize{3 * sizeof(m::PartialState), 1};
    const std::optional<StorageSize> four_partials =
        StorageSize{4 * sizeof(m::PartialState) + sizeof(m::EnvelopeCache), 2};
    // A spectral morph: its record, its partials, from four on the cache.
    const std::optional<StorageSize> three_spectral =
        StorageSize{sizeof(m::SpectralBankNode) + 3 * sizeof(m::PartialState), 2};
    const std::optional<StorageSize> four_spectral = StorageSize{
        sizeof(m::SpectralBankNode) + 4 * sizeof(m::PartialState) + sizeof(m::EnvelopeCache), 3};
    const std::optional<StorageSize> delay_bank = StorageSize{sizeof(m::TriggerDelayNode), 1};
    const std::optional<StorageSize> sequencer = StorageSize{sizeof(m::ControlSequenceNode), 1};
    const std::optional<StorageSize> shaped_noise = StorageSize{sizeof(m::NoiseNode), 1};
    // The phase law decides both the cost and the refusal. An FM operator accepts LegacyPoint and
    // Reconstructed20 but refuses Moment20; a wavetable accepts LegacyPoint and Moment20 but
    // refuses Reconstructed20. A point source stays inline, while the other accepted laws add heap
    // records. A wide sample-and-hold bank costs more than a narrow one because its record is
    // built on double.
    const Case cases[] = {
        {"oscillator", {K::Oscillator{}}, false, P::LegacyPoint, inline_state},
        {"lfo", {K::Lfo{}}, false, P::LegacyPoint, inline_state},
        {"envelope", {K::Envelope{}}, false, P::LegacyPoint, inline_state},
        {"noise", {K::Noise{}}, false, P::LegacyPoint, inline_state},
        {"sample and hold", {K::SampleHold{}}, false, P::LegacyPoint, inline_state},
        {"slew", {K::Slew{}}, false, P::LegacyPoint, inline_state},
        {"unit delay", {K::UnitDelay{}}, false, P::LegacyPoint, inline_state},
        {"vca", {K::Vca{}}, false, P::LegacyPoint, inline_state},
        {"a bank", {K::SampleHoldBank{2}}, false, P::LegacyPoint, bank},
        {"a wide sample and hold", {K::SampleHold{}}, true, P::LegacyPoint, inline_state},
        {"a wide unit delay", {K::UnitDelay{}}, true, P::LegacyPoint, inline_state},
        {"a wide bank", {K::SampleHoldBank{2}}, true, P::LegacyPoint, wide_bank},
        {"a wide switch", {K::SequentialSwitch{2}}, true, P::LegacyPoint, inline_state},
        {"wavefolder", {K::Wavefolder{}}, false, P::LegacyPoint, inline_state},
        {"filter", {K::Filter{}}, false, P::LegacyPoint, inline_state},
        {"state variable filter",
         {K::StateVariableFilter{}},
         false,
         P::LegacyPoint,
         StorageSize{sizeof(m::StateVariableFilterNode), 1}},
        {"ladder filter", {K::LadderFilter{}}, false, P::LegacyPoint, inline_state},
        {"step sequencer", {K::StepSequencer{}}, false, P::LegacyPoint, inline_state},
        {"musical clock", {K::MusicalClock{}}, false, P::LegacyPoint, inline_state},
        {"a trigger delay", {K::TriggerDelay{32}}, false, P::LegacyPoint, delay_bank},
        {"a control sequencer", {K::ControlSequencer{32}}, false, P::LegacyPoint, sequencer},
        {"sequential switch", {K::SequentialSwitch{4}}, false, P::LegacyPoint, inline_state},
        {"a point FM source", {K::FmOperator{}}, false, P::LegacyPoint, inline_state},
        {"a reconstructed FM source",
         {K::FmOperator{}},
         false,
         P::Reconstructed20,
         StorageSize{sizeof(m::SourceNode::Reconstruction) +
                         sizeof(synth_core::phase_reconstruction::DecimatorState),
                     2}},
        {"a moment FM source", {K::FmOperator{}}, false, P::Moment20, refused},
        {"a point wavetable source",
         {K::Wavetable{m::WavetableId{1}}},
         false,
         P::LegacyPoint,
         inline_state},
        {"a moment wavetable source",
         {K::Wavetable{m::WavetableId{1}}},
         false,
         P::Moment20,
         StorageSize{sizeof(m::WavetableSourceNode::Moment) +
                         sizeof(synth_core::phase_reconstruction::DecimatorState) +
                         sizeof(synth_core::phase_reconstruction::BoundTargetState) +
                         sizeof(synth_core::phase_reconstruction::DenseAlignmentHistory) + 18472,
                     5}},
        {"a reconstructed wavetable source",
         {K::Wavetable{m::WavetableId{1}}},
         false,
         P::Reconstructed20,
         refused},
        {"a sync oscillator",
         {K::SyncOscillator{}},
         false,
         P::LegacyPoint,
         StorageSize{sizeof(m::SyncOscillatorNode), 1}},
        {"a multi-wave oscillator",
         {K::MultiWaveOscillator{}},
         false,
         P::LegacyPoint,
         StorageSize{sizeof(m::MultiWaveNode), 1}},
        {"a unison of 16", {K::Unison{{}, 16}}, false, P::LegacyPoint, unison},
        {"a contour", {K::ContourEnvelope{}}, false, P::LegacyPoint, contour},
        {"a function generator of 16",
         {K::FunctionGenerator{16, {}}},
         false,
         P::LegacyPoint,
         function},
        {"an additive of 3", {K::Additive{3}}, false, P::LegacyPoint, three_partials},
        {"an additive of 4", {K::Additive{4}}, false, P::LegacyPoint, four_partials},
        {"a spectral morph of 3",
         {K::SpectralMorph{3, m::SpectrumId{1}, {}}},
         false,
         P::LegacyPoint,
         three_spectral},
        {"a spectral morph of 4",
         {K::SpectralMorph{4, m::SpectrumId{1}, m::SpectralInterpolation::Cartesian}},
         false,
         P::LegacyPoint,
         four_spectral},
        {"a filter bank",
         {K::FilterBank{}},
         false,
         P::LegacyPoint,
         StorageSize{sizeof(m::BankAdapter), 1}},
        {"shaped noise", {K::ColoredNoise{16}}, false, P::LegacyPoint, shaped_noise},
        {"physical noise", {K::PhysicalNoise{16}}, false, P::LegacyPoint, shaped_noise},
        {"a granular node", {K::Granular{m::SampleId{1}, 4}}, false, P::LegacyPoint, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three asset types are supplied to all cases, so that the wavetable, spectral and
        // granular kinds find the asset they name. The node under test is the last one in the
        // patch, which is why its phase law is set through back().
        const m::CompiledNode compiled = compiled_node(c.kind, [&](m::ModularPatch& patch) {
            patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {{0.0f}}}};
            patch.samples = {m::SampleAsset{.id = m::SampleId{1}, .pcm = {0.0f}}};
            patch.spectra = {m::SpectrumAsset{m::SpectrumId{1}, {{{1.0f, 1.0f, 0.0f}}}}};
            patch.nodes.back().phase_source_law = c.law;
            if (c.binary64) {
                binary64_graph(patch);
            }
        });
        const auto row = m::NodeStorageRow::plan(compiled, false, 48000.0f);
        // Asks for the state's cost directly as well as through the row, so a mismatch shows
        // whether the state cost or the row's sum is wrong.
        EXPECT_EQ(m::state_cost(compiled.storage_kind, c.law, compiled.tag(), compiled.kind.a),
                  c.state);
        if (c.state) {
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->construction.storage_kind, compiled.storage_kind);
            const StorageSize controls = *m::NodeControlStorage::size(row->controls);
            // Nothing modulates these nodes, so the row's total is just the controls plus the
            // state. An inline state leaves the total equal to the cost of the controls.
            EXPECT_EQ(row->total, (StorageSize{controls.bytes + c.state->bytes,
                                               controls.allocations + c.state->allocations}));
        } else {
            EXPECT_EQ(row, std::unexpected(StorageLayoutError::InvalidShape));
        }
    }
}

TEST(NodeStorageRow, RecordsKindLawsAndConstruction) {
    // A refused plan fails the expectation but then yields an empty row, so the remaining checks
    // still run instead of reading a value that is not there.
    const auto row = [](const m::CompiledNode& compiled) {
        auto planned = m::NodeStorageRow::plan(compiled, false, 48000.0f);
        EXPECT_TRUE(planned.has_value());
        return planned.value_or(m::NodeStorageRow{});
    };
    const m::NodeStorageRow hold = row(compiled_node({K::SampleHold{}}));
    EXPECT_EQ(hold.construction.storage_kind, m::StorageKind::SampleHold);
    // Pins the enumerator's number as well as its name, since reordering the enumeration would
    // change it silently. A binary64 graph moves the same node to storage kind 28, so precision is
    // part of the storage kind.
    EXPECT_EQ(static_cast<int>(hold.construction.storage_kind), 19);
    const m::NodeStorageRow wide_hold = row(compiled_node({K::SampleHold{}}, binary64_graph));
    EXPECT_EQ(static_cast<int>(wide_hold.construction.storage_kind), 28);
    EXPECT_EQ(wide_hold.construction.kind_code, 22U);
    EXPECT_EQ(wide_hold.signal, m::NumericPrecision::Binary64);

    const m::NodeStorageRow math = row(compiled_node({K::Math{m::MathOperation::Clamp}}));
    EXPECT_EQ(math.construction.storage_kind, m::StorageKind::Utility);
    // The kind code packs two numbers: 18 for Math in the low byte and 6 for Clamp in the next, 18
    // + 6 * 256 = 1554.
    EXPECT_EQ(math.construction.kind_code, 18U | (6U << 8U));
    EXPECT_EQ(math.kind, m::NodeStorageKind::of({K::Math{m::MathOperation::Clamp}}));

    const m::NodeStorageRow lfo =
        row(compiled_node({K::Lfo{m::LfoShape::Triangle}}, [](m::ModularPatch& patch) {
            patch.nodes.back().lfo_phase_law = m::PhaseLawAccuracy::Accurate;
        }));
    // Both fields are 1 here, so this row alone could not reveal a swap. The oscillator below can:
    // its pulse shape gives 2 in the first field, and with no phase law set the second stays 0.
    EXPECT_EQ(lfo.construction.first, 1U);
    EXPECT_EQ(lfo.construction.second, 1U);

    const m::NodeStorageRow oscillator =
        row(compiled_node({K::Oscillator{m::OscillatorShape::Pulse}}));
    EXPECT_EQ(oscillator.construction.first, 2U);
    EXPECT_EQ(oscillator.construction.second, 0U);
}

TEST(NodeStorageRow, KeepsBinary32ValuesBesideBinary64OnesButForAPreciseOscillator) {
    // Plans with binary64 smoothing switched on and hands back just the control layout. Taking a
    // std::function lets a caller pass {} for an unchanged patch, which a deduced callable type
    // would not accept.
    const auto controls = [](K kind, std::function<void(m::ModularPatch&)> change) {
        const m::CompiledNode compiled = compiled_node(kind, change);
        const auto planned = m::NodeStorageRow::plan(compiled, true, 48000.0f);
        EXPECT_TRUE(planned.has_value());
        return planned.value_or(m::NodeStorageRow{}).controls;
    };
    const m::ControlStorageLayout lfo = controls({K::Lfo{}}, binary64_graph);
    EXPECT_EQ(lfo.parameter_law, 1U);
    EXPECT_EQ(lfo.binary32_values, 4U);
    EXPECT_EQ(lfo.smoother, m::SmootherForm::Binary64);
    // All three binary64 choices are needed together: accurate phase, binary64 tuning and binary64
    // numerics. With the tuning law alone, as in the next case, the oscillator keeps its seven
    // binary32 values.
    const m::ControlStorageLayout precise = controls({K::Oscillator{}}, [](m::ModularPatch& patch) {
        binary64_graph(patch);
        patch.nodes.back().oscillator_phase_law = m::PhaseLawAccuracy::Accurate;
        patch.nodes.back().oscillator_tuning_law = m::NumericPrecision::Binary64;
        patch.nodes.back().oscillator_precision = m::NodeNumerics::Binary64;
    });
    EXPECT_EQ(precise.binary32_values, 0U) << "numerics 3 keeps only binary64 values";
    EXPECT_EQ(precise.binary64_values, 7U);
    const m::ControlStorageLayout tuned = controls({K::Oscillator{}}, [](m::ModularPatch& patch) {
        binary64_graph(patch);
        patch.nodes.back().oscillator_tuning_law = m::NumericPrecision::Binary64;
    });
    EXPECT_EQ(tuned.binary32_values, 7U);
    // Binary64 smoothing by itself does not change the parameter law: in a narrow graph the law
    // stays 0 and the four binary32 values remain.
    const m::ControlStorageLayout narrow = controls({K::Lfo{}}, {});
    EXPECT_EQ(narrow.parameter_law, 0U);
    EXPECT_EQ(narrow.binary32_values, 4U);

    // Saved binary64 targets ask for compensated smoothers.
    const m::ModularPatch wide = modular_test_support::binary64_patch();
    const m::CompiledPatch compiled = compile_or_fail(wide);
    // The saved targets select the Precise form, which depends on binary64 smoothing. Planning the
    // same node with smoothing off therefore meets the shape rule of NodeControlStorage::layout
    // and is refused.
    EXPECT_EQ(m::NodeStorageRow::plan(compiled.program.nodes[0], true, 48000.0f)->controls.smoother,
              m::SmootherForm::Precise);
    EXPECT_EQ(m::NodeStorageRow::plan(compiled.program.nodes[0], false, 48000.0f),
              std::unexpected(StorageLayoutError::InvalidShape))
        << "compensated smoothers without binary64 smoothing";
}

// An unmodulated node has no overlay at all, not an empty one, so its total is that of its
// controls. Two modulated parameters of the same LFO make one overlay with two targets, whose cost
// is added on top.
TEST(NodeStorageRow, CountsTheModulationOverlay) {
    const m::CompiledNode plain = compiled_node({K::Lfo{}});
    const auto unmodulated = m::NodeStorageRow::plan(plain, false, 48000.0f);
    ASSERT_TRUE(unmodulated.has_value());
    EXPECT_EQ(unmodulated->modulation, std::nullopt);
    EXPECT_EQ(unmodulated->total, (StorageSize{64, 2})) << "4 controls: 48 + 16 bytes";

    const m::CompiledNode modulated = compiled_node({K::Lfo{}}, [](m::ModularPatch& patch) {
        patch.modulations = {
            modular_test_support::modulation(1, 0, 10, {m::ParameterId::Rate}, 0.5f),
            modular_test_support::modulation(1, 0, 10, {m::ParameterId::Level}, 0.25f),
        };
    });
    const auto row = m::NodeStorageRow::plan(modulated, false, 48000.0f);
    ASSERT_TRUE(row.has_value());
    ASSERT_TRUE(row->modulation.has_value());
    EXPECT_EQ(row->modulation->targets, 2U);
    EXPECT_EQ(row->modulation->expressions, 0U) << "no expression is shared";
    const StorageSize overlay = *m::ModulationStorage::size(*row->modulation);
    EXPECT_EQ(overlay.allocations, 3U) << "the record, binary32 bases and bounds";
    EXPECT_EQ(row->total, (StorageSize{64 + overlay.bytes, 2 + 3}));
}

// Compilation allocates, so both nodes are built before counting starts, and the results are
// declared outside so that they can be checked after it ends. Within the counted block lie one
// successful plan, with a modulation overlay, and one refusal; neither path may touch the heap.
TEST(NodeStorageRow, PlansWithoutAllocating) {
    const m::CompiledNode modulated = compiled_node({K::Lfo{}}, [](m::ModularPatch& patch) {
        patch.modulations = {modular_test_support::modulation(1, 0, 10, {m::ParameterId::Rate})};
    });
    const m::CompiledNode refused = compiled_node({K::CombResonator{19, {}}});
    std::expected<m::NodeStorageRow, StorageLayoutError> planned;
    std::expected<m::NodeStorageRow, StorageLayoutError> refusal;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        planned = m::NodeStorageRow::plan(modulated, true, 96000.0f);
        refusal = m::NodeStorageRow::plan(refused, false, 96000.0f);
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(planned.has_value());
    EXPECT_FALSE(refusal.has_value());
}

// Record sizes for the plans below.
constexpr m::RuntimeRecordSizes records{
    .voice = 1000,
    .pool_entries = {8, 16, 24, 32},
    .wide_carrier = 200,
    .wide_pitch = 48,
    .mono_glide = 40,
    .wavetable_entry = 96,
    .resource_slot = 16,
    .host = 5000,
};

// A rate that is not finite falls back to 48000 Hz; a finite one is clamped to 8000 to 384000 Hz
// and rounded to a whole number, so 44100.5 becomes 44101 and 44100.4 becomes 44100. Voice counts
// are clamped to 1 to 64, so a request for zero still plans one voice.
TEST(VoiceStorage, SanitisesTheRateAndTheVoiceCount) {
    const m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    const synth_core::GlideModeRecord pool = synth_core::GlideModeRecord::polyphonic();
    struct Case {
        float rate;
        float planned;
    };
    const Case rates[] = {{nan_f, 48000.0f},    {1000.0f, 8000.0f},   {500000.0f, 384000.0f},
                          {44100.5f, 44101.0f}, {44100.4f, 44100.0f}, {-INFINITY, 48000.0f}};
    for (const Case& c : rates) {
        SCOPED_TRACE(c.rate);
        const auto recipe = m::VoiceStorage::build(compiled, 8, pool, c.rate, records);
        ASSERT_TRUE(recipe.has_value());
        EXPECT_EQ(recipe->sample_rate, c.planned);
        EXPECT_EQ(recipe->graph_rate, c.planned);
    }
    const std::pair<std::uint64_t, std::uint32_t> counts[] = {{0, 1}, {1, 1}, {64, 64}, {65, 64}};
    for (const auto& [requested, planned] : counts) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(m::VoiceStorage::build(compiled, requested, pool, 48000.0f, records)->voices,
                  planned);
    }
    // Quality X4 multiplies the graph rate by four after the sample rate is clamped: 4 * 384000 =
    // 1536000 Hz, exactly the highest rate CombLayout::create accepts. Raising either limit alone
    // would let a valid patch fail in its comb.
    m::ModularPatch quick = oscillator_patch();
    quick.quality = m::RenderQuality::X4;
    EXPECT_EQ(
        m::VoiceStorage::build(compile_or_fail(quick), 1, pool, 384000.0f, records)->graph_rate,
        1536000.0f);
}

TEST(VoiceStorage, CountsEveryRecordOnce) {
    // The oscillator patch in four pooled voices: per voice 3 signal slots
    // (12 bytes), 4 scratch inputs (16), the legacy return's two 79-tap
    // histories (2 × 316), the oscillator's 7 controls (84 + 28) and the
    // output's 2 (24 + 8).
    const m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    const auto recipe = m::VoiceStorage::build(
        compiled, 4, synth_core::GlideModeRecord::polyphonic(), 48000.0f, records);
    ASSERT_TRUE(recipe.has_value());
    // 804 bytes in all. The eight allocations are the signal slots, the scratch inputs, two return
    // histories, and smoothers plus values for each of the two nodes.
    EXPECT_EQ(recipe->voice, (StorageSize{12 + 16 + 632 + 112 + 32, 8}));
    // Four voice records in one list and four pool entry lists, with entries of 8, 16, 24 and 32
    // bytes per voice: 4 * 1080 = 4320 bytes in five allocations.
    EXPECT_EQ(recipe->holder, (StorageSize{4 * (1000 + 8 + 16 + 24 + 32), 5}));
    EXPECT_EQ(recipe->signals, (std::variant<m::Binary32SignalLayout, m::WideCarrierLayout>{
                                   m::Binary32SignalLayout{3, 4}}));
    EXPECT_EQ(recipe->return_form, m::ReturnForm::Legacy);
    EXPECT_EQ(recipe->columns,
              (std::vector<m::ColumnPlan>{{m::NumericPrecision::LegacyF32, 7, 28},
                                          {m::NumericPrecision::LegacyF32, 2, 8}}));
    // One list of column records plus the values of the two columns, hence three allocations. The
    // instrument total below counts this set twice.
    const StorageSize columns{2 * sizeof(m::ParameterColumn) + 28 + 8, 3};
    // Two lists with an entry for each of the two nodes: a resource slot and an optional comb
    // layout. The comb entries are paid for although this patch has no comb.
    const StorageSize resources{2 * 16 + 2 * sizeof(std::optional<m::CombLayout>), 2};
    // Per-voice storage is multiplied by the voice count, while the holder already covers the
    // whole pool: 4 * 804 + 4320 = 7536 bytes and 4 * 8 + 5 = 37 allocations.
    const StorageSize voices{4 * recipe->voice.bytes + recipe->holder.bytes,
                             4 * recipe->voice.allocations + recipe->holder.allocations};
    EXPECT_EQ(recipe->instrument,
              (StorageSize{voices.bytes + 2 * columns.bytes + resources.bytes,
                           voices.allocations + 2 * columns.allocations + resources.allocations}));
    // The twin is a second instrument plus one 5000-byte host record. Its size is reported even
    // when, as here, the total leaves it out.
    EXPECT_EQ(recipe->cold_twin,
              (StorageSize{recipe->instrument.bytes + 5000, recipe->instrument.allocations + 1}));
    EXPECT_EQ(recipe->total, recipe->instrument) << "every node renders ordinarily";
    EXPECT_EQ(recipe->node_row(0),
              *m::NodeStorageRow::plan(compiled.program.nodes[0], false, 48000.0f));

    // One mono voice: the holder is the boxed voice, and the voice keeps its
    // glide record; wavetables add their prepared entries.
    m::ModularPatch mono = oscillator_patch();
    mono.wavetables = {m::WavetableAsset{m::WavetableId{1}, {{0.0f}}},
                       m::WavetableAsset{m::WavetableId{2}, {{0.0f}}}};
    const m::CompiledPatch mono_compiled = compile_or_fail(mono);
    const auto single = m::VoiceStorage::build(
        mono_compiled, 4, synth_core::GlideModeRecord::mono_default(), 48000.0f, records);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->holder, (StorageSize{1000, 1}));
    EXPECT_EQ(single->voice, (StorageSize{recipe->voice.bytes + 40, 9}));
    // Two wavetables add 2 * 96 bytes in one list, though no node plays them. The allocations are
    // 9 for the voice, 1 for its box, 6 for the two column sets, 1 for the wavetables and 2 for
    // the resources. Four voices were requested, but mono mode plans one.
    EXPECT_EQ(single->instrument, (StorageSize{single->voice.bytes + 1000 + 2 * columns.bytes +
                                                   2 * 96 + resources.bytes,
                                               9 + 1 + 2 * 3 + 1 + 2}));
}

// A binary64 patch swaps the binary32 signal layout for the wide carrier. The voice comes to 328 +
// 632 + 396 = 1356 bytes; its 14 allocations are six for the carrier, two for the return histories
// and three for each node's controls. The mode is mono, yet the 40-byte glide record is not added.
TEST(VoiceStorage, CountsTheWideCarrier) {
    m::ModularPatch wide = modular_test_support::binary64_patch();
    const m::CompiledPatch compiled = compile_or_fail(wide);
    const auto recipe = m::VoiceStorage::build(
        compiled, 1, synth_core::GlideModeRecord::mono_default(), 48000.0f, records);
    ASSERT_TRUE(recipe.has_value());
    EXPECT_EQ(recipe->signals, (std::variant<m::Binary32SignalLayout, m::WideCarrierLayout>{
                                   m::WideCarrierLayout{3, 4, 4, 2, true, 0}}));
    // The carrier record, 3 × 8, 4 × 8, 4 × 4, 2 × 4 and the pitch record;
    // the return; the two nodes' compensated controls (32 + 4 + 8 bytes
    // each); no glide record.
    const std::uint64_t carrier = 200 + 24 + 32 + 16 + 8 + 48;
    const std::uint64_t controls = 7 * (32 + 4 + 8) + 2 * (32 + 4 + 8);
    EXPECT_EQ(recipe->voice, (StorageSize{carrier + 632 + controls, 6 + 2 + 6}));
    // The parameter columns widen with the graph: the oscillator's seven values take 8 bytes each,
    // where the binary32 patch needs 28 bytes in all.
    EXPECT_EQ(recipe->columns[0], (m::ColumnPlan{m::NumericPrecision::Binary64, 7, 56}));
}

TEST(VoiceStorage, ReservesTheColdTwinForCheckedRendering) {
    m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    const synth_core::GlideModeRecord pool = synth_core::GlideModeRecord::polyphonic();
    const auto ordinary = m::VoiceStorage::build(compiled, 2, pool, 48000.0f, records);
    ASSERT_TRUE(ordinary.has_value());
    EXPECT_EQ(ordinary->total, ordinary->instrument);

    // Set on the compiled program directly, so nothing else in the patch differs. One checked node
    // is enough to change the return form for the whole voice and to bring the cold twin into the
    // total.
    compiled.program.nodes[1].render_mode = m::RenderMode::Checked;
    const auto staged = m::VoiceStorage::build(compiled, 2, pool, 48000.0f, records);
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->return_form, m::ReturnForm::Decimating);
    EXPECT_EQ(staged->cold_twin,
              (StorageSize{staged->instrument.bytes + 5000, staged->instrument.allocations + 1}));
    // The total is now the instrument plus its twin, so everything doubles except the host record:
    // 5000 bytes in one extra allocation.
    EXPECT_EQ(staged->total, (StorageSize{2 * staged->instrument.bytes + 5000,
                                          2 * staged->instrument.allocations + 1}));
}

TEST(VoiceStorage, RefusesInvalidShapes) {
    const synth_core::GlideModeRecord pool = synth_core::GlideModeRecord::polyphonic();
    m::ModularPatch many = oscillator_patch();
    // Ids 3 to 128 add 126 constants to the patch's two nodes, which fills the plan to its limit
    // of 128 rows. Index 127 is then the last valid row.
    for (std::uint32_t id = 3; id <= 128; ++id) {
        many.nodes.push_back(node(id, {K::Constant{}}));
    }
    m::CompiledPatch compiled = compile_or_fail(many);
    ASSERT_EQ(compiled.program.nodes.size(), 128U);
    const auto full = m::VoiceStorage::build(compiled, 1, pool, 48000.0f, records);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->node_row(127).construction.storage_kind, m::StorageKind::Utility);

    // The extra node is appended after compilation so that the planner itself meets 129 nodes. It
    // copies a node that planned successfully and gets an id of its own, leaving the count as the
    // reason for the refusal.
    m::CompiledPatch beyond = compiled;
    beyond.program.nodes.push_back(beyond.program.nodes.back());
    beyond.program.nodes.back().id = m::NodeId{129};
    const auto refused = m::VoiceStorage::build(beyond, 1, pool, 48000.0f, records);
    EXPECT_EQ(refused, std::unexpected(StorageLayoutError::InvalidShape));
    EXPECT_EQ(dsp_core::message(refused.error()),
              "synthesis storage does not match a valid construction shape");

    m::CompiledPatch short_column = compile_or_fail(oscillator_patch());
    // Six values where the oscillator has seven controls. The node's kind and the patch are
    // otherwise valid, so the refusal comes from comparing the column's length with the kind's
    // control count.
    short_column.program.nodes[0].parameters = m::ParameterColumn(std::vector<float>(6, 0.0f));
    EXPECT_EQ(m::VoiceStorage::build(short_column, 1, pool, 48000.0f, records),
              std::unexpected(StorageLayoutError::InvalidShape));

    // A node the row plan refuses ends the recipe with its refusal.
    m::ModularPatch refused_node = oscillator_patch();
    refused_node.nodes.push_back(node(3, {K::Unison{{}, 17}}));
    EXPECT_EQ(m::VoiceStorage::build(compile_or_fail(refused_node), 1, pool, 48000.0f, records),
              std::unexpected(StorageLayoutError::InvalidShape));
}

// Two guards with different messages. The patch has two nodes, so rows 2 and 127 are within the
// table's 128 places but hold no node, while 128 lies outside the table. Callers must pass the
// index of a compiled node; a wrong one ends the process and returns no error.
TEST(VoiceStorageDeathTest, GuardsItsRows) {
    const m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    const auto recipe = m::VoiceStorage::build(
        compiled, 1, synth_core::GlideModeRecord::polyphonic(), 48000.0f, records);
    ASSERT_TRUE(recipe.has_value());
    EXPECT_DEATH((void)recipe->node_row(2), "compiled node storage row");
    EXPECT_DEATH((void)recipe->node_row(127), "compiled node storage row");
    EXPECT_DEATH((void)recipe->node_row(128), "a node storage row index lies below 128");
}

} // namespace
} // namespace modular_storage_test
