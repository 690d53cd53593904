// The calls that run on audio threads, or on a reservation holder's
// destruction path, never allocate: a global allocation counter, armed only
// around those calls, proves it.
#include <dsp_core/cauchy/bounds.hpp>
#include <dsp_core/cell_taylor/bounds.hpp>
#include <dsp_core/cell_taylor/remainder.hpp>
#include <dsp_core/delay/fractional_delay.hpp>
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/frames/grid.hpp>
#include <dsp_core/gauss16/bernstein7.hpp>
#include <dsp_core/gauss16/rule.hpp>
#include <dsp_core/interpolate/catmull_rom.hpp>
#include <dsp_core/memory/resources.hpp>
#include <dsp_core/moments/affine_moments.hpp>
#include <dsp_core/moments/moment_tree.hpp>
#include <dsp_core/moments/quadrature.hpp>
#include <dsp_core/periodic/phase_cell_moments.hpp>
#include <dsp_core/periodic/shared_basis.hpp>
#include <dsp_core/sample_sinc/batch/reads.hpp>
#include <dsp_core/sample_sinc/window/addressing.hpp>
#include <dsp_core/taylor/batch.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <vector>

using base_core::testing::allocations_in;

namespace {
namespace realtime_allocation_test {

namespace ss = dsp_core::sample_sinc;

// An optimising build may drop a new/delete pair whose memory is never
// observed (clang does at -O2); publishing the address keeps the probe's
// allocation real.
const void* volatile observed = nullptr;

// A minimal kernel that weighs one tap per channel. It reads the row and both sample pointers but
// does no more work, so any allocation counted in a sinc case comes from the library's own
// addressing and gathering.
ss::StereoSample first_tap(const ss::SincWindowRead& read) noexcept {
    return {read.row[0] * static_cast<float>(read.left[0]),
            read.row[0] * static_cast<float>(read.right[0])};
}

// One template supplies both batch widths. The fixed extents tie the number of reads to the number
// of outputs at compile time.
template <std::size_t N>
void first_taps(std::span<const ss::SincWindowRead, N> reads,
                std::span<ss::StereoSample, N> output) noexcept {
    for (std::size_t lane = 0; lane < N; ++lane) {
        output[lane] = first_tap(reads[lane]);
    }
}

// All storage, tables, trees and caches are prepared before the counter is used, so the counted
// part holds only the calls themselves. Numeric results are discarded, because only the allocation
// count matters here.
TEST(RealTimeCalls, NeverAllocate) {
    // The table has the full covering size, so no sinc case turns silent for want of rows and
    // skips the code it is meant to exercise.
    const std::vector<float> coefficients(ss::covering_table_size, 0.5F);
    const ss::SincTable table{coefficients};
    const ss::SincKernel kernel{&table, &first_tap, &first_taps<4>, &first_taps<8>, nullptr};
    const std::vector<std::int32_t> samples(100, 3);
    std::array<ss::SincLane, 8> lanes;
    // At position 90.5 the 64-tap window runs from sample 59 to 122, past the last index 99, so
    // the batch cases have to gather their windows instead of reading in place.
    lanes.fill(ss::SincLane{samples, samples, 90.5, 1.5});
    std::array<ss::StereoSample, 8> out8{};
    std::array<ss::StereoSample, 4> out4{};
    const std::vector<float> values{1.0F, 2.0F, 4.0F};

    std::array<dsp_core::Enclosure, 24> lanes_a{};
    lanes_a.fill({0.5, 0.75});
    std::array<dsp_core::Enclosure, 24> lanes_b = lanes_a;
    // The frame and the grid below are built over this array and over each other, so all three
    // must stay alive while the cases run.
    const std::array<dsp_core::FrameCell, 4> cells{};
    const dsp_core::Frame frame{cells};
    const dsp_core::FrameGrid grid{std::span(&frame, 1)};

    const std::vector<dsp_core::FrameCell> cells_table(
        16, dsp_core::FrameCell{{1, 2, 3, 4, 5, 6, 7, 8}});
    // Built here, outside the counted calls, because only the queries on a finished tree are
    // covered by the promise.
    const dsp_core::MomentTree tree = *dsp_core::moment_tree::build(cells_table);
    // Fetching the shared rows now keeps whatever their first use costs out of the counted calls.
    const dsp_core::GaussRows& rows = dsp_core::affine_moments::shared_gauss_rows();

    namespace cell_taylor = dsp_core::cell_taylor;
    // The result feeds the remainder cases further down, and the dereference relies on these
    // arguments not being refused.
    const cell_taylor::Outer outer = *cell_taylor::bounds(cells_table[0], 0.25, 0.5);
    // Value initialisation leaves the slots not assigned below at zero.
    cell_taylor::Series inner{};
    inner[1] = {0.5, 0.5};
    inner[2] = {0.1, 0.1};
    cell_taylor::Series factor{};
    factor[0] = {1.0, 1.0};
    factor[3] = {0.2, 0.2};
    const std::array<cell_taylor::Series, 1> factors{factor};
    // The remainder is computed once with a null cache and once with this one, so both routes are
    // counted. The cache object itself is created before counting starts.
    dsp_core::PowerCache powers;
    const std::array<dsp_core::Enclosure, 4> phase{
        {{0.1, 0.1}, {0.7, 0.7}, {-0.2, -0.2}, {0.05, 0.05}}};
    const std::array<std::span<const dsp_core::Enclosure>, 1> phase_factors{std::span(factor)};
    // Made from the same phase array that is later passed to the Cauchy bounds, so the plan and
    // the call describe the same phase.
    dsp_core::PhasePlanCache plan_cache(phase);
    dsp_core::PowerCache plan_powers;
    // The plan holds pointers to the two caches declared above it, which therefore have to outlive
    // it.
    const dsp_core::CauchyPlan cached_plan{&plan_cache, 5, 24, &plan_powers};
    std::vector<dsp_core::HarmonicRow> harmonics(64);
    for (dsp_core::HarmonicRow& row : harmonics) {
        row.ratios.fill({0.5, 0.6});
    }
    // One coefficient for each of the 64 harmonic rows; the two sizes have to be changed together.
    const std::vector<std::complex<double>> harmonic_coefficients(64, {0.01, -0.02});
    const dsp_core::TaylorLane lane{harmonic_coefficients, harmonics, {6.28, 6.29}, false};

    // The budget is declared before the optionals that hold its reservations, so on leaving the
    // test the reservations are destroyed first.
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{1000, 10});
    // An optional keeps its value inside itself, so emplacing a reservation during a counted call
    // needs no heap memory from the test's side.
    std::optional<dsp_core::Reservation> held;
    std::optional<dsp_core::Reservation> other;

    struct Case {
        const char* name;
        // Building a std::function may allocate, but that happens while the table is filled. The
        // counted part merely invokes it.
        std::function<void()> call;
    };
    // The rows run in order and the reservation rows depend on it: reserve fills held, the refused
    // reserve needs that claim still in place, split and transfer work on held and other, and
    // release gives both back. Moving or dropping one of them breaks those after it.
    const Case cases[] = {
        {"sinc read in place",
         [&] {
             (void)ss::read_one(kernel, samples, samples, ss::EdgeMode::Clamp, 50.0, 1.0);
         }},
        {"sinc read gathered",
         [&] {
             (void)ss::read_one(kernel, samples, samples, ss::EdgeMode::Periodic, 99.0, 1.0);
         }},
        {"sinc batch of 8",
         [&] {
             ss::read_batch8(out8, kernel, lanes, ss::EdgeMode::Clamp);
         }},
        {"sinc batch of 4",
         [&] {
             ss::read_batch4(out4, kernel, std::span<const ss::SincLane, 4>(lanes.data(), 4),
                             ss::EdgeMode::Periodic);
         }},
        {"catmull-rom",
         [&] {
             (void)dsp_core::catmull_rom::interpolate(values, 1.3);
         }},
        {"fractional delay design",
         [&] {
             (void)dsp_core::fractional_delay::design(0.3F);
         }},
        {"packed kernels",
         [&] {
             // The flag chooses between the two implementations of each kernel, so one case covers
             // both.
             for (const bool use_vector : {false, true}) {
                 dsp_core::packed::accumulate_scaled(use_vector, lanes_a, lanes_b, {1.0, 2.0});
                 dsp_core::packed::horner_step(use_vector, lanes_a, lanes_b, {1.0, 2.0});
                 dsp_core::packed::accumulate_symmetric(use_vector, lanes_a, lanes_a, lanes_b, 0.5);
             }
             dsp_core::packed::horner_step_lanes(lanes_a, lanes_a, lanes_b);
         }},
        {"rigorous sine and cosine",
         [&] {
             (void)dsp_core::trig::sin_cos_turns(0.1, 0.15);
         }},
        {"Gauss nodes, Bernstein basis, frame enclosures",
         [&] {
             (void)dsp_core::gauss16::node_enclosure(3, 0.25, 0.5);
             (void)dsp_core::bernstein7::basis_enclosure(0.25, 0.5);
             (void)dsp_core::frames::grid_enclosure(grid, 0, 0.9, 1.1, {-1.0, 1.0});
         }},
        {"moment cells, tree queries, Fourier moments and the shared basis",
         [&] {
             namespace am = dsp_core::affine_moments;
             // Both settings of the flag are run, once over the full unit ranges and once with the
             // last range cut to 0.2 .. 0.6.
             for (const bool use_vector : {false, true}) {
                 (void)am::cell(rows, cells_table[0], use_vector, {0, 0}, {1, 1}, {0, 0}, {1, 1});
                 (void)am::cell(rows, cells_table[0], use_vector, {0, 0}, {1, 1}, {0.2, 0.2},
                                {0.6, 0.6});
             }
             (void)am::weighted_cell_moments(cells_table[0], 36, 168, {0, 0}, {1, 1}, {0.2, 0.2},
                                             {0.6, 0.6});
             (void)dsp_core::moment_tree::locate_node(tree, 0, 16);
             (void)dsp_core::moment_tree::query(tree, 0, true, {0.2, 0.2}, {0.7, 0.7});
             (void)dsp_core::periodic::phase_cell_moments(1.0, 1.0, 1e-12);
             (void)dsp_core::taylor::shared_basis_entry(3, 0.25, 0.5);
         }},
        {"cell Taylor bounds and remainder, Cauchy bounds, Taylor batches",
         [&] {
             (void)cell_taylor::bounds(cells_table[0], 0.25, 0.5);
             (void)cell_taylor::remainder_bound(outer, inner, factors, nullptr, 0.5);
             (void)cell_taylor::remainder_bound(outer, inner, factors, &powers, 0.5);
             (void)dsp_core::cauchy::bounds(phase, phase_factors, 5, {}, 1.0, 0.5);
             (void)dsp_core::cauchy::bounds(phase, phase_factors, 5, cached_plan, 1.0, 0.5);
             (void)dsp_core::taylor::batch_evaluate<1>({std::cref(lane)}, 0.2, 0.21);
             (void)dsp_core::taylor::batch_evaluate<4>(
                 {std::cref(lane), std::cref(lane), std::cref(lane), std::cref(lane)}, 0.2, 0.21);
         }},
        {"reserve",
         [&] {
             // Claims 600 of the 1000 available and 2 of the 10. The next row asks for 600 again,
             // and since 1200 exceeds 1000 it has to be refused, again without allocating.
             held.emplace(*budget.reserve(600, 2));
         }},
        {"refused reserve",
         [&] {
             (void)budget.reserve(600, 2);
         }},
        {"split",
         [&] {
             // Dereferences held, which the reserve row has filled by now.
             other.emplace(*held->split(100, 1));
         }},
        {"transfer",
         [&] {
             (void)dsp_core::Reservation::transfer(*held, *other, 50, 0);
         }},
        {"release",
         [&] {
             // The two reservations are given back by different routes, one by an explicit release
             // and the other by its destructor through reset, so both are counted.
             held->release();
             other.reset();
         }},
    };
    // A vector of four ints must count as exactly one allocation. Without this check, a counter
    // that is not hooked in would report 0 for every case and the test would pass without proving
    // anything. ASSERT stops the test in that event.
    ASSERT_EQ(allocations_in([] {
                  const std::vector<int> probe(4);
                  // The stored address dangles once the lambda returns, which does no harm because
                  // the pointer is only written and not followed.
                  observed = probe.data();
              }),
              1u)
        << "the counter counts";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken while the call runs and compared afterwards, so allocations made by
        // the trace or by a failure message are not included.
        EXPECT_EQ(allocations_in(c.call), 0u);
    }
    // Returns to zero only if every share was given back, whichever of the two reservations held
    // it after the split and the transfer.
    EXPECT_EQ(budget.used(), (dsp_core::StorageSize{0, 0}));
}

} // namespace realtime_allocation_test
} // namespace
