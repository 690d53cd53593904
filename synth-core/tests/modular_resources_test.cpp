// Prepared node resources: the comb memory of a node, grain window tables,
// the resource plan and its preparation from one reservation, copies for a
// twin, and the node storage of one voice.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/comb_memory/comb_memory.hpp>
#include <synth_core/synth/modular/nodes/resources/grain_window.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <dsp_core/memory/resources.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace {
namespace modular_resources_test {

namespace m = synth_core::modular;
namespace wt = synth_core::wavetable;
using dsp_core::MemoryBudget;
using dsp_core::Reservation;
using dsp_core::StorageSize;
using modular_test_support::compile_or_fail;
using modular_test_support::node;
using modular_test_support::oscillator_patch;
using K = m::ModularNodeKind;

// Adds bytes and allocation counts separately. Both matter, because a reservation has to match its
// plan in each of them.
[[nodiscard]] StorageSize plus(const StorageSize& a, const StorageSize& b) {
    return StorageSize{a.bytes + b.bytes, a.allocations + b.allocations};
}

// The limits of 2^40 bytes and 2^20 allocations lie far above what these plans ask for, so a
// failure points at the accounting and not at a full budget.
[[nodiscard]] MemoryBudget roomy_budget() {
    return MemoryBudget(dsp_core::ResourceLimits{std::uint64_t{1} << 40, 1U << 20});
}

// The budget counts the returned reservation as used until its owner, or the parts split from it,
// are destroyed. Tests read budget.used() to see who still holds what.
[[nodiscard]] Reservation reserve(const MemoryBudget& budget, const StorageSize& size) {
    auto reservation = budget.reserve(size.bytes, size.allocations);
    EXPECT_TRUE(reservation.has_value());
    return std::move(*reservation);
}

// The oscillator patch with a noise node and a constant beside it: four
// nodes, every one of a legacy source law.
[[nodiscard]] m::CompiledPatch legacy_patch() {
    // The two added nodes land at indices 2 and 3 of the program. The seed test relies on this
    // when it looks for the noise state at index 2.
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {K::Noise{}}));
    patch.nodes.push_back(node(4, {K::Constant{}}));
    return compile_or_fail(patch);
}

// Builds at 48 kHz with default storage arguments. The result is returned by value and not const,
// because tests alter plans and prepare takes the wavetable requests out of them.
[[nodiscard]] m::ResourcePlan plan_of(const m::CompiledPatch& patch,
                                      const m::ResourceInputs& inputs = {}) {
    auto plan = m::ResourcePlan::build(patch, m::StorageArguments{}, 48000.0f, inputs);
    EXPECT_TRUE(plan.has_value());
    return std::move(*plan);
}

// Gives `plan` the source blocks of `sources`, as a program of such sources
// would plan them.
void ask_for_sources(m::ResourcePlan& plan, const m::SourceTables& sources) {
    // The need of the old sources is subtracted before the new one is added, so the header's 32
    // bytes are not counted twice. Going from no sources to both takes the tables from 32 bytes in
    // 1 allocation to 41056 bytes in 4. Windows added earlier by give_window stay counted.
    const StorageSize before = m::ResourcePlan::source_table_need(plan.sources);
    const StorageSize after = m::ResourcePlan::source_table_need(sources);
    plan.sources = sources;
    plan.tables = plus(
        StorageSize{plan.tables.bytes - before.bytes, plan.tables.allocations - before.allocations},
        after);
    plan.total = plus(plan.tables, plan.recipe.total);
}

// Gives node `k` of `plan` a grain-window slot and adds what a new window
// takes.
void give_window(m::ResourcePlan& plan, std::size_t k, const m::GrainWindowSlot& slot) {
    plan.grain_windows[k] = slot;
    if (const auto* window = std::get_if<m::NewGrainWindow>(&slot)) {
        // A new window takes two allocations: 8 bytes for each of its double values and a block of
        // 96 bytes beside them. Five frames need 8 * 5 + 96 = 136 bytes. A shared slot adds
        // nothing, since it points at a window that is already counted.
        const StorageSize need{8 * window->frames + 96, 2};
        plan.tables = plus(plan.tables, need);
        plan.total = plus(plan.total, need);
    }
}

[[nodiscard]] std::shared_ptr<const wt::WavetableTemplate> sine_template() {
    // One frame holding a single sine cycle of 256 samples, the smallest material these tests need
    // for a template that plans a real mixture.
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 256.0));
    }
    const std::vector<std::vector<float>> frames{frame};
    auto built = wt::WavetableTemplate::build(frames);
    EXPECT_TRUE(built.has_value());
    // A failed build has already been reported by the EXPECT above; returning null keeps the
    // helper from reading a result that is not there.
    return built ? *built : nullptr;
}

// The minimum frequency is split over two bytes of the kind word: the low byte goes in b and the
// high byte in fourth. 1000 Hz is 0x03E8, so b is 0xE8 and fourth is 0x03.
[[nodiscard]] m::NodeStorageKind comb_kind(std::uint16_t minimum_frequency_hz) {
    m::NodeStorageKind kind;
    kind.kind = static_cast<std::uint8_t>(m::NodeKindTag::CombResonator);
    kind.b = static_cast<std::uint8_t>(minimum_frequency_hz & 0xFFU);
    kind.fourth = static_cast<std::uint8_t>(minimum_frequency_hz >> 8U);
    return kind;
}

TEST(CombMemory, SizesTheHistoryFromTheKindWordAtTheGraphRate) {
    struct Case {
        std::uint16_t minimum_hz;
        double rate;
        std::uint64_t samples;
    };
    // The capacity is one period of the lowest frequency plus 4 samples: 96000 / 20 + 4 = 4804,
    // and 8000 / 1000 + 4 = 12. The cases also show that the limits 8000 Hz, 1536000 Hz, 20 Hz and
    // 1000 Hz are themselves accepted.
    for (const Case& c : {Case{20, 96000.0, 4804}, Case{1000, 8000.0, 12},
                          Case{20, 1536000.0, 76804}, Case{1000, 48000.0, 52}}) {
        SCOPED_TRACE(c.rate);
        const auto layout = m::CombMemory::layout(comb_kind(c.minimum_hz), c.rate);
        // The result has two layers. The outer one holds a value unless the inputs were refused;
        // the inner one holds a layout when the node kind needs comb memory at all.
        ASSERT_TRUE(layout.has_value());
        ASSERT_TRUE(layout->has_value());
        EXPECT_EQ((*layout)->capacity, c.samples);
        EXPECT_EQ((*layout)->bytes, 8 * c.samples);
        EXPECT_EQ((*layout)->minimum_frequency_hz, c.minimum_hz);
    }
    EXPECT_EQ((*m::CombMemory::layout(comb_kind(20), 96000.0))->bytes, 38432U);
}

TEST(CombMemory, RefusesRatesAndFrequenciesOutsideTheirRanges) {
    struct Case {
        std::uint16_t minimum_hz;
        double rate;
        m::CombLayoutError error;
    };
    // The next double above 1536000 must already be refused, which pins the limit as inclusive
    // without leaving a gap.
    const double above = std::nextafter(1536000.0, 2e6);
    // The case of 19 Hz at a rate that is too high breaks both rules and must report the rate, so
    // the rate is checked before the frequency. NaN is refused like any rate outside the range.
    for (const Case& c : {Case{20, above, m::CombLayoutError::InvalidSampleRate},
                          Case{20, 7999.0, m::CombLayoutError::InvalidSampleRate},
                          Case{20, std::nan(""), m::CombLayoutError::InvalidSampleRate},
                          Case{19, above, m::CombLayoutError::InvalidSampleRate},
                          Case{19, 48000.0, m::CombLayoutError::InvalidMinimumFrequency},
                          Case{1001, 48000.0, m::CombLayoutError::InvalidMinimumFrequency}}) {
        SCOPED_TRACE(c.rate);
        const auto layout = m::CombMemory::layout(comb_kind(c.minimum_hz), c.rate);
        ASSERT_FALSE(layout.has_value());
        EXPECT_EQ(layout.error(), c.error);
    }
    // Pins the numeric value of the first error, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(m::CombLayoutError::InvalidSampleRate), 0);
}

TEST(CombMemory, OtherKindsNeedNone) {
    m::NodeStorageKind filter;
    filter.kind = static_cast<std::uint8_t>(m::NodeKindTag::Filter);
    // A rate the comb would refuse: the kind is looked at first.
    const auto layout = m::CombMemory::layout(filter, 1.0);
    // Success without a layout is the answer for a kind that needs no comb memory; callers have to
    // tell it apart from a refusal.
    ASSERT_TRUE(layout.has_value());
    EXPECT_FALSE(layout->has_value());
}

TEST(GrainWindow, HannOfFivePointsRisesToOneAndBack) {
    // The first two arguments are the table size and the window length, followed by the shape, its
    // parameter and the skew. Five points are four steps, so the Hann values fall at 0, a quarter,
    // a half, three quarters and the whole cycle.
    const std::vector<double> table =
        m::GrainWindow::table(5, 5, m::GrainWindowShape::Hann, 0.5, 0.5);
    const std::vector<double> expected{0.0, 0.5, 1.0, 0.5, 0.0};
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_NEAR(table[i], expected[i], 1e-15) << i;
    }
    // The last value must be exactly 0, which the tolerance in the loop above would not show.
    EXPECT_EQ(table.back(), 0.0);
}

TEST(GrainWindow, SkewMovesThePeak) {
    for (const double skew : {0.25, 0.5, 0.8}) {
        SCOPED_TRACE(skew);
        const std::vector<double> table =
            m::GrainWindow::table(101, 101, m::GrainWindowShape::Hann, 0.5, skew);
        const auto peak = std::max_element(table.begin(), table.end()) - table.begin();
        // With 101 points the index is the position in hundredths, so the skews put the peak at
        // 25, 50 and 80. The height stays 1 wherever the peak lies.
        EXPECT_EQ(peak, std::lround(100 * skew));
        EXPECT_NEAR(table[static_cast<std::size_t>(peak)], 1.0, 1e-15);
    }
}

TEST(GrainWindow, ShapesFollowTheirClosedForms) {
    const std::size_t n = 21; // g = i / 20
    // Rounds to the nearest index, because a product such as g * 20 may come out just below the
    // whole number and would be cut to the index before it.
    const auto at = [](const std::vector<double>& table, double g) {
        return table[static_cast<std::size_t>(std::lround(g * 20))];
    };
    const std::vector<double> triangle =
        m::GrainWindow::table(n, n, m::GrainWindowShape::Triangle, 0.5, 0.5);
    for (const double g : {0.1, 0.25, 0.5, 0.85}) {
        EXPECT_NEAR(at(triangle, g), 1.0 - std::abs(2.0 * g - 1.0), 1e-15) << g;
    }
    // Tukey with a taper of 0.5: flat within the middle half, cosine ramps
    // outside it.
    const std::vector<double> tukey =
        m::GrainWindow::table(n, n, m::GrainWindowShape::Tukey, 0.5, 0.5);
    // The distance to the nearer edge makes the formula symmetric: g = 0.9 has the edge distance
    // 0.1 and gives 0.5 - 0.5 * cos(0.4 * pi), about 0.345.
    for (const double g : {0.05, 0.1, 0.2, 0.9}) {
        const double edge = std::min(g, 1.0 - g);
        EXPECT_NEAR(at(tukey, g), 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * edge / 0.5), 1e-15)
            << g;
    }
    // 0.25 is where the ramp ends, so the flat part includes its own border and is exactly 1
    // there.
    for (const double g : {0.25, 0.5, 0.7}) {
        EXPECT_EQ(at(tukey, g), 1.0) << g;
    }
    // The Gaussian is lifted so that its ends reach 0 and its middle 1.
    const std::vector<double> gauss =
        m::GrainWindow::table(n, n, m::GrainWindowShape::Gaussian, 0.4, 0.5);
    // The raw Gaussian at either end, where z is 2.5 in size: exp(-3.125), about 0.044.
    // Subtracting it brings the ends to 0, and dividing by 1 - e brings the middle back to 1.
    const double e = std::exp(-0.5 / (0.4 * 0.4));
    for (const double g : {0.1, 0.3, 0.5}) {
        const double z = (2.0 * g - 1.0) / 0.4;
        EXPECT_NEAR(at(gauss, g), (std::exp(-0.5 * z * z) - e) / (1.0 - e), 1e-15) << g;
    }
    EXPECT_NEAR(at(gauss, 0.5), 1.0, 1e-15);
}

TEST(GrainWindow, ValuesFromTheLastPointOnAreZero) {
    // A table longer than its window: index L - 1 and beyond are 0.
    const std::vector<double> table =
        m::GrainWindow::table(8, 5, m::GrainWindowShape::Hann, 0.5, 0.5);
    EXPECT_NEAR(table[2], 1.0, 1e-15);
    // The window has 5 points, so index 4 is its last and the three entries after it are filled up
    // with zeros. The comparison is exact.
    for (std::size_t i = 4; i < table.size(); ++i) {
        EXPECT_EQ(table[i], 0.0) << i;
    }
    // A size of zero yields an empty table and must not reach the formulas, which divide by the
    // window length less one.
    EXPECT_TRUE(m::GrainWindow::table(0, 0, m::GrainWindowShape::Hann, 0.5, 0.5).empty());
}

TEST(ResourcePlan, SourceLawsDecideTheSourceTables) {
    struct Case {
        m::SourceTables sources;
        StorageSize need;
    };
    // The header alone takes 32 bytes in one allocation. The first flag adds two blocks and brings
    // the sum to 39480 bytes; the second adds one block of 1576 bytes.
    for (const Case& c : {Case{{false, false}, {32, 1}}, Case{{true, false}, {39480, 3}},
                          Case{{true, true}, {39480 + 1576, 4}}}) {
        EXPECT_EQ(m::ResourcePlan::source_table_need(c.sources), c.need);
    }
    // The flags are gathered over all nodes, so one node with a reconstructing law is enough to
    // ask for the tables, and the other nodes keep their default laws. The blocks are planned once
    // for the program, not per node.
    m::CompiledProgram program;
    program.nodes.resize(3);
    EXPECT_EQ(m::ResourcePlan::source_tables(program), (m::SourceTables{false, false}));
    program.nodes[1].laws.phase_source = m::PhaseSourceLaw::Reconstructed20;
    EXPECT_EQ(m::ResourcePlan::source_tables(program), (m::SourceTables{true, false}));
    program.nodes[2].laws.phase_source = m::PhaseSourceLaw::Moment20;
    EXPECT_EQ(m::ResourcePlan::source_tables(program), (m::SourceTables{true, true}));
}

TEST(ResourcePlan, LegacyProgramPlansTheHeaderBesideItsStorage) {
    const m::CompiledPatch patch = legacy_patch();
    const m::ResourcePlan plan = plan_of(patch);
    // None of the four nodes asks for source tables, windows or wavetables, so the header is all
    // that is added to the storage recipe.
    EXPECT_EQ(plan.tables, (StorageSize{32, 1}));
    EXPECT_EQ(plan.total, plus(plan.tables, plan.recipe.total));
    EXPECT_GT(plan.recipe.total.bytes, 0U);
    EXPECT_EQ(plan.node_count, patch.program.nodes.size());
    EXPECT_EQ(plan.entries.size(), patch.program.nodes.size());
    EXPECT_EQ(plan.slots.size(), patch.program.nodes.size());
    EXPECT_TRUE(std::all_of(plan.entries.begin(), plan.entries.end(),
                            [](const auto& entry) { return !entry.has_value(); }));
    EXPECT_EQ(plan.internal_rate, 48000.0);
    // The lookup rate is 32 times the internal rate. At X4 the internal rate is 192000 Hz and the
    // lookup rate 6144000 Hz, so both follow the render quality.
    EXPECT_EQ(plan.lookup_rate, 32.0 * 48000.0);
    EXPECT_EQ(plan.macros, patch.initial_macros());
}

TEST(ResourcePlan, RatesFollowTheRenderQuality) {
    m::ModularPatch document = oscillator_patch();
    document.quality = m::RenderQuality::X4;
    const m::ResourcePlan plan = plan_of(compile_or_fail(document));
    EXPECT_EQ(plan.internal_rate, 4 * 48000.0);
    EXPECT_EQ(plan.lookup_rate, 32 * 4 * 48000.0);
}

TEST(ResourcePlan, RefusesWhatItCannotHold) {
    // The storage plan's refusal is the plan's.
    m::ModularPatch unison = oscillator_patch();
    // A unison of 17 gets through compile_or_fail, so the refusal comes from planning the storage
    // and is passed on with its own error code.
    unison.nodes.push_back(node(3, {K::Unison{m::OscillatorShape::Saw, 17}}));
    const auto storage = m::ResourcePlan::build(compile_or_fail(unison), {}, 48000.0f);
    ASSERT_FALSE(storage.has_value());
    EXPECT_EQ(storage.error(), dsp_core::StorageLayoutError::InvalidShape);

    // A total past what an allocation can address.
    m::StorageArguments huge;
    // The value itself fits in 64 bits. The plan must refuse the sum with an overflow error and
    // must not let it wrap round to a small size that would appear to fit.
    huge.records.voice = (std::uint64_t{1} << 63) - 16;
    const auto overflow = m::ResourcePlan::build(legacy_patch(), huge, 48000.0f);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), dsp_core::StorageLayoutError::CapacityOverflow);

    // A patch may have at most 16 wavetables, so 17 are refused. The count is changed on the
    // compiled document, which leaves the program and its storage recipe valid and makes the
    // wavetable count the sole reason.
    m::CompiledPatch patch = legacy_patch();
    patch.document.wavetables.resize(17);
    auto refused = m::ResourcePlan::build(patch, {}, 48000.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), dsp_core::StorageLayoutError::InvalidShape);
    // Templates for wavetables the patch does not have.
    patch.document.wavetables.resize(1);
    // Two templates for one wavetable are refused. Fewer templates than wavetables are accepted,
    // as the mixture test shows with two for three.
    m::ResourceInputs inputs;
    inputs.wavetables.resize(2);
    refused = m::ResourcePlan::build(patch, {}, 48000.0f, inputs);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), dsp_core::StorageLayoutError::InvalidShape);
}

TEST(ResourcePlan, GrainWindowsShareEqualRequestsWithinTheFrameBudget) {
    // The fields are the length in frames, the shape parameter, the skew and the shape. A request
    // must agree in all of them to share a window, so changing just the skew or just the shape
    // makes a distinct one.
    const m::GrainWindowRequest first{60000, 0.5, 0.5, m::GrainWindowShape::Hann};
    m::GrainWindowRequest skewed = first;
    skewed.skew = 0.3;
    m::GrainWindowRequest tukey = first;
    tukey.shape = m::GrainWindowShape::Tukey;
    const std::vector<std::optional<m::GrainWindowRequest>> requests{
        first, std::nullopt, first, skewed, tukey, m::GrainWindowRequest{0, 0.5, 0.5, {}}};
    const auto slots = m::ResourcePlan::grain_window_slots(requests);
    // The slots are handed out in order from a budget of 65536 frames. The first window takes
    // 60000, and the equal request at index 2 refers back to slot 0 without using any more.
    EXPECT_EQ(slots[0], (m::GrainWindowSlot{m::NewGrainWindow{60000, first}}));
    EXPECT_EQ(slots[1], m::GrainWindowSlot{});
    EXPECT_EQ(slots[2], (m::GrainWindowSlot{m::SharedGrainWindow{0}}));
    // The next distinct window gets what is left; the one after it none.
    m::GrainWindowRequest cut = skewed;
    // 65536 - 60000 = 5536 frames are left, so this window is cut to that many while its request
    // keeps the full length of 60000. Nothing remains for the Tukey window after it, and a request
    // of length 0 gets no slot in any case.
    EXPECT_EQ(slots[3], (m::GrainWindowSlot{m::NewGrainWindow{5536, cut}}));
    EXPECT_EQ(slots[4], m::GrainWindowSlot{});
    EXPECT_EQ(slots[5], m::GrainWindowSlot{});
}

TEST(ResourcePlan, PreparingFromAnExactReservationLeavesTheBudgetHoldingThePlan) {
    const m::CompiledPatch patch = legacy_patch();
    m::ResourcePlan plan = plan_of(patch);
    const MemoryBudget budget = roomy_budget();
    {
        // The resources live in an inner scope so that the check after it can show that destroying
        // them gives everything back to the budget.
        m::PreparedResources resources =
            m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
        // Preparing splits the reservation into parts and does not reserve anew, so the amount
        // used stays equal to the plan.
        EXPECT_EQ(budget.used(), plan.total);
        EXPECT_EQ(resources.use_count(), 1U);
        EXPECT_TRUE(resources.reconstruction_tables().is_absent());
        EXPECT_TRUE(resources.generator_return().is_absent());
        EXPECT_TRUE(resources.prefilter().is_absent());
        // Grain windows and slots are counted for each of the four nodes, even though none of them
        // has a window; the third number counts wavetables.
        EXPECT_EQ(resources.counts(), (m::ResourceCounts{4, 4, 0}));
        // The part for the voice's node storage is handed over once. It then belongs to the
        // caller, and a second call finds nothing.
        auto storage = resources.take_storage_share();
        ASSERT_TRUE(storage.has_value());
        EXPECT_EQ(storage->size(), plan.recipe.total);
        EXPECT_FALSE(resources.take_storage_share().has_value());
        storage.reset();
        // Releasing the storage share returns its bytes and leaves the header, which the resources
        // still own.
        EXPECT_EQ(budget.used(), (StorageSize{32, 1}));
    }
    EXPECT_EQ(budget.used(), StorageSize{});
}

TEST(ResourcePlan, PreparesEverySourceBlockOnItsOwnShare) {
    const m::CompiledPatch patch = legacy_patch();
    const MemoryBudget budget = roomy_budget();
    m::ResourcePlan plan = plan_of(patch);
    ask_for_sources(plan, {true, true});
    EXPECT_EQ(plan.tables, (StorageSize{39480 + 1576, 4}));
    {
        m::PreparedResources resources =
            m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
        EXPECT_EQ(budget.used(), plan.total);
        // Budgeted means that a block holds its own share of the reservation, so its bytes return
        // to the budget when the block itself goes.
        ASSERT_TRUE(resources.reconstruction_tables().is_budgeted());
        ASSERT_TRUE(resources.generator_return().is_budgeted());
        ASSERT_TRUE(resources.prefilter().is_budgeted());
        // The prepared block must equal a freshly designed plan; being charged to a budget does
        // not change its content.
        EXPECT_EQ(*resources.generator_return().get(),
                  synth_core::generator_return::GeneratorReturnPlan::design());
        (void)resources.take_storage_share();
        // The storage share was discarded in the statement before and so released at once. What is
        // left is the four table blocks, 41056 bytes.
        EXPECT_EQ(budget.used(), plan.tables);
    }
    EXPECT_EQ(budget.used(), StorageSize{});
}

TEST(ResourcePlan, WithoutReservationBuildsTheSameBlocksUncounted) {
    const m::CompiledPatch patch = legacy_patch();
    m::ResourcePlan plan = plan_of(patch);
    ask_for_sources(plan, {true, false});
    const m::GrainWindowRequest request{5, 0.5, 0.5, m::GrainWindowShape::Hann};
    // The window is added after the sources. The order of the two helpers does not matter, since
    // each changes the tables by its own difference.
    give_window(plan, 0, m::NewGrainWindow{5, request});
    give_window(plan, 2, m::SharedGrainWindow{0});
    // Without a reservation the handles are plain: the same objects are built, but no share of a
    // budget is attached to them. That is also why there is no storage share to take.
    m::PreparedResources resources = m::ResourcePlan::prepare(plan, std::nullopt);
    ASSERT_TRUE(resources.reconstruction_tables().is_plain());
    EXPECT_EQ(*resources.generator_return().get(),
              synth_core::generator_return::GeneratorReturnPlan::design());
    EXPECT_TRUE(resources.prefilter().is_absent());
    ASSERT_TRUE(resources.grain_windows()[0].is_plain());
    // A shared slot must lead to the very object of slot 0, not to an equal copy of it.
    EXPECT_TRUE(resources.grain_windows()[2].shares_object_with(resources.grain_windows()[0]));
    EXPECT_FALSE(resources.grain_windows()[0].get()->share.has_value());
    EXPECT_FALSE(resources.take_storage_share().has_value());
    EXPECT_EQ(resources.use_count(), 1U);
}

TEST(ResourcePlan, GrainWindowsArePaidAndShared) {
    const m::CompiledPatch patch = legacy_patch();
    const MemoryBudget budget = roomy_budget();
    m::ResourcePlan plan = plan_of(patch);
    const m::GrainWindowRequest hann{5, 0.5, 0.5, m::GrainWindowShape::Hann};
    m::GrainWindowRequest skewed = hann;
    skewed.length = 101;
    skewed.skew = 0.25;
    give_window(plan, 0, m::NewGrainWindow{5, hann});
    give_window(plan, 1, m::SharedGrainWindow{0});
    give_window(plan, 3, m::NewGrainWindow{101, skewed});
    // The header, then two allocations for each new window: 32 + 136 + 904 = 1072 bytes in 5
    // allocations. The shared slot of node 1 adds neither bytes nor allocations.
    EXPECT_EQ(plan.tables, (StorageSize{32 + (8 * 5 + 96) + (8 * 101 + 96), 5}));
    {
        m::PreparedResources resources =
            m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
        EXPECT_EQ(budget.used(), plan.total);
        const auto& windows = resources.grain_windows();
        ASSERT_EQ(windows.size(), 4U);
        ASSERT_TRUE(windows[0].is_budgeted());
        EXPECT_TRUE(windows[1].shares_object_with(windows[0]));
        // Node 2 was given no slot, so its handle is absent, while the list still has one handle
        // for every node.
        EXPECT_TRUE(windows[2].is_absent());
        EXPECT_FALSE(windows[3].shares_object_with(windows[0]));
        const m::GrainWindowTable& first = *windows[0].get();
        ASSERT_TRUE(first.share.has_value());
        // The share stored in the table covers its values, 5 * 8 = 40 bytes in one allocation. The
        // other 96 bytes of the window are held apart from it.
        EXPECT_EQ(first.share->size(), (StorageSize{40, 1}));
        ASSERT_EQ(first.values.size(), 5U);
        EXPECT_NEAR(first.values[2], 1.0, 1e-15);
        const std::vector<double>& second = windows[3].get()->values;
        // A length of 101 and a skew of 0.25 put the peak at index 25, which shows that the skew
        // of the request reaches the table.
        EXPECT_EQ(std::max_element(second.begin(), second.end()) - second.begin(), 25);
    }
    EXPECT_EQ(budget.used(), StorageSize{});
}

TEST(ResourcePlan, WavetableMixturesArePlannedAndBoundAtTheLookupRate) {
    m::CompiledPatch patch = legacy_patch();
    patch.document.wavetables.resize(3);
    m::ResourceInputs inputs;
    // Three wavetables with two templates: a real one, a null one, and none at all for the third.
    // Both of the latter leave an empty request and plan no memory.
    inputs.wavetables = {sine_template(), nullptr};
    m::ResourcePlan plan = plan_of(patch, inputs);
    ASSERT_EQ(plan.wavetables.size(), 3U);
    ASSERT_TRUE(plan.wavetables[0].has_value());
    ASSERT_TRUE(plan.wavetables[0]->geometry.has_value());
    const std::uint64_t payload = plan.wavetables[0]->geometry->entry_bytes;
    ASSERT_GT(payload, 0U);
    // Header, entry and payload are one allocation each. The payload size is read from the planned
    // geometry, so the test does not depend on its exact value.
    EXPECT_EQ(plan.tables, (StorageSize{32 + 96 + payload, 3}));
    EXPECT_FALSE(plan.wavetables[1].has_value());
    EXPECT_FALSE(plan.wavetables[2].has_value());
    // A request whose geometry was refused is carried as its error byte.
    plan.wavetables[2] = m::WavetableRequest{
        std::unexpected(synth_core::WavetableMixtureError::UnsupportedArithmetic)};

    const MemoryBudget budget = roomy_budget();
    {
        m::PreparedResources resources =
            m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
        // The refused request set on the plan above added nothing to its total, and preparing it
        // takes nothing either; otherwise the exact reservation would not come out even.
        EXPECT_EQ(budget.used(), plan.total);
        const auto& entries = resources.wavetables();
        ASSERT_EQ(entries.size(), 3U);
        ASSERT_TRUE(entries[0].is_budgeted());
        // An entry is tied to the lookup rate of the plan it was prepared for, so it serves that
        // rate and not the graph's own.
        EXPECT_EQ(entries[0].get()->lookup_rate(), plan.lookup_rate);
        ASSERT_TRUE(entries[0].get()->lease().has_value());
        // The lease covers the payload alone; the 96 bytes of the entry are accounted separately.
        EXPECT_EQ(entries[0].get()->lease()->size(), (StorageSize{payload, 1}));
        EXPECT_TRUE(entries[1].is_absent());
        EXPECT_EQ(
            entries[2].refusal(),
            static_cast<std::uint8_t>(synth_core::WavetableMixtureError::UnsupportedArithmetic));
        // Every request was taken out of the plan.
        EXPECT_TRUE(std::none_of(plan.wavetables.begin(), plan.wavetables.end(),
                                 [](const auto& request) { return request.has_value(); }));

        m::CompiledNode reader;
        reader.kind = m::NodeStorageKind::of({K::Wavetable{}});
        // Index 0 is a prepared entry. Index 2 is found as well although it was refused, so a
        // reader can tell a refusal from a wavetable that has nothing prepared, which gives null
        // at index 1. An index past the list and a node without a resource give null too.
        for (const auto& [index, found] :
             std::vector<std::pair<std::optional<std::uint32_t>, bool>>{
                 {0, true}, {1, false}, {2, true}, {3, false}, {std::nullopt, false}}) {
            reader.resource = index;
            const m::PreparedWavetableEntry* entry = resources.wavetable_of(reader);
            // 99 is just a label in the failure message for the case without an index.
            EXPECT_EQ(entry != nullptr, found) << index.value_or(99);
        }
    }
    EXPECT_EQ(budget.used(), StorageSize{});
}

TEST(PreparedResources, CopiesShareEveryHandleAndCountTheirUses) {
    const m::CompiledPatch patch = legacy_patch();
    const MemoryBudget budget = roomy_budget();
    m::ResourcePlan plan = plan_of(patch);
    ask_for_sources(plan, {true, true});
    const m::GrainWindowRequest hann{5, 0.5, 0.5, m::GrainWindowShape::Hann};
    give_window(plan, 1, m::NewGrainWindow{5, hann});
    m::PreparedResources resources = m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
    (void)resources.take_storage_share();
    // Taken after the storage share is released, so it covers just the blocks that copies share.
    const StorageSize held = budget.used();
    {
        // build and copy both take the counts that the caller planned and refuse others. Both
        // results are uses of the same header, so with the original there are three, although the
        // third was copied from the twin.
        const m::PreparedResources twin =
            m::PreparedResources::build(resources, resources.counts());
        const m::PreparedResources third = m::PreparedResources::copy(twin, twin.counts());
        EXPECT_EQ(resources.use_count(), 3U);
        EXPECT_TRUE(twin.shares_header_with(resources));
        EXPECT_TRUE(
            twin.reconstruction_tables().shares_object_with(resources.reconstruction_tables()));
        EXPECT_TRUE(twin.generator_return().shares_object_with(resources.generator_return()));
        EXPECT_TRUE(third.prefilter().shares_object_with(resources.prefilter()));
        EXPECT_TRUE(third.grain_windows()[1].shares_object_with(resources.grain_windows()[1]));
        EXPECT_TRUE(third.grain_windows()[0].is_absent());
        EXPECT_EQ(third.entries(), resources.entries());
        EXPECT_EQ(budget.used(), held); // copies take no storage of their own
    }
    // The copies went at the end of the scope and gave up their uses, while the original keeps the
    // shared blocks alive.
    EXPECT_EQ(resources.use_count(), 1U);
}

TEST(PreparedResources, RefusalsAndPlainObjectsCopyByState) {
    const auto plain = m::PreparedHandle<int>::plain(std::make_shared<const int>(7));
    const auto copy = plain.clone();
    EXPECT_TRUE(copy.is_plain());
    EXPECT_TRUE(copy.shares_object_with(plain));
    // A refused handle keeps its code through a clone and has no object behind it, so get()
    // returns null. Code that reads a handle has to allow for that state.
    const auto refused = m::PreparedHandle<int>::refused(4).clone();
    EXPECT_EQ(refused.refusal(), std::uint8_t{4});
    EXPECT_EQ(refused.get(), nullptr);
    const m::PreparedHandle<int> absent;
    EXPECT_TRUE(absent.clone().is_absent());
    // Two absent handles do not count as sharing: there is no object that they could have in
    // common.
    EXPECT_FALSE(absent.shares_object_with(m::PreparedHandle<int>()));
}

TEST(PreparedResources, SeedsAreOddAndDifferPerVoice) {
    // Pinned values: a change of the mixing would alter the noise of every voice without failing
    // anything else here. The last case uses the highest voice number, where 32-bit arithmetic
    // wraps.
    EXPECT_EQ(m::voice_node_seed(0, 0), 0x9E3779B9U);
    EXPECT_EQ(m::voice_node_seed(0, 7), 0x3745F155U);
    EXPECT_EQ(m::voice_node_seed(1, 7), 0x951C7B9FU);
    EXPECT_EQ(m::voice_node_seed(0xFFFFFFFFU, 3), 0x91C35F41U);

    const m::CompiledPatch patch = legacy_patch();
    m::ResourcePlan plan = plan_of(patch);
    const m::PreparedResources resources = m::ResourcePlan::prepare(plan, std::nullopt);
    std::vector<std::uint32_t> seeds;
    for (const std::uint32_t voice : {0U, 1U, 2U}) {
        const std::vector<m::NodeStorage> storages =
            m::PreparedResources::collect_for_voice(patch, voice, resources, plan.recipe,
                                                    plan.recipe.graph_rate)
                .value();
        ASSERT_EQ(storages.size(), patch.program.nodes.size());
        const auto* noise = storages[2].state.get_if<m::StorageKind::WhiteNoise>();
        ASSERT_NE(noise, nullptr);
        // The state depends on the voice number and on the seed compiled into the node, so voices
        // of one patch start their noise from different points while a given voice can be
        // repeated.
        EXPECT_EQ(noise->state, m::voice_node_seed(voice, patch.program.nodes[2].seed));
        seeds.push_back(noise->state);
    }
    EXPECT_NE(seeds[0], seeds[1]);
    EXPECT_NE(seeds[1], seeds[2]);
    for (const std::uint32_t seed : seeds) {
        // An odd seed cannot be zero, whatever the voice number and the node seed are.
        EXPECT_EQ(seed % 2, 1U);
    }
}

using ResourcePlanDeathTest = ::testing::Test;

TEST(ResourcePlanDeathTest, AReservationOtherThanThePlanStopsPreparation) {
    const m::CompiledPatch patch = legacy_patch();
    const MemoryBudget budget = roomy_budget();
    // One byte too many is as wrong as one too few, because the reservation must match the plan
    // exactly. The death statement runs in a child process, so the budget of this process keeps
    // its count and can be used again.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            (void)m::ResourcePlan::prepare(
                plan, reserve(budget, StorageSize{plan.total.bytes + 1, plan.total.allocations}));
        },
        "a resource reservation holds exactly its plan");
    // The bytes match here and one allocation is missing, so the allocation count is compared on
    // its own.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            (void)m::ResourcePlan::prepare(
                plan, reserve(budget, StorageSize{plan.total.bytes, plan.total.allocations - 1}));
        },
        "a resource reservation holds exactly its plan");
}

TEST(ResourcePlanDeathTest, ShortSplitsAndLeftoversAreProgramFaults) {
    const MemoryBudget budget = roomy_budget();
    std::optional<Reservation> remainder = reserve(budget, StorageSize{100, 1});
    std::optional<Reservation> none;
    // Without a reservation a split gives back nothing and is no fault. This is the path taken
    // when resources are prepared uncounted.
    EXPECT_FALSE(m::ResourcePlan::split_layout(none, StorageSize{8, 1}).has_value());
    // A split may not take more bytes or more allocations than remain, and each limit is tried
    // alone. Both statements die in child processes, so the remainder is still 100 bytes in 1
    // allocation for the split that follows.
    EXPECT_DEATH((void)m::ResourcePlan::split_layout(remainder, StorageSize{101, 1}),
                 "consumed resource layout split");
    EXPECT_DEATH((void)m::ResourcePlan::split_layout(remainder, StorageSize{10, 2}),
                 "consumed resource layout split");
    const auto part = m::ResourcePlan::split_layout(remainder, StorageSize{60, 1});
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->size(), (StorageSize{60, 1}));
    // The split takes its part out of the remainder in place: 100 - 60 = 40 bytes and 1 - 1 = 0
    // allocations. Bytes can be left without an allocation to put them in.
    EXPECT_EQ(remainder->size(), (StorageSize{40, 0}));

    const m::CompiledPatch patch = legacy_patch();
    // A plan whose total claims more than its blocks take leaves a remainder.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            plan.total.bytes += 8;
            (void)m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
        },
        "a resource reservation is exhausted once prepared");
    // A plan that does not count a grain window runs short while building it.
    const auto uncounted_window = [&] {
        // A named lambda holds these statements because the commas within the braces below would
        // be read as separate arguments of the EXPECT_DEATH macro.
        m::ResourcePlan plan = plan_of(patch);
        // The slot is set directly, without give_window, so neither the tables nor the total know
        // of the window.
        plan.grain_windows[0] = m::NewGrainWindow{5, {5, 0.5, 0.5, m::GrainWindowShape::Hann}};
        (void)m::ResourcePlan::prepare(plan, reserve(budget, plan.total));
    };
    EXPECT_DEATH(uncounted_window(), "consumed resource layout split");
}

TEST(ResourcePlanDeathTest, EntryListsMustCoverTheProgram) {
    const m::CompiledPatch patch = legacy_patch();
    // The lists of a plan must have one element for each node. No reservation is passed, so the
    // size of a budget cannot be what stops these cases.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            plan.entries.pop_back();
            (void)m::ResourcePlan::prepare(plan, std::nullopt);
        },
        "resource plan entries cover every node");
    // A list that is too long is a fault as well, not just one that is too short.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            plan.slots.emplace_back();
            (void)m::ResourcePlan::prepare(plan, std::nullopt);
        },
        "resource slots cover every node");
    // The count and the list are both raised to 17, so they agree with each other and the limit of
    // 16 is the one rule broken.
    EXPECT_DEATH(
        {
            m::ResourcePlan plan = plan_of(patch);
            plan.wavetable_count = 17;
            plan.wavetables.resize(17);
            (void)m::ResourcePlan::prepare(plan, std::nullopt);
        },
        "wavetable requests cover at most 16 wavetables");
}

TEST(ResourcePlanDeathTest, CopiesMustPlanTheSameLists) {
    const m::CompiledPatch patch = legacy_patch();
    m::ResourcePlan plan = plan_of(patch);
    const m::PreparedResources resources = m::ResourcePlan::prepare(plan, std::nullopt);
    const m::ResourceCounts counts = resources.counts();
    // Each of the three statements changes one count by one and leaves the others right, so the
    // message names the list that differs. copy and build are both tried, since both take the
    // counts from their caller.
    EXPECT_DEATH((void)m::PreparedResources::copy(
                     resources, {counts.grain_windows + 1, counts.slots, counts.wavetables}),
                 "a twin plans as many grain windows as its resources hold");
    EXPECT_DEATH((void)m::PreparedResources::build(
                     resources, {counts.grain_windows, counts.slots - 1, counts.wavetables}),
                 "a twin plans as many resource slots as its resources hold");
    EXPECT_DEATH((void)m::PreparedResources::copy(
                     resources, {counts.grain_windows, counts.slots, counts.wavetables + 1}),
                 "a twin plans as many wavetable entries as its resources hold");
}

TEST(ResourcePlanDeathTest, VoiceStorageNeedsAnEntryForEveryNode) {
    // The resources are prepared for the patch of two nodes and then used with the program of
    // four, so nodes 2 and 3 have no entry. The recipe does belong to the larger patch, which
    // leaves the entry list as the mismatch.
    const m::CompiledPatch small = compile_or_fail(oscillator_patch());
    m::ResourcePlan small_plan = plan_of(small);
    const m::PreparedResources resources = m::ResourcePlan::prepare(small_plan, std::nullopt);
    const m::CompiledPatch patch = legacy_patch();
    const m::ResourcePlan plan = plan_of(patch);
    // Collecting must stop here, before it could read past the end of the shorter entry list.
    EXPECT_DEATH(
        (void)m::PreparedResources::collect_for_voice(patch, 0, resources, plan.recipe, 48000.0f),
        "prepared resources hold an entry for every compiled node");
}

} // namespace modular_resources_test
} // namespace
