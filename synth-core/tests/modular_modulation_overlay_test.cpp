// Modulation routing: expression values in their three laws, the overlay's
// layout and size, building (bounds, tables, kernel choice), applying to
// binary32 and binary64 parameter blocks, restoring, the run kernels against
// the portable one, and no allocation while applying.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace modular_modulation_overlay_test {
namespace {

namespace m = synth_core::modular;
using m::ModulationExpression;
using m::ModulationOverlay;
using m::ModulationPlan;
using m::ModulationTerm;
using m::NodeKindTag;
using m::ParameterValue;

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// A term contributes depth × source + offset, with `source` an index into the source values.
// Unless `wide` is set, depth and offset are narrowed to binary32 here, so a depth of 0.1 has
// already lost digits before any law sees it.
[[nodiscard]] ModulationTerm term(double depth, double offset, std::uint32_t source,
                                  bool wide = false) {
    return wide ? ModulationTerm{ParameterValue::binary64(depth), ParameterValue::binary64(offset),
                                 source}
                : ModulationTerm{ParameterValue::binary32(static_cast<float>(depth)),
                                 ParameterValue::binary32(static_cast<float>(offset)), source};
}

// Comparing bit patterns tells −0 from +0, which == treats as equal.
[[nodiscard]] std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(ModulationExpression, EvaluatesInItsThreeLaws) {
    // The sources are picked by index: 0 and 1 are small values for plain sums, and 2 and 3 cancel
    // each other for the rounding checks.
    const std::vector<double> sources{1.0, 2.0, 1e16, -1e16};
    const ModulationExpression tenth{{term(0.1, 0.0, 0, true)}};
    EXPECT_EQ(tenth.evaluate(std::span<const double>(sources)), static_cast<double>(0.1f))
        << "the legacy law rounds a binary64 depth to binary32";
    EXPECT_EQ(tenth.evaluate_native(sources).value(), 0.1) << "the native law keeps it";

    // With source 1 at 2.0 and source 0 at 1.0, the terms give 0.5 × 2 + 0.25 = 1.25 and 2 × 1 − 1
    // = 1, so the sum is 2.25 from either source width.
    const ModulationExpression sum{{term(0.5, 0.25, 1), term(2.0, -1.0, 0)}};
    EXPECT_EQ(sum.evaluate(std::span<const double>(sources)), 1.25 + 1.0);
    const std::vector<float> narrow{1.0f, 2.0f};
    EXPECT_EQ(sum.evaluate(std::span<const float>(narrow)), 2.25);

    // Adding anything to −0 returns it unchanged, even another −0, while a sum started from +0
    // would turn −0 into +0. An empty expression therefore shows the starting value itself, and
    // only its bits reveal the sign.
    EXPECT_EQ(bits(ModulationExpression{}.evaluate(std::span<const double>(sources))), bits(-0.0))
        << "the legacy sum starts from −0";
    EXPECT_EQ(ModulationExpression{}.evaluate_native(sources), (m::DoubleDouble{0.0, 0.0}));

    // 1 + 1e16 − 1e16: the binary64 sum loses the 1, the compensated one
    // keeps it.
    const ModulationExpression cancelling{
        {term(1.0, 0.0, 0), term(1.0, 0.0, 2), term(1.0, 0.0, 3)}};
    // Neighbouring binary64 values near 1e16 are 2 apart, so 1 + 1e16 is a tie that rounds back to
    // 1e16, and subtracting 1e16 leaves 0.
    EXPECT_EQ(cancelling.evaluate(std::span<const double>(sources)), 0.0);
    EXPECT_EQ(cancelling.evaluate_compensated(sources), 1.0);
    EXPECT_EQ(cancelling.evaluate_native(sources).value(), 1.0);
    EXPECT_EQ(ModulationExpression{}.evaluate_compensated(sources), 0.0);
}

// A plan of the given targets: scattered, or dense from position `first`.
[[nodiscard]] ModulationPlan scattered_plan(std::vector<m::ScatteredTarget> targets,
                                            std::vector<ModulationExpression> expressions,
                                            bool native = false) {
    return ModulationPlan{.scattered = std::move(targets),
                          .expressions = std::move(expressions),
                          .native_mapping = native};
}

// The dereference only unwraps the result of the layout call. What remains may still be empty, as
// it is for a plan without targets.
[[nodiscard]] std::optional<m::ModulationStorageLayout> layout_of(const ModulationPlan& plan,
                                                                  bool binary64 = false) {
    return *m::ModulationStorage::layout(plan, binary64 ? m::NumericPrecision::Binary64
                                                        : m::NumericPrecision::LegacyF32);
}

// The result of build is dereferenced unchecked, so the plan must have at least one target; tests
// of the empty plan call build directly. The same `binary64` flag must describe the parameter
// block the overlay is later applied to.
[[nodiscard]] ModulationOverlay overlay_of(const ModulationPlan& plan,
                                           const m::NodeCatalog& catalog, float rate = 48000.0f,
                                           bool binary64 = false) {
    return *ModulationOverlay::build(plan, catalog, catalog.size(), layout_of(plan, binary64),
                                     rate);
}

const m::NodeCatalog filter = m::node_parameter_catalog(NodeKindTag::Filter, 0);
const m::NodeCatalog oscillator = m::node_parameter_catalog(NodeKindTag::Oscillator, 0);

TEST(ModulationStorage, LaysOutTheOverlaysRegions) {
    const ModulationExpression e{{term(1.0, 0.0, 0)}};
    // Five targets share three expressions, and it is this sharing that makes a table worthwhile.
    const ModulationPlan shared =
        scattered_plan({{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}}, {e, e, e});
    const auto narrow = layout_of(shared);
    ASSERT_TRUE(narrow.has_value());
    // Five targets need 5 × 4 = 20 bytes of binary32 bases and 5 × 8 = 40 bytes of bounds, a
    // minimum and a maximum each; three table entries take 3 × 8 = 24.
    EXPECT_EQ(*narrow, (m::ModulationStorageLayout{.binary64_bases = false,
                                                   .targets = 5,
                                                   .binary64_base_bytes = 40,
                                                   .native_mapping = false,
                                                   .expressions = 3,
                                                   .expression_bytes = 24,
                                                   .binary32_bases = 5,
                                                   .binary32_base_bytes = 20,
                                                   .bound_bytes = 40}));
    // The layout states 40 bytes for binary64 bases even when they are not used, but the size
    // counts only the bases in use, here the 20 bytes of binary32.
    EXPECT_EQ(m::ModulationStorage::size(*narrow),
              (dsp_core::StorageSize{sizeof(ModulationOverlay) + 20 + 40 + 24, 4}));

    ModulationPlan native = shared;
    native.native_mapping = true;
    const auto wide = layout_of(native, true);
    EXPECT_EQ(wide->expression_bytes, 48U) << "high and low per expression";
    // Bases are kept in one width only: the binary64 ones replace the binary32 ones, so the size
    // has 40 bytes of bases where the narrow layout had 20. The bounds stay at 40 bytes.
    EXPECT_EQ(wide->binary32_bases, 0U);
    EXPECT_EQ(m::ModulationStorage::size(*wide),
              (dsp_core::StorageSize{sizeof(ModulationOverlay) + 40 + 40 + 48, 4}));

    const ModulationPlan own = scattered_plan({{0, 0}, {1, 1}}, {e, e});
    EXPECT_EQ(layout_of(own)->expressions, 0U) << "as many expressions as targets: no table";
    EXPECT_EQ(layout_of(ModulationPlan{}), std::nullopt);
}

TEST(ModulationOverlay, BuildsTablesAndBounds) {
    const ModulationExpression e{{term(1.0, 0.0, 0)}};
    const ModulationPlan three =
        scattered_plan({{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}}, {e, e, e});
    EXPECT_EQ(overlay_of(three, filter).expression_table_size(), 3U);
    const ModulationPlan five =
        scattered_plan({{0, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}}, {e, e, e, e, e});
    EXPECT_EQ(overlay_of(five, filter).expression_table_size(), 0U);
    ModulationPlan native = three;
    native.native_mapping = true;
    const ModulationOverlay native_overlay = overlay_of(native, filter, 48000.0f, true);
    // Three expressions take six entries, because the native law keeps a high and a low part for
    // each.
    EXPECT_EQ(native_overlay.expression_table_size(), 6U);
    EXPECT_EQ(native_overlay.law(), m::OverlayLaw::NativeMapping);
    EXPECT_TRUE(native_overlay.has_wide_bases());
    EXPECT_TRUE(native_overlay.saved_bases().empty());

    // A filter cutoff of at most 20000 Hz is capped at 0.45 × the rate; a
    // semitone row never is.
    const ModulationPlan cutoff = scattered_plan({{0, 0}}, {e});
    // 0.45 × 44100 = 19845 lies below the row's 20000 and becomes the bound. At the helper's usual
    // 48000 the product is 21600, so there the row's own maximum holds.
    EXPECT_EQ(overlay_of(cutoff, filter, 44100.0f).bounds()[0], (m::OverlayBound{20.0f, 19845.0f}));
    // A NaN rate must not spread into the bound; the row's maximum of 20000 stays.
    EXPECT_EQ(overlay_of(cutoff, filter, std::nanf("")).bounds()[0],
              (m::OverlayBound{20.0f, 20000.0f}));
    EXPECT_EQ(overlay_of(cutoff, filter, 8000.0f).bounds()[0], (m::OverlayBound{20.0f, 3600.0f}));
    const ModulationPlan transpose = scattered_plan({{1, 0}}, {e});
    EXPECT_EQ(overlay_of(transpose, oscillator, 8000.0f).bounds()[0],
              (m::OverlayBound{-96.0f, 96.0f}));

    // A plan without targets together with an empty layout is a matching pair, so build answers
    // with no overlay. Only a mismatch between the two ends the process, as the death test below
    // shows.
    EXPECT_EQ(
        ModulationOverlay::build(ModulationPlan{}, filter, filter.size(), std::nullopt, 48000.0f),
        std::nullopt);
}

TEST(ModulationOverlay, FitsOnlyItsOwnShape) {
    const ModulationExpression e{{term(1.0, 0.0, 0)}};
    // Three targets on two expressions give this overlay a table. The plans below differ from it
    // in target count, law or the need for a table; the one with two targets and two expressions
    // differs in both count and table.
    const ModulationPlan plan = scattered_plan({{0, 0}, {1, 1}, {2, 0}}, {e, e});
    const ModulationOverlay overlay = overlay_of(plan, filter);
    EXPECT_TRUE(overlay.fits(plan));
    EXPECT_FALSE(overlay.fits(scattered_plan({{0, 0}, {1, 1}}, {e, e}))) << "fewer targets";
    ModulationPlan native = plan;
    native.native_mapping = true;
    EXPECT_FALSE(overlay.fits(native)) << "another law";
    EXPECT_FALSE(overlay.fits(scattered_plan({{0, 0}, {1, 1}, {2, 2}}, {e, e, e})))
        << "a plan without a table";
}

TEST(ModulationOverlay, AppliesAndRestoresBinary32Parameters) {
    // Cutoff, resonance and key tracking of a filter at 44.1 kHz.
    const std::vector<float> sources{1.0f, 0.0f, std::nanf("")};
    struct Case {
        std::string name;
        std::vector<float> base;
        ModulationExpression expression;
        std::size_t target;
        float modulated;
    };
    // The cutoff bounds at this rate are 20 and 19845. So 1000 + 500 stays 1500, 19000 + 5000 =
    // 24000 is cut to 19845, and 100 − 500 = −400 is raised to 20. With a zero offset no clamping
    // happens at all, which is why 30000 survives above the cap.
    const Case cases[] = {
        {"an offset adds", {1000.0f, 0.2f, 0.0f}, {{term(500.0, 0.0, 0)}}, 0, 1500.0f},
        {"a sum above the cap is clamped",
         {19000.0f, 0.2f, 0.0f},
         {{term(5000.0, 0.0, 0)}},
         0,
         19845.0f},
        {"a sum below the minimum is clamped",
         {100.0f, 0.2f, 0.0f},
         {{term(-500.0, 0.0, 0)}},
         0,
         20.0f},
        {"a zero offset leaves a base outside its bounds",
         {30000.0f, 0.2f, 0.0f},
         {{term(0.0, 0.0, 0)}},
         0,
         30000.0f},
        {"a −0 offset does too", {30000.0f, 0.2f, 0.0f}, {{term(0.0, -0.0, 1)}}, 0, 30000.0f},
        {"a NaN offset gives NaN", {1000.0f, 0.2f, 0.0f}, {{term(1.0, 0.0, 2)}}, 1, std::nanf("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModulationPlan plan = scattered_plan({{c.target, 0}}, {c.expression});
        ModulationOverlay overlay = overlay_of(plan, filter, 44100.0f);
        std::vector<float> parameters = c.base;
        overlay.apply_binary32(parameters, plan, sources);
        EXPECT_TRUE(overlay.active());
        // Bits are compared because a NaN never equals itself, so an ordinary comparison would
        // fail the NaN case even with the right result.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(parameters[c.target]),
                  std::bit_cast<std::uint32_t>(c.modulated));
        overlay.restore(parameters, plan);
        EXPECT_FALSE(overlay.active());
        // Every parameter is checked, not just the target, and to the bit: restoring has to write
        // back the saved base, since subtracting the offset could not undo a clamp or a NaN.
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(parameters[i]),
                      std::bit_cast<std::uint32_t>(c.base[i]));
        }
    }
    // Restoring an overlay that is not active changes nothing.
    const ModulationPlan plan = scattered_plan({{0, 0}}, {{{term(1.0, 0.0, 0)}}});
    ModulationOverlay overlay = overlay_of(plan, filter);
    // A value of 5 is below the cutoff's minimum of 20 and was never saved by this overlay, so
    // either a clamp or a stray write of a saved base would show.
    std::vector<float> parameters{5.0f, 0.0f, 0.0f};
    overlay.restore(parameters, plan);
    EXPECT_EQ(parameters[0], 5.0f);
}

TEST(ModulationOverlay, AppliesBinary64ParametersInTheirLaw) {
    // A level (0 to 4) at base 0 modulated by 0.1 × a source of 1.
    const std::vector<double> sources{1.0};
    const ModulationPlan legacy = scattered_plan({{3, 0}}, {{{term(0.1, 0.0, 0, true)}}});
    // The last argument asks for binary64 bases. They depend on the width of the parameter block
    // and not on the law, so the legacy overlay needs them as well.
    ModulationOverlay legacy_overlay = overlay_of(legacy, oscillator, 48000.0f, true);
    std::vector<double> parameters(7, 0.0);
    legacy_overlay.apply_binary64(parameters, legacy, sources);
    EXPECT_EQ(parameters[3], static_cast<double>(0.1f)) << "the legacy law acts as binary32 0.1";
    legacy_overlay.restore_binary64(parameters, legacy);
    EXPECT_EQ(parameters[3], 0.0);

    const ModulationPlan native = scattered_plan({{3, 0}}, {{{term(0.1, 0.0, 0, true)}}}, true);
    ModulationOverlay native_overlay = overlay_of(native, oscillator, 48000.0f, true);
    native_overlay.apply_binary64(parameters, native, sources);
    EXPECT_EQ(parameters[3], 0.1) << "the native law acts as binary64 0.1";
    native_overlay.restore_binary64(parameters, native);
    EXPECT_EQ(parameters[3], 0.0);

    // The native sum is rounded once: base 1 + (1e-17 + 1e-17) crosses the
    // half-ulp of 1 only when the two small terms are added exactly first.
    const std::vector<double> tiny{1.0};
    // The depths in use are 2^-53, exactly half an ulp of 1, and 2^-60. Added to 1 one at a time,
    // the first is a tie that rounds back to 1 and the second is far too small to matter. Added
    // together first they lie just above the tie, so one rounding gives 1 + 2^-52.
    const ModulationPlan exact = scattered_plan(
        {{3, 0}}, {{{term(0x1p-53, 0.0, 0, true), term(0x1p-60, 0.0, 0, true)}}}, true);
    ModulationOverlay exact_overlay = overlay_of(exact, oscillator, 48000.0f, true);
    std::vector<double> ones(7, 1.0);
    exact_overlay.apply_binary64(ones, exact, tiny);
    EXPECT_EQ(ones[3], 1.0 + 0x1p-52) << "rounded once, above the tie";

    // Shared expressions go through the table in both laws.
    const ModulationExpression half{{term(0.5, 0.0, 0, true)}};
    // Two targets on one expression force a table, so both positions must read the same entry: 1 +
    // 0.5 × 1 = 1.5.
    const ModulationPlan table = scattered_plan({{0, 0}, {3, 0}}, {half}, true);
    ModulationOverlay table_overlay = overlay_of(table, oscillator, 48000.0f, true);
    std::vector<double> block(7, 1.0);
    table_overlay.apply_binary64(block, table, sources);
    EXPECT_EQ(block[0], 1.5);
    EXPECT_EQ(block[3], 1.5);
    table_overlay.restore_binary64(block, table);
    EXPECT_EQ(block, std::vector<double>(7, 1.0));
}

// A dense run over an additive node's parameters from position 3, four
// shared expressions (an offset, a negative one, a NaN, and 0), bases inside
// and far outside their bounds.
struct DenseCase {
    ModulationPlan plan{};
    std::vector<float> parameters{};
    std::vector<double> sources{};
    m::NodeCatalog catalog{};
};

// The run covers positions 3 to length + 2, so a longer run needs a catalogue with at least that
// many rows.
[[nodiscard]] DenseCase dense_case(std::size_t length) {
    DenseCase c;
    c.catalog = m::node_parameter_catalog(NodeKindTag::Additive, 8);
    m::DenseRun run{.first_parameter = 3};
    for (std::size_t k = 0; k < length; ++k) {
        // Position 3 + k uses expression k modulo 4, so position 3 gets the plain offset, 4 the
        // negative one, 5 the NaN and 6 the zero, and then the pattern repeats.
        run.expressions.push_back(k % 4);
    }
    c.plan.dense = {run};
    // With the sources set below, the four expressions come to 0.5 × 1 + 0.25 = 0.75, −3 × 0.5 =
    // −1.5, NaN and 0.
    c.plan.expressions = {{{term(0.5, 0.25, 0)}},
                          {{term(-3.0, 0.0, 1)}},
                          {{term(1.0, 0.0, 2)}},
                          {{term(0.0, 0.0, 0)}}};
    c.parameters.resize(c.catalog.size());
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
        // The spread of bases, from −1.5 upwards in steps of 0.37, gives neighbouring lanes
        // different values, so a kernel that mixed up its lanes would not go unnoticed.
        c.parameters[i] = static_cast<float>(i) * 0.37f - 1.5f;
    }
    c.parameters[4] = 1e30f; // far above its row, offset
    c.parameters[6] = 1e30f; // far above its row, offset by 0
    // Position 10 gets the zero offset in runs of 8 or more. Since −0 + 0 is +0, a kernel that
    // adds a zero offset where the portable one skips it, or the reverse, shows up in the sign
    // bit.
    c.parameters[10] = -0.0f;
    c.sources = {1.0, 0.5, nan_d};
    return c;
}

TEST(ModulationOverlay, EveryKernelGivesThePortableResults) {
    const dsp_core::cpu::Features& features = dsp_core::cpu::features();
    // The lengths cover runs shorter than a vector (3), exact multiples of four or eight lanes (4,
    // 8) and runs with a remainder (11 = 8 + 3, 17 = 2 × 8 + 1).
    for (const std::size_t length : {11U, 3U, 4U, 8U, 17U}) {
        SCOPED_TRACE("a run of " + std::to_string(length));
        DenseCase c = dense_case(length);
        ModulationOverlay portable = overlay_of(c.plan, c.catalog);
        // Build has already chosen a kernel for this processor, so the portable one must be forced
        // to get the reference results.
        portable.use_kernel(m::DenseKernel::Portable);
        std::vector<float> expected = c.parameters;
        portable.apply_smoothed(expected, c.plan, c.sources);
        for (const m::DenseKernel kernel :
             {m::DenseKernel::Portable, m::DenseKernel::FourLanes, m::DenseKernel::EightLanes}) {
            // Asking for a kernel the processor lacks ends the process, so such kernels are
            // skipped; on a small processor this test compares fewer of them.
            if (!m::DenseTargets::offered(kernel, features)) {
                continue;
            }
            SCOPED_TRACE(static_cast<int>(kernel));
            ModulationOverlay overlay = overlay_of(c.plan, c.catalog);
            overlay.use_kernel(kernel);
            std::vector<float> parameters = c.parameters;
            overlay.apply_smoothed(parameters, c.plan, c.sources);
            // The comparison runs over the whole block, so a vector write past either end of the
            // run is caught too.
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(parameters[i]),
                          std::bit_cast<std::uint32_t>(expected[i]))
                    << "parameter " << i;
            }
            overlay.restore(parameters, c.plan);
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(parameters[i]),
                          std::bit_cast<std::uint32_t>(c.parameters[i]));
            }
        }
    }
    // The run of 11 really is modulated and clamped somewhere.
    DenseCase c = dense_case(11);
    ModulationOverlay overlay = overlay_of(c.plan, c.catalog);
    std::vector<float> parameters = c.parameters;
    overlay.apply_smoothed(parameters, c.plan, c.sources);
    EXPECT_NE(parameters[3], c.parameters[3]);
    // 1e30 − 1.5 is still 1e30 in binary32, so the result is cut to the row's maximum. Position 6
    // holds the same base, but its zero offset leaves it alone.
    EXPECT_EQ(parameters[4], c.catalog[4].maximum);
    EXPECT_TRUE(std::isnan(parameters[5]));
    EXPECT_EQ(parameters[6], 1e30f);
    EXPECT_EQ(overlay.kernel(), m::DenseTargets::select_kernel(11, features));
}

TEST(DenseTargets, ChoosesTheKernelFromTheLongestRun) {
    // The feature sets are made up by hand, so the choice is tested the same way on every machine,
    // whatever its own processor offers.
    const dsp_core::cpu::Features none{};
    const dsp_core::cpu::Features avx2{.avx = true, .avx2 = true};
    const dsp_core::cpu::Features avx512{.avx = true, .avx2 = true, .avx512f = true};
    struct Case {
        std::size_t longest;
        dsp_core::cpu::Features features;
        m::DenseKernel kernel;
    };
    using D = m::DenseKernel;
    // Eight lanes need AVX-512F and a run of at least 8, four lanes need AVX2 and a run of at
    // least 4, and everything else is portable. A run of 7 with AVX-512F falls back to four lanes,
    // and a longest run of 0 stands for a plan without dense runs.
    const Case cases[] = {
        {11, avx512, D::EightLanes}, {8, avx512, D::EightLanes}, {7, avx512, D::FourLanes},
        {4, avx512, D::FourLanes},   {3, avx512, D::Portable},   {11, avx2, D::FourLanes},
        {4, avx2, D::FourLanes},     {3, avx2, D::Portable},     {11, none, D::Portable},
        {0, avx512, D::Portable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        EXPECT_EQ(m::DenseTargets::select_kernel(c.longest, c.features), c.kernel);
    }
}

TEST(ModulationOverlay, AppliesWithoutAllocating) {
    DenseCase c = dense_case(11);
    ModulationOverlay dense = overlay_of(c.plan, c.catalog);
    const std::vector<float> narrow_sources{1.0f, 0.5f, 7.0f};
    // Three targets on two expressions under the native law, so the counted loop also passes
    // through the wide table.
    const ModulationPlan wide_plan = scattered_plan(
        {{0, 0}, {3, 1}, {4, 0}}, {{{term(0.5, 0.0, 0, true)}}, {{term(1.0, 0.0, 1, true)}}}, true);
    ModulationOverlay wide = overlay_of(wide_plan, oscillator, 48000.0f, true);
    std::vector<double> wide_parameters(7, 0.5);
    // Plans, overlays and blocks are all built before the count starts, so only applying and
    // restoring are measured.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        // Each apply is followed by its restore, so the next one saves the plain bases again and
        // not values that are already modulated.
        for (int frame = 0; frame < 64; ++frame) {
            dense.apply_smoothed(c.parameters, c.plan, c.sources);
            dense.restore(c.parameters, c.plan);
            dense.apply_binary32(c.parameters, c.plan, narrow_sources);
            dense.restore(c.parameters, c.plan);
            wide.apply_binary64(wide_parameters, wide_plan, c.sources);
            wide.restore_binary64(wide_parameters, wide_plan);
        }
    });
    EXPECT_EQ(allocations, 0U);
}

TEST(ModulationOverlayDeathTest, RefusesALayoutThatDisagreesWithItsPlan) {
    const ModulationExpression e{{term(1.0, 0.0, 0)}};
    // Two targets share one expression, so the right layout has 2 targets and a table of 1. The
    // cases below each break one part of that agreement.
    const ModulationPlan plan = scattered_plan({{0, 0}, {1, 0}}, {e});
    const auto layout = layout_of(plan);
    // A death test runs its statement in a child process and matches the text against what that
    // process writes to its error output, so the overlays in this process are unaffected.
    EXPECT_DEATH(
        (void)ModulationOverlay::build(plan, filter, filter.size(), std::nullopt, 48000.0f),
        "modulation storage topology");
    EXPECT_DEATH(
        (void)ModulationOverlay::build(ModulationPlan{}, filter, filter.size(), layout, 48000.0f),
        "modulation storage topology");
    m::ModulationStorageLayout wrong = *layout;
    wrong.targets = 3;
    EXPECT_DEATH((void)ModulationOverlay::build(plan, filter, filter.size(), wrong, 48000.0f),
                 "modulation target count");
    // Starting again from the good layout leaves the expression count as the only error: 0 means
    // no table, although this plan shares its expression.
    wrong = *layout;
    wrong.expressions = 0;
    EXPECT_DEATH((void)ModulationOverlay::build(plan, filter, filter.size(), wrong, 48000.0f),
                 "modulation expression count");
    // The plan holds a single expression, at index 0, so index 1 is the first one out of range.
    const ModulationPlan past = scattered_plan({{0, 1}, {1, 0}}, {e});
    EXPECT_DEATH(
        (void)ModulationOverlay::build(past, filter, filter.size(), layout_of(past), 48000.0f),
        "a modulation target names one of the plan's expressions");
    // This overlay was built with binary32 bases, so it has nowhere to save the bases of a
    // binary64 block and must stop before it changes any parameter.
    ModulationOverlay narrow = overlay_of(plan, filter);
    std::vector<double> wide_parameters(3, 0.0);
    const std::vector<double> sources{1.0};
    EXPECT_DEATH(narrow.apply_binary64(wide_parameters, plan, sources),
                 "compiled wide modulation bases");
    // The refusal can only be seen on a processor without the eight-lane kernel; elsewhere the
    // call is valid and the check is left out.
    if (!m::DenseTargets::offered(m::DenseKernel::EightLanes, dsp_core::cpu::features())) {
        EXPECT_DEATH(narrow.use_kernel(m::DenseKernel::EightLanes),
                     "a dense kernel the processor offers");
    }
}

} // namespace
} // namespace modular_modulation_overlay_test
