// The node parameter catalogs: row counts of every kind, the pinned rows the
// bank kinds form from their member count, the variant tables, and the
// positions of identities, computed for the banks and compared with a search
// in order for every kind and every member count.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace modular_catalog_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;
using m::NodeParameter;
using m::ParameterId;

// The identities of a catalog's rows, in order.
[[nodiscard]] std::vector<NodeParameter> identities(const m::NodeCatalog& catalog) {
    // The rows are copied out so that the reference search below depends on nothing but their
    // order and equality.
    std::vector<NodeParameter> rows;
    for (const m::NodeParameterDescriptor& row : catalog) {
        rows.push_back(row.parameter);
    }
    return rows;
}

// The first row whose identity equals `parameter`, searched in order.
[[nodiscard]] std::optional<std::size_t> searched(const std::vector<NodeParameter>& rows,
                                                  NodeParameter parameter) {
    // This plain scan is the reference for catalog_position. It returns the first match, and
    // nullopt when the catalog lacks the identity or is empty.
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (rows[position] == parameter) {
            return position;
        }
    }
    return std::nullopt;
}

// The expected size is fixed + per_member * members. Additive with 3 members gives 7 + 14 * 3 = 49
// rows.
struct RowCount {
    NodeKindTag kind;
    std::size_t fixed;      // the rows of a kind without members, or a bank's fixed rows
    std::size_t per_member; // 0 for a kind without members
};

constexpr RowCount row_counts[] = {
    {NodeKindTag::Performance, 0, 0},
    {NodeKindTag::Oscillator, 7, 0},
    {NodeKindTag::SyncOscillator, 15, 0},
    {NodeKindTag::MultiWaveOscillator, 15, 0},
    {NodeKindTag::Wavefolder, 7, 0},
    {NodeKindTag::CombResonator, 9, 0},
    {NodeKindTag::Unison, 11, 6},
    {NodeKindTag::FmOperator, 7, 0},
    {NodeKindTag::Additive, 7, 14},
    {NodeKindTag::Wavetable, 8, 0},
    {NodeKindTag::Lfo, 4, 0},
    {NodeKindTag::Envelope, 5, 0},
    {NodeKindTag::Filter, 3, 0},
    {NodeKindTag::StateVariableFilter, 8, 0},
    {NodeKindTag::LadderFilter, 8, 0},
    {NodeKindTag::FilterBank, 34, 0},
    {NodeKindTag::Mixer, 4, 0},
    {NodeKindTag::Vca, 3, 0},
    {NodeKindTag::Math, 2, 0},
    {NodeKindTag::Noise, 1, 0},
    {NodeKindTag::ColoredNoise, 8, 0},
    {NodeKindTag::PhysicalNoise, 8, 0},
    {NodeKindTag::SampleHold, 0, 0},
    {NodeKindTag::SampleHoldBank, 1, 6},
    {NodeKindTag::TriggerDelay, 2, 6},
    {NodeKindTag::Slew, 6, 0},
    {NodeKindTag::StepSequencer, 35, 0},
    {NodeKindTag::MusicalClock, 3, 0},
    {NodeKindTag::SequentialSwitch, 8, 1},
    {NodeKindTag::ControlSequencer, 14, 6},
    {NodeKindTag::UnitDelay, 0, 0},
    {NodeKindTag::Constant, 1, 0},
    {NodeKindTag::Output, 2, 0},
    {NodeKindTag::ContourEnvelope, 11, 0},
    {NodeKindTag::FunctionGenerator, 10, 3},
    {NodeKindTag::SpectralMorph, 11, 14},
    {NodeKindTag::SamplePlayer, 15, 0},
    {NodeKindTag::Granular, 27, 0},
};
// A kind added to the enumeration breaks the build here until the table has a row for it, so the
// loops over row_counts can't silently skip it.
static_assert(std::size(row_counts) == m::node_kind_count);

TEST(NodeParameterCatalog, RowCountsOfEveryKindAndCount) {
    for (const RowCount& count : row_counts) {
        SCOPED_TRACE(std::string(m::diagnostic_name_of(count.kind)));
        const std::uint8_t maximum = m::maximum_members(count.kind);
        if (count.per_member == 0) {
            EXPECT_EQ(maximum, 0);
            // The variant byte changes nothing but the comb's and slew's tables.
            EXPECT_EQ(m::node_parameter_catalog(count.kind, 0).size(), count.fixed);
            // Slew reads its time constants at this odd byte and its rates at 0. Both tables have
            // six rows, so one fixed count serves either variant.
            EXPECT_EQ(m::node_parameter_catalog(count.kind, 7).size(), count.fixed);
            continue;
        }
        // For a bank the byte is the member count, and a count outside 1 to the maximum yields an
        // empty catalog; it isn't clamped to the nearest valid one.
        EXPECT_TRUE(m::node_parameter_catalog(count.kind, 0).empty());
        EXPECT_TRUE(m::node_parameter_catalog(count.kind, maximum + 1).empty());
        for (unsigned members = 1; members <= maximum; ++members) {
            EXPECT_EQ(
                m::node_parameter_catalog(count.kind, static_cast<std::uint8_t>(members)).size(),
                count.fixed + count.per_member * members);
        }
    }
    // The loop above takes its bounds from maximum_members itself, so a changed limit would pass
    // there. These lines pin the limits as numbers.
    EXPECT_EQ(m::maximum_members(NodeKindTag::Unison), 16);
    EXPECT_EQ(m::maximum_members(NodeKindTag::SequentialSwitch), 16);
    EXPECT_EQ(m::maximum_members(NodeKindTag::SampleHoldBank), 32);
    EXPECT_EQ(m::maximum_members(NodeKindTag::TriggerDelay), 32);
    EXPECT_EQ(m::maximum_members(NodeKindTag::ControlSequencer), 32);
    EXPECT_EQ(m::maximum_members(NodeKindTag::Additive), 64);
    EXPECT_EQ(m::maximum_members(NodeKindTag::FunctionGenerator), 64);
    EXPECT_EQ(m::maximum_members(NodeKindTag::SpectralMorph), 64);
}

TEST(NodeParameterCatalog, PositionsEqualASearchInOrder) {
    for (const RowCount& count : row_counts) {
        SCOPED_TRACE(std::string(m::diagnostic_name_of(count.kind)));
        const unsigned maximum = m::maximum_members(count.kind);
        // The range includes 0 and maximum + 1, where a bank's catalog is empty and each lookup
        // must give nullopt. For a kind without members it covers bytes 0 and 1, which reaches
        // both slew tables and both a feedback and a decay table of the comb.
        for (unsigned variant = 0; variant <= maximum + 1; ++variant) {
            SCOPED_TRACE(variant);
            const auto byte = static_cast<std::uint8_t>(variant);
            const std::vector<NodeParameter> rows =
                identities(m::node_parameter_catalog(count.kind, byte));
            // Every row's identity is found where it stands (no identity is
            // listed twice).
            for (std::size_t position = 0; position < rows.size(); ++position) {
                // A computed position can equal only one place, so an identity listed twice would
                // fail at one of its rows.
                ASSERT_EQ(m::catalog_position(count.kind, byte, rows[position]), position);
            }
            // Every plain id (with a stray index byte as well), and each bank
            // id at its first member, its last, just past the count and at 63.
            for (unsigned id = 0; id < NodeParameter::identity_count; ++id) {
                const auto parameter_id = static_cast<ParameterId>(id);
                const bool indexed = NodeParameter{parameter_id}.is_indexed();
                // With 5 members the indexes tried are 0, 4, 5 and 63: two that exist and two that
                // don't. With 0 members, variant - 1 wraps to 255, which must not be found either.
                const std::array<std::uint8_t, 4> indexes =
                    indexed ? std::array<std::uint8_t, 4>{0, static_cast<std::uint8_t>(variant - 1),
                                                          static_cast<std::uint8_t>(variant), 63}
                            : std::array<std::uint8_t, 4>{0, 5, 0, 0};
                // A plain id uses just the first two entries, 0 and the stray 5; the remaining
                // zeros only fill the array to its common size.
                for (const std::uint8_t index : std::span(indexes).first(indexed ? 4 : 2)) {
                    const NodeParameter parameter{parameter_id, index};
                    // Both sides must agree on absence too, since most ids don't belong to a given
                    // kind. The fatal form stops at the first difference, which keeps a broken
                    // formula from printing thousands of failures.
                    ASSERT_EQ(m::catalog_position(count.kind, byte, parameter),
                              searched(rows, parameter))
                        << id << " index " << static_cast<int>(index);
                }
            }
        }
    }
}

TEST(NodeParameterCatalog, BankRowsFormedFromTheMemberCount) {
    const m::NodeCatalog additive = m::node_parameter_catalog(NodeKindTag::Additive, 3);
    EXPECT_EQ(additive.size(), 49U);
    // Member indexes start at 0, so index 2 is the third partial. Its block starts after 7 fixed
    // rows and two blocks of 14, at 7 + 2 * 14 = 35, and the ratio is the first row of the block.
    const NodeParameter third_ratio{ParameterId::PartialRatio, 2};
    ASSERT_EQ(m::catalog_position(NodeKindTag::Additive, 3, third_ratio), 35U);
    // The default follows from the member: the partial at index 2 gets ratio 3, its place in the
    // harmonic series.
    EXPECT_EQ(additive[35].default_value, 3.0f);
    EXPECT_EQ(additive[35].label, "Partial frequency ratio");
    EXPECT_EQ(m::catalog_position(NodeKindTag::Additive, 3, {ParameterId::PartialRatio, 3}),
              std::nullopt);
    // Only the first partial sounds by default.
    EXPECT_EQ(additive[8].default_value, 1.0f);
    // Row 8 is the second row of the first partial's block, and adding the stride of 14 reaches
    // the same row of the second partial.
    EXPECT_EQ(additive[8 + 14].default_value, 0.0f);

    const m::NodeCatalog spectral = m::node_parameter_catalog(NodeKindTag::SpectralMorph, 1);
    // With 11 fixed rows, MorphEnd at 10 is the last of them and the first member's block starts
    // at 11. Its level is the second row of the block, hence 12.
    EXPECT_EQ(m::catalog_position(NodeKindTag::SpectralMorph, 1, {ParameterId::MorphEnd}), 10U);
    EXPECT_EQ(m::catalog_position(NodeKindTag::SpectralMorph, 1, {ParameterId::PartialLevel, 0}),
              12U);
    EXPECT_EQ(spectral[12].label, "Partial signed level multiplier");
    EXPECT_EQ(spectral[12].default_value, 1.0f);

    const m::NodeCatalog sequential = m::node_parameter_catalog(NodeKindTag::SequentialSwitch, 4);
    EXPECT_EQ(sequential[0].label, "Active stages");
    EXPECT_EQ(sequential[0].minimum, 1.0f);
    // The fixed rows of this bank depend on the count as well: with 4 stages the limit and the
    // default are both 4. The reset stage is an index, so its limit is one lower, 3.
    EXPECT_EQ(sequential[0].maximum, 4.0f);
    EXPECT_EQ(sequential[0].default_value, 4.0f);
    EXPECT_EQ(sequential[1].label, "Reset stage (zero-based)");
    EXPECT_EQ(sequential[1].maximum, 3.0f);

    const m::NodeCatalog function = m::node_parameter_catalog(NodeKindTag::FunctionGenerator, 5);
    EXPECT_EQ(function[4].label, "Last loop segment (inclusive)");
    // With 5 segments the last valid index is 4, which serves as both limit and default of the
    // inclusive loop end.
    EXPECT_EQ(function[4].maximum, 4.0f);
    EXPECT_EQ(function[4].default_value, 4.0f);
    // This row's range goes one past the last index: 0 to 4 name a segment, and 5, the count
    // itself, means completion. Clamping it like the loop rows would make that choice unreachable.
    EXPECT_EQ(function[6].label, "Release segment (count completes)");
    EXPECT_EQ(function[6].minimum, 0.0f);
    EXPECT_EQ(function[6].maximum, 5.0f);
    EXPECT_EQ(function[6].default_value, 4.0f);

    const m::NodeCatalog control = m::node_parameter_catalog(NodeKindTag::ControlSequencer, 6);
    EXPECT_EQ(control[1].maximum, 6.0f);
    EXPECT_EQ(control[1].default_value, 6.0f);
    // Six fields per stage after 14 fixed rows: stage index 5 starts at 14 + 30 = 44, and its
    // sixth field stands at 49. That is the last of the 50 rows, so it checks the stride and the
    // end together.
    EXPECT_EQ(control[14 + 6 * 5 + 5].parameter, (NodeParameter{ParameterId::StageMode, 5}));

    EXPECT_TRUE(m::node_parameter_catalog(NodeKindTag::Unison, 17).empty());
    // Ratio exists for valid member counts, but a count past the maximum has no rows, so the
    // computed position must reject the count before it looks at the id.
    EXPECT_EQ(m::catalog_position(NodeKindTag::Unison, 17, {ParameterId::Ratio}), std::nullopt);
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Unison, 16).size(), 107U);
}

TEST(NodeParameterCatalog, VariantTablesOfTheCombAndTheSlew) {
    const auto decay = static_cast<std::uint8_t>(m::CombFeedbackLaw::DecayNegative);
    EXPECT_EQ(m::catalog_position(NodeKindTag::CombResonator, decay, {ParameterId::ResonanceDecay}),
              3U);
    // The decay target takes the place of the feedback row at position 3; it isn't added to it.
    // Code that looks up Feedback must therefore expect nullopt under a decay law.
    EXPECT_EQ(m::catalog_position(NodeKindTag::CombResonator, decay, {ParameterId::Feedback}),
              std::nullopt);
    EXPECT_EQ(m::catalog_position(NodeKindTag::CombResonator, 0, {ParameterId::Feedback}), 3U);
    // The catalog is a temporary in this expression, so the row is copied into a local value
    // before its fields are read.
    const m::NodeParameterDescriptor decay_row =
        m::node_parameter_catalog(NodeKindTag::CombResonator, 1)[3];
    EXPECT_EQ(decay_row.label, "Fundamental decay target");
    EXPECT_EQ(decay_row.unit, m::ParameterUnit::Milliseconds);
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::CombResonator, 1)[4].label,
              "Loop damping memory");

    // Odd variant bytes are the time constants, even ones the rates.
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Slew, 1)[0].parameter.id,
              ParameterId::RiseTime);
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Slew, 3)[1].parameter.id,
              ParameterId::FallTime);
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Slew, 2)[0].parameter.id,
              ParameterId::RiseRate);
    // Row 1 is the fall in both tables, but its meaning changes with the variant, and so does its
    // default: 36 as a rate, 250 as a time constant.
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Slew, 0)[1].default_value, 36.0f);
    EXPECT_EQ(m::node_parameter_catalog(NodeKindTag::Slew, 1)[1].default_value, 250.0f);

    using K = m::ModularNodeKind;
    // catalog_variant picks the byte that the lookups expect: the law for the comb and the slew,
    // the member count for the banks. For a spectral morph of 9 partials it is 9, not the
    // spectrum's id 2, and an oscillator's shape doesn't count, so it gives 0.
    EXPECT_EQ(m::catalog_variant(K{K::CombResonator{40, m::CombFeedbackLaw::DecayPositive}}), 1);
    EXPECT_EQ(m::catalog_variant(K{K::Slew{m::CurveLaw::Exponential}}), 1);
    EXPECT_EQ(m::catalog_variant(K{K::Unison{m::OscillatorShape::Saw, 5}}), 5);
    EXPECT_EQ(m::catalog_variant(K{K::SpectralMorph{9, m::SpectrumId{2}}}), 9);
    EXPECT_EQ(m::catalog_variant(K{K::Oscillator{m::OscillatorShape::Pulse}}), 0);
    EXPECT_EQ(m::node_parameter_catalog(K{K::Additive{3}}).size(), 49U);
}

TEST(NodeParameterCatalog, PinnedRows) {
    const m::NodeCatalog noise = m::node_parameter_catalog(NodeKindTag::Noise, 0);
    ASSERT_EQ(noise.size(), 1U);
    EXPECT_EQ(noise[0].parameter.id, ParameterId::Level);

    const m::NodeParameterDescriptor cutoff = m::node_parameter_catalog(NodeKindTag::Filter, 0)[0];
    EXPECT_EQ(cutoff.label, "Cutoff");
    EXPECT_EQ(cutoff.minimum, 20.0f);
    EXPECT_EQ(cutoff.maximum, 20000.0f);
    EXPECT_EQ(cutoff.default_value, 1200.0f);
    EXPECT_EQ(cutoff.unit, m::ParameterUnit::Hertz);
    EXPECT_EQ(cutoff.flag, m::ParameterFlag::Decades);

    const m::NodeCatalog bank = m::node_parameter_catalog(NodeKindTag::FilterBank, 0);
    // Label and id are numbered differently here: the row labelled band 1 carries Band02. Neither
    // can be derived from the other by matching their digits.
    EXPECT_EQ(bank[9].label, "Band 1 level");
    EXPECT_EQ(bank[9].parameter.id, ParameterId::Band02);
    EXPECT_EQ(bank[21].label, "Highpass level");
    EXPECT_EQ(bank[22].label, "Band 1 center");
    EXPECT_EQ(bank[22].default_value, 125.0f);
    EXPECT_EQ(bank[33].label, "Band 12 center");
    EXPECT_EQ(bank[33].default_value, 5600.0f);

    const m::NodeCatalog steps = m::node_parameter_catalog(NodeKindTag::StepSequencer, 0);
    EXPECT_EQ(steps[1].label, "Steps");
    EXPECT_TRUE(steps[1].is_integral());
    EXPECT_EQ(steps[34].parameter.id, ParameterId::Step32);

    const m::NodeParameterDescriptor quality =
        m::node_parameter_catalog(NodeKindTag::StateVariableFilter, 0)[1];
    // This is 1/sqrt(2) in binary32, the Q at which a second-order filter has a Butterworth
    // response.
    EXPECT_EQ(quality.default_value, 0.70710677f);
    EXPECT_EQ(quality.unit, m::ParameterUnit::Q);

    const m::NodeParameterDescriptor seed = m::node_parameter_catalog(NodeKindTag::Granular, 0)[25];
    EXPECT_EQ(seed.parameter.id, ParameterId::RandomSeed);
    // The limit is 2^24 - 1, within the range where binary32 represents every integer exactly, so
    // distinct whole seeds stay distinct as floats.
    EXPECT_EQ(seed.maximum, 16777215.0f);

    // Iteration reads the same rows.
    std::size_t rows = 0;
    for (const m::NodeParameterDescriptor& row : m::node_parameter_catalog(NodeKindTag::Lfo, 0)) {
        EXPECT_EQ(row, m::node_parameter_catalog(NodeKindTag::Lfo, 0)[rows]);
        ++rows;
    }
    // The count shows that the loop visited all four rows; an iterator that ended early would pass
    // the comparisons inside it.
    EXPECT_EQ(rows, 4U);
}

} // namespace
} // namespace modular_catalog_test
