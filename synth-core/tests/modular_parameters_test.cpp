// Node parameter values: the compiled column, the smoothed-control records
// of the three forms, the activity set, authored parameters copied under a
// plan, and the host's three tables of parameter rows.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/parameters/authored_parameters.hpp>
#include <synth_core/synth/modular/parameters/control_activity.hpp>
#include <synth_core/synth/modular/parameters/parameter_rows.hpp>
#include <synth_core/synth/modular/parameters/smoother_storage.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace modular_parameters_test {
namespace {

namespace m = synth_core::modular;
using m::ParameterColumn;
using m::ParameterValue;
using m::SmootherStorage;
using modular_test_support::compile_or_fail;
using modular_test_support::oscillator_patch;

// A NaN is unequal to itself, so a result that kept nan_f would fail any equality check. The cases
// below therefore expect the finite number that takes its place.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// A column has one precision for all its slots. Reads come back in that precision, and a store may
// widen but never narrow, which the death test below covers.
TEST(ParameterColumn, HoldsValuesInItsDomain) {
    ParameterColumn narrow(std::vector<float>{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(narrow.domain(), m::NumericPrecision::LegacyF32);
    EXPECT_EQ(narrow.value(1), ParameterValue::binary32(2.0f));
    narrow.store(1, ParameterValue::binary32(0.1f));
    EXPECT_EQ(narrow.value(1), ParameterValue::binary32(0.1f));

    ParameterColumn wide = ParameterColumn::zeros(m::NumericPrecision::Binary64, 3);
    // 0.1f widened is about 0.10000000149, not 0.1. Slots 0 and 2 therefore hold different
    // doubles, which tells exact widening apart from a second reading of the decimal text.
    wide.store(0, ParameterValue::binary32(0.1f));
    wide.store(2, ParameterValue::binary64(0.1));
    EXPECT_EQ(wide.value(0), ParameterValue::binary64(static_cast<double>(0.1f)))
        << "a binary32 value is widened";
    EXPECT_EQ(wide.value(2), ParameterValue::binary64(0.1));

    // The argument counts values from the front. Reading as binary32 rounds slot 2 back to 0.1f,
    // while slot 1 still holds the zero it was made with. The next check asks for only two of the
    // three slots.
    EXPECT_EQ(wide.binary32_values(3), (std::vector<float>{0.1f, 0.0f, 0.1f}));
    EXPECT_EQ(narrow.binary64_values(2), (std::vector<double>{1.0, static_cast<double>(0.1f)}));

    ParameterColumn copy = ParameterColumn::zeros(m::NumericPrecision::Binary64, 3);
    // The target must already have the source's domain and length, because the copy fills existing
    // slots and does not reshape the column.
    copy.copy_from(wide);
    EXPECT_EQ(copy, wide);
}

// Each death statement runs in a child process, so narrow keeps its two values here however far a
// call got. The text is matched against what the child prints, so rewording a fault message breaks
// these checks.
TEST(ParameterColumnDeathTest, RefusesWhatBreaksItsDomain) {
    ParameterColumn narrow(std::vector<float>{1.0f, 2.0f});
    const ParameterColumn wide = ParameterColumn::zeros(m::NumericPrecision::Binary64, 2);
    // 0.5 is exact in binary32 and is still refused, so the rule looks at the domain of the value
    // and not at whether it would survive rounding.
    EXPECT_DEATH(narrow.store(0, ParameterValue::binary64(0.5)),
                 "a binary32 parameter column stores binary32 values");
    // Index 2 is the first one past a column of two, so this pins the boundary itself.
    EXPECT_DEATH((void)narrow.value(2), "a parameter column index lies within the column");
    EXPECT_DEATH(narrow.store(2, ParameterValue::binary32(0.5f)),
                 "a parameter column index lies within the column");
    // Both columns hold two values, which leaves the domain as the only mismatch. The next check
    // keeps the domain and changes the length.
    EXPECT_DEATH(narrow.copy_from(wide), "admitted parameter domain");
    EXPECT_DEATH(narrow.copy_from(ParameterColumn(std::vector<float>{1.0f})),
                 "copied parameter columns have one length");
    EXPECT_DEATH((void)narrow.binary64_values(3), "a parameter column holds the values asked for");
}

// The coefficient is 1 − exp(−1/frames) with frames = ms × rate / 1000. For example, 5 ms at 48000
// Hz is 240 frames, and 2000 ms at a rate raised to 1 is 2 frames, hence exp(−0.5).
TEST(SmootherStorage, BinaryThirtyTwoRecords) {
    struct Case {
        std::string name;
        float smoothing_ms;
        float rate;
        float coefficient;
    };
    // 1e-4 ms at rate 1 is 1e-7 frames, just below 2^-23 (about 1.19e-7), so it jumps with
    // coefficient 1. An infinite time is the opposite end: exp(−0) is 1, so the coefficient is 0
    // and the value stays where it started. The precise form treats an infinite time differently.
    const Case cases[] = {
        {"0 ms jumps", 0.0f, 48000.0f, 1.0f},
        {"a time under one 2^-23 frame jumps", 1e-4f, 1.0f, 1.0f},
        {"a NaN time counts as 0", nan_f, 48000.0f, 1.0f},
        {"a negative time counts as 0", -5.0f, 48000.0f, 1.0f},
        {"an infinite time never moves", inf_f, 48000.0f, 0.0f},
        {"5 ms at 48 kHz", 5.0f, 48000.0f, 1.0f - std::exp(-1.0f / 240.0f)},
        {"a NaN rate counts as 1", 2000.0f, nan_f, 1.0f - std::exp(-0.5f)},
        {"a rate below 1 counts as 1", 2000.0f, 0.25f, 1.0f - std::exp(-0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Current and target both begin at the given value, so a new record is at rest and does
        // not glide up from 0.
        const m::Binary32Smoother record =
            SmootherStorage::binary32(ParameterValue::binary32(0.25f), c.smoothing_ms, c.rate);
        // The comparison is exact, so the expected values must be worked out in float as well.
        // Double arithmetic here could differ in the last bit.
        EXPECT_EQ(record.coefficient, c.coefficient);
        EXPECT_EQ(record.current, 0.25f);
        EXPECT_EQ(record.target, 0.25f);
    }
    EXPECT_EQ(SmootherStorage::binary32(ParameterValue::binary64(0.1), 5.0f, 48000.0f).current,
              0.1f)
        << "a binary64 value is rounded";
}

TEST(SmootherStorage, BinarySixtyFourRecords) {
    // A zero time gives exactly 1.0, and the binary32 start value is widened without any change.
    const m::Binary64Smoother jump =
        SmootherStorage::binary64(ParameterValue::binary32(0.1f), 0.0f, 48000.0f);
    EXPECT_EQ(jump.coefficient(), 1.0);
    EXPECT_EQ(jump.current(), static_cast<double>(0.1f));
    const m::Binary64Smoother glide =
        SmootherStorage::binary64(ParameterValue::binary64(0.1), 5.0f, 48000.0f);
    // The coefficient is about 0.00416, and the tolerance of 1e-17 is some dozen steps of a double
    // at that size. Computing 1 − exp(x) could be off by about 5e-17, because exp(x) lies near 1,
    // whereas expm1 keeps those digits.
    EXPECT_NEAR(glide.coefficient(), -std::expm1(-1.0 / 240.0), 1e-17);
    EXPECT_EQ(glide.target(), 0.1);
    // A NaN start value becomes 0 even though the time and rate are ordinary.
    EXPECT_EQ(SmootherStorage::binary64(ParameterValue::binary64(NAN), 5.0f, 48000.0f).current(),
              0.0);
}

// This form admits only values that are finite and within binary32's range, and anything else is
// held as 0 instead of being clamped. Times and rates that are NaN or infinite make it jump,
// unlike the binary32 form, where an infinite time gives coefficient 0.
TEST(SmootherStorage, PreciseRecords) {
    struct Case {
        std::string name;
        ParameterValue value;
        float smoothing_ms;
        float rate;
        // The value expected after admission, which differs from the input when that input is out
        // of range.
        double held;
        double coefficient;
    };
    // The largest finite binary32 written as a double. Its negative is kept, so the limit is
    // inclusive and works on magnitude, while 1e39 lies beyond it.
    const double largest = 3.4028234663852886e38;
    const Case cases[] = {
        {"1e39 holds 0", ParameterValue::binary64(1e39), 5.0f, 48000.0f, 0.0,
         -std::expm1(-1.0 / 240.0)},
        {"NaN holds 0", ParameterValue::binary64(NAN), 5.0f, 48000.0f, 0.0,
         -std::expm1(-1.0 / 240.0)},
        {"-inf holds 0", ParameterValue::binary64(-INFINITY), 0.0f, 48000.0f, 0.0, 1.0},
        {"the largest binary32 is kept", ParameterValue::binary64(-largest), 0.0f, 48000.0f,
         -largest, 1.0},
        {"an infinite time jumps", ParameterValue::binary64(0.5), inf_f, 48000.0f, 0.5, 1.0},
        {"an infinite rate jumps", ParameterValue::binary64(0.5), 5.0f, inf_f, 0.5, 1.0},
        {"a NaN time jumps", ParameterValue::binary64(0.5), nan_f, 48000.0f, 0.5, 1.0},
        {"0 ms jumps", ParameterValue::binary32(0.5f), 0.0f, 48000.0f, 0.5, 1.0},
        {"a time under 2^-52 frames jumps", ParameterValue::binary64(0.5), 1e-16f, 1.0f, 0.5, 1.0},
        {"a rate below 1 counts as 1", ParameterValue::binary64(0.5), 2000.0f, 0.25f, 0.5,
         -std::expm1(-0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const m::PreciseSmoother record = SmootherStorage::precise(c.value, c.smoothing_ms, c.rate);
        EXPECT_EQ(record.target, c.held);
        // Scaling by a power of two is exact, so equality is fair. Even the largest held value,
        // just under 2^128, reaches only about 2^640, far below the double limit. The low part
        // starts at 0.
        EXPECT_EQ(record.scaled_high, c.held * 0x1p512);
        EXPECT_EQ(record.scaled_low, 0.0);
        EXPECT_EQ(record.coefficient, c.coefficient);
    }
}

TEST(SmootherStorage, BuildsOneRecordPerCatalogRow) {
    const m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    // The catalog is looked up by tag and by the kind's first payload value, so it has to come
    // from the same node whose column is passed to build.
    const m::CompiledNode& oscillator = compiled.program.nodes[0];
    const m::NodeCatalog catalog =
        m::node_parameter_catalog(oscillator.kind.tag(), oscillator.kind.a);
    for (const m::SmootherForm form :
         {m::SmootherForm::Binary32, m::SmootherForm::Binary64, m::SmootherForm::Precise}) {
        SCOPED_TRACE(static_cast<int>(form));
        // Every form gets the same seven rows, so a row index means the same control whichever
        // record type is stored.
        const SmootherStorage storage =
            SmootherStorage::build(form, catalog, oscillator.parameters, 48000.0f);
        EXPECT_EQ(storage.form(), form);
        EXPECT_EQ(storage.size(), 7U);
    }
    const SmootherStorage narrow =
        SmootherStorage::build(m::SmootherForm::Binary32, catalog, oscillator.parameters, 48000.0f);
    // The records sit in a variant, and std::get throws if the storage was built in another form.
    const auto& records = std::get<std::vector<m::Binary32Smoother>>(narrow.records);
    EXPECT_EQ(records[3],
              SmootherStorage::binary32(ParameterValue::binary32(1.0f), 10.0f, 48000.0f))
        << "the level: 1 with the row's 10 ms";
    EXPECT_EQ(records[5].coefficient, 1.0f) << "the start phase is not smoothed";
    // One value against a catalog of seven rows is refused. Records are matched to rows by
    // position, so a short column would leave rows without a value.
    EXPECT_DEATH((void)SmootherStorage::build(m::SmootherForm::Binary32, catalog,
                                              ParameterColumn(std::vector<float>{1.0f}), 48000.0f),
                 "a parameter column has its kind's catalog length");
}

// The first 64 controls use one word and the rest spill into further words, with a last mask
// holding one bit per further word. With 70 controls, six are left over, so the further word is
// 0x3F and the mask is 1.
TEST(ControlActivity, StartsWithEveryControlMarked) {
    struct Case {
        std::size_t controls;
        std::size_t further_words;
        m::ControlActivity activity;
    };
    constexpr std::uint64_t all = ~std::uint64_t{0};
    // 129 controls leave 64 + 1, giving further words {all, 1} and mask 3. The last case asks for
    // three further words for 65 controls: only the first has a bit set, yet the mask is 7,
    // because it marks each word that exists, empty or not.
    const Case cases[] = {
        {0, 0, {0, {}, 0}},           {5, 0, {0x1F, {}, 0}},     {64, 0, {all, {}, 0}},
        {70, 1, {all, {0x3F}, 1}},    {128, 1, {all, {all}, 1}}, {129, 2, {all, {all, 1}, 3}},
        {65, 3, {all, {1, 0, 0}, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls);
        EXPECT_EQ(m::ControlActivity::all_marked(c.controls, c.further_words), c.activity);
    }
}

// A layout is just a precision and an entry count. The copy checks both against its source, and
// the two death checks each change one of them.
TEST(AuthoredParameters, CopyUnderTheirPlannedLayout) {
    const m::AuthoredParameters authored = m::AuthoredParameters::binary64(
        {{{m::ParameterId::Level}, 0.5}, {{m::ParameterId::Ratio}, 2.0}});
    const m::AuthoredLayout planned = m::layout_of(authored);
    EXPECT_EQ(planned, (m::AuthoredLayout{m::NumericPrecision::Binary64, 2}));
    EXPECT_EQ(m::copy_authored(authored, planned), authored);
    EXPECT_DEATH((void)m::copy_authored(authored, {m::NumericPrecision::LegacyF32, 2}),
                 "authored parameter domain must match planned layout");
    EXPECT_DEATH((void)m::copy_authored(authored, {m::NumericPrecision::Binary64, 3}),
                 "authored parameter layout must match its source");
}

// An oscillator with a ratio of 100 (above the row's 64) and a NaN level,
// and macro 0 at 1.0 adding −10 to the ratio.
[[nodiscard]] m::ModularPatch overdriven_patch() {
    m::ModularPatch patch = oscillator_patch();
    // This replaces all the node's authored values, so its other parameters have none of their
    // own.
    patch.nodes[0].parameters = m::AuthoredParameters::binary32(
        {{{m::ParameterId::Ratio}, 100.0f}, {{m::ParameterId::Level}, nan_f}});
    patch.macros = {m::PatchMacro{
        .id = 0,
        .name = "down",
        .value = m::MappingValue::binary32(1.0f),
        .routes = {{{m::NodeId{1}, {m::ParameterId::Ratio}}, m::MappingValue::binary32(-10.0f)}}}};
    return patch;
}

// Authored rows pass each value through its row's limits, effective rows add the macro routes
// first, and checkpoint rows copy the compiled column as it stands.
TEST(ParameterRows, FillTheThreeTables) {
    const m::ModularPatch patch = overdriven_patch();
    m::ModularPatch checked = patch;
    checked.nodes[0].parameters = m::AuthoredParameters::binary32({}); // no NaN to compare
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const m::MacroSelection macros = compiled.initial_macros();

    const m::ParameterRows authored = m::ParameterRows::authored(compiled, 48000.0f);
    ASSERT_EQ(authored.row_count(), 2U);
    EXPECT_EQ(authored.row(0).value(0), ParameterValue::binary32(64.0f)) << "admitted";
    EXPECT_EQ(authored.row(0).value(3), ParameterValue::binary32(1.0f)) << "NaN to the default";

    const m::ParameterRows effective = m::ParameterRows::effective(compiled, macros, 48000.0f);
    // The sum 100 − 10 = 90 is limited to 64 at the end. Limiting before the macro as well would
    // give 64 − 10 = 54, so this pins the order of steps.
    EXPECT_EQ(effective.row(0).value(0), ParameterValue::binary32(64.0f))
        << "100 − 10 admitted once";
    // No route leads to the second node, so its effective row must equal its authored one.
    EXPECT_EQ(effective.row(1), authored.row(1));

    const m::CompiledPatch plain = compile_or_fail(checked);
    // The table must be shaped first, since filling writes into rows whose length and precision
    // are already fixed.
    m::ParameterRows twin = m::ParameterRows::shaped(plain);
    twin.fill_checkpoint(plain);
    EXPECT_EQ(twin.row(0), plain.program.nodes[0].parameters) << "copied without a law";

    // A binary64 table takes binary32 values widened.
    const m::CompiledPatch wide_compiled = compile_or_fail(modular_test_support::binary64_patch());
    m::ParameterRows wide_rows = m::ParameterRows::shaped(wide_compiled);
    // The two patches differ in precision, but filling needs only matching rows. Level 1.0 arrives
    // as a binary64 value.
    wide_rows.fill_checkpoint(plain);
    EXPECT_EQ(wide_rows.row(0).value(3), ParameterValue::binary64(1.0));
}

TEST(ParameterRowsDeathTest, GuardTheirRows) {
    const m::CompiledPatch compiled = compile_or_fail(oscillator_patch());
    m::ParameterRows rows = m::ParameterRows::shaped(compiled);
    rows.remove(1);
    EXPECT_DEATH(rows.fill_authored(compiled, 48000.0f), "compiled matrix row");
    // The bound is the fixed limit of 128 rows, not the number of rows this table holds.
    EXPECT_DEATH((void)rows.row(128), "a parameter row index lies below 128");
    EXPECT_DEATH(m::ParameterRows::absent(1).fill_checkpoint(compiled),
                 "checkpoint rows hold one row per compiled node");

    // A binary64 value for a binary32 row.
    const m::CompiledPatch wide_compiled = compile_or_fail(modular_test_support::binary64_patch());
    m::ParameterRows narrow = m::ParameterRows::shaped(compiled);
    // The reverse of the widening case: a binary32 table refuses a binary64 column, because
    // storing it would lose digits.
    EXPECT_DEATH(narrow.fill_checkpoint(wide_compiled),
                 "a binary32 parameter column stores binary32 values");
}

} // namespace
} // namespace modular_parameters_test
