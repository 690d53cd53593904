// The reader-polynomial completion of a stable panel: the cell test, the
// Euclidean wrap, the lanes of a sine template's cells against 113-bit
// moments, the allowance and the work counters.
#include "synth/phase_reconstruction/integration/mixture/reader_polynomial/completion.hpp"

#include "completion_testing.hpp"
#include "phase_reconstruction_testing.hpp"
#include "validated_reference.hpp"
#include "wavetable_mixture_testing.hpp"

#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {
namespace phase_reconstruction_reader_polynomial_test {

using completion_testing::SteadyControls;
using completion_testing::SteadySample;
using phase_reconstruction_testing::same_bits;
using validated_reference::contains;
using validated_reference::Wide;
namespace pr = synth_core::phase_reconstruction;
namespace reader_polynomial = synth_core::phase_reconstruction::reader_polynomial;
namespace interval = dsp_core::interval;
namespace wt = synth_core::wavetable;
using dsp_core::Enclosure;

constexpr Enclosure zero{0.0, 0.0};
// The ceiling of the 32-bit work counters; one more count would wrap to 0.
constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();

// The sine template's richest level as the completion reads it: frame f's
// cell table (component ignored), and the template's l. Counts its reads.
struct SineGeometry final : pr::ReaderPolynomialGeometry {
    // Declared first because the default initialisers of tables and error below read it, and
    // members are initialised in declaration order.
    std::shared_ptr<const wt::WavetableTemplate> t =
        wavetable_mixture_testing::built({wavetable_mixture_testing::render(64, {{1, 1.0, 0.0}})});
    // A separate, changeable copy of the table description, so that a test can alter the count
    // without touching the template.
    std::vector<pr::CellTable> tables{table()};
    double error = t->reader_polynomial_bound();
    // Mutable because the completion reads through a const interface. The count shows how far a
    // call got before it stopped.
    mutable int reads = 0;

    [[nodiscard]] pr::CellTable table() const {
        const auto& cells = t->levels()[0].frames[0].table->cells;
        return {cells, cells.size()};
    }
    [[nodiscard]] std::optional<pr::CellTable> cell_table(std::uint64_t frame,
                                                          std::uint64_t) const noexcept override {
        ++reads;
        // Only frame 0 exists here, so an entry naming frame 1 finds no table. The read is counted
        // before this test, so a failed lookup counts too.
        if (frame >= tables.size()) {
            return std::nullopt;
        }
        return tables[frame];
    }
    // Returned from a field rather than from the template, so a test can replace the bound with
    // NaN.
    [[nodiscard]] double cell_error() const noexcept override { return error; }

    // The waveform as the sum of its harmonics, evaluated in 113 bits. The cell polynomials below
    // approximate it, and the completion's enclosure has to hold the moments of both.
    [[nodiscard]] Wide series(Wide theta) const {
        return wavetable_mixture_testing::series_value(t->levels()[0].frames[0].component.harmonics,
                                                       theta);
    }
    [[nodiscard]] Wide cells(Wide theta) const {
        return wavetable_mixture_testing::cell_value(t->levels()[0].frames[0].table->cells, theta);
    }
};

// Weights A = 0.75 (position, slope 0) and B = 0.001 f + 0.2 (frequency).
constexpr pr::PolynomialEntry sine_entry{
    0, 0, {{0.0, 0.0}, {0.75, 0.75}, 0}, {{0.001, 0.001}, {0.2, 0.2}, 1}};

// One stable panel of a steady sample with everything the candidate
// builder hands the completion.
struct ReaderPanel {
    SineGeometry geometry;
    SteadySample sample;
    pr::PanelExpansion expansion;
    std::vector<pr::PolynomialEntry> entries{sine_entry};
    pr::LaneValues tolerances;
    double allowance = 0.0;
    Enclosure amplitude;
    pr::PhaseMixtureWork work;

    // The tolerances are taken from the expansion's integrals, so the expansion must be
    // initialised before them, as the order of the members ensures. The scales and the amplitude
    // enclosure are dereferenced without a check, so the controls given must yield both.
    ReaderPanel(std::uint64_t i, double begin, double end, const SteadyControls& c = {})
        : sample(c), expansion(sample.expand(i, begin, end)),
          tolerances(expansion.integrals.tolerance_shares(
              pr::mixture::enclose_positive_scales(3.75e-7, 0.25, 64)->stable)),
          amplitude(*pr::controls::amplitude_enclosure(sample.channels, i, begin, end)) {}

    // Hands over the panel's fields as they stand, so a test changes one of them first and then
    // calls this. The work counters are updated in place and add up over repeated calls.
    pr::ReaderPolynomialOutcome complete(dsp_core::PowerCache* whole = nullptr) {
        return reader_polynomial::complete_panel(geometry, expansion, entries, expansion.integrals,
                                                 tolerances, allowance, amplitude, work, whole);
    }

    // ∫ B_j A (0.75) (0.001 f + 0.2) w(φ) over the panel, w the series or
    // the cells.
    std::array<Wide, 8> reference(bool series) const {
        const SteadyControls& c = sample.controls;
        // Amplitude and frequency are steady over the panel, so the weights leave the integral as
        // one factor: amplitude 0.8 and frequency 440 give 0.8 · 0.75 · 0.64 = 0.384. The
        // constants are doubles widened afterwards, so they equal the values in sine_entry bit for
        // bit.
        const Wide factor =
            Wide(c.amplitude) * Wide(0.75) * (Wide(0.001) * c.frequency + Wide(0.2));
        // Only the waveform varies under the integral; its phase comes from the sample itself, not
        // from the expansion being tested.
        return completion_testing::lane_moments(expansion.begin, expansion.end, [&](Wide tau) {
            const Wide phase = sample.phase_at(expansion.interval, tau);
            return factor * (series ? geometry.series(phase) : geometry.cells(phase));
        });
    }
};

TEST(ReaderPolynomial, SineCellsEncloseTheSeriesMomentsWithinTheTolerances) {
    struct Case {
        const char* what;
        std::uint64_t interval;
        double begin;
        double end;
        SteadyControls controls;
    };
    // The cases vary the panel's extent, the curvature of the phase and its sign. The last field
    // of the controls, set only for the curved phase, is the wobble that makes the remainder
    // evaluate radii.
    const std::vector<Case> cases{
        {"a proper panel", 10, 0.25, 0.75, {}},
        {"the whole interval", 3, 0.0, 1.0, {}},
        {"a curved phase", 21, 0.125, 0.5, {0.61, 0.02, 0.8, 440.0, 0.3, 0.002}},
        {"a phase below zero", 6, 0.0, 0.5, {-0.73, 0.01, 0.5, 300.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderPanel panel(c.interval, c.begin, c.end, c.controls);
        const pr::ReaderPolynomialOutcome outcome = panel.complete();
        const pr::LaneEnclosures* lanes = outcome.admitted();
        ASSERT_NE(lanes, nullptr);
        // The lanes come from the cells and are widened by the cell error, so they must contain
        // both references. Holding the cells but not the series would point to the widening,
        // missing both to the polynomial work.
        const std::array<Wide, 8> series = panel.reference(true);
        const std::array<Wide, 8> cells = panel.reference(false);
        for (std::size_t j = 0; j < pr::lane_count; ++j) {
            EXPECT_TRUE(contains(lanes->lanes[j], series[j])) << j;
            EXPECT_TRUE(contains(lanes->lanes[j], cells[j])) << j;
        }
        // Admission promises more than containment: each lane must also fit its share of the
        // tolerance.
        EXPECT_TRUE(lanes->within_tolerances(panel.tolerances));
        EXPECT_EQ(panel.work.reader_polynomial_attempts, 1u);
        EXPECT_EQ(panel.work.reader_polynomial_component_evaluations, 1u);
        EXPECT_EQ(panel.work.reader_polynomial_admitted_panels, 1u);
        // Degree 7 of the cells times degree 4 of the phase passes 23 terms.
        EXPECT_EQ(panel.work.reader_polynomial_radius_evaluations > 0, c.controls.wobble != 0.0);
    }
}

// The wrapped index chooses the coefficients, while the local coordinate is measured from the
// unwrapped cell. Mixing the two would shift the coordinate by a whole table length.
TEST(ReaderPolynomial, APhaseBelowZeroWrapsTheCellButKeepsItsLocalCoordinate) {
    ReaderPanel panel(6, 0.0, 0.5, SteadyControls{-0.73, 0.01, 0.5, 300.0, 0.0});
    const pr::CellTable table = panel.geometry.table();
    ASSERT_EQ(table.count, 16u);
    // φ(h) is about -0.7317 turns: 16 φ about -11.7, in cell -12.
    const Wide at_h = panel.sample.phase_at(6, Wide(panel.expansion.midpoint));
    ASSERT_EQ(static_cast<int>(floorq(16 * at_h)), -12);
    // -12 + 16 = 4, so the panel uses the coefficients of cell 4.
    EXPECT_EQ(reader_polynomial::wrap_cell(-12, 16), 4u);
    // Both weights have rate 0 and value 1, so they multiply the cell polynomial by one and leave
    // the local coordinate as the thing under test.
    const std::array<pr::FactorRow, 2> rows{pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 1},
                                            pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 2}};
    // The coefficients come from wrapped cell 4, but the cell number passed is the unwrapped -12.
    const auto cell =
        reader_polynomial::cell_series(panel.expansion, table.cells[4], 16, -12, rows);
    ASSERT_TRUE(cell);
    // 16 φ is about -11.71, so the coordinate within cell -12 is about 0.29, which the two bounds
    // below bracket.
    EXPECT_TRUE(contains(cell->local, 16 * at_h + 12));
    EXPECT_GT(cell->local.lower, 0.25);
    EXPECT_LT(cell->local.upper, 0.3);
    EXPECT_TRUE(panel.complete().admitted());
}

TEST(ReaderPolynomial, TheEuclideanWrapStaysInsideTheTable) {
    struct Case {
        std::int64_t x;
        std::uint64_t n;
        std::uint64_t wrapped;
    };
    // C++'s remainder takes the sign of the dividend: -9 % 8 is -1, and the wrap must give 7. The
    // smallest 64-bit integer is included because it can't be negated without overflow; it is a
    // multiple of 8, so it wraps to 0.
    for (const Case& c :
         {Case{5, 8, 5}, Case{-3, 8, 5}, Case{-8, 8, 0}, Case{-9, 8, 7}, Case{17, 16, 1},
          Case{-1, 1, 0}, Case{std::numeric_limits<std::int64_t>::min(), 8, 0},
          Case{std::numeric_limits<std::int64_t>::min() + 1, 16, 1}}) {
        EXPECT_EQ(reader_polynomial::wrap_cell(c.x, c.n), c.wrapped) << c.x << " mod " << c.n;
    }
}

// A constant phase [lo, hi] whose range over the panel, times 16, has its
// lower bound (or upper bound) exactly on a cell edge, and one step inside.
struct EdgePhase {
    double lower = 0.0;
    double upper = 0.0;
};

// The panel's phase range times 16 for the constant phase [lo, hi].
Enclosure scaled_range(const EdgePhase& p) {
    SteadySample sample(SteadyControls{0.0, 0.0, 0.8, 440.0, 0.3});
    // Phase and slope are zero in the controls, so this replaces the constant term alone and the
    // phase is the same interval over the whole panel.
    sample.coefficients[0][0] = {p.lower, p.upper};
    const auto values = pr::mixture::component_values(sample.channels, 10, 0.25, 0.75, 0.25);
    // The factor 16 is the number of cells in the table, so whole numbers in the result are cell
    // edges.
    return interval::mul((*values)[0], {16.0, 16.0});
}

// Uses the same controls, interval and panel ends as scaled_range, so the range measured there is
// the one the completion decides on. If one changes, the other must follow.
pr::ReaderPolynomialOutcome complete_with(const EdgePhase& p) {
    SineGeometry geometry;
    SteadySample sample(SteadyControls{0.0, 0.0, 0.8, 440.0, 0.3});
    sample.coefficients[0][0] = {p.lower, p.upper};
    const pr::PanelExpansion expansion = sample.expand(10, 0.25, 0.75);
    // Loose on purpose: for a phase only about 1e-9 wide, the edge and not the tolerance should
    // decide the outcome.
    const pr::LaneValues tolerances = expansion.integrals.tolerance_shares(1e-3);
    pr::PhaseMixtureWork work;
    const std::array<pr::PolynomialEntry, 1> entries{sine_entry};
    return reader_polynomial::complete_panel(geometry, expansion, entries, expansion.integrals,
                                             tolerances, 0.0, {0.8, 0.8}, work, nullptr);
}

// The scaled range must lie strictly inside one cell. Cell 4 runs from phase 4/16 = 0.25 to 5/16 =
// 0.3125, and each edge is tried by landing on it exactly and then moving one representable number
// inwards.
TEST(ReaderPolynomial, ARangeTouchingACellEdgeIsDeclined) {
    // Lower edge: the smallest phase whose scaled range starts at 4 exactly.
    EdgePhase low{0.25, 0.25 + 1e-9};
    // The product's lower bound may be rounded below the true value, so 0.25 itself need not give
    // 4. Stepping one double at a time finds the first phase whose bound reaches the edge.
    while (scaled_range(low).lower < 4.0) {
        low.lower = interval::next_up(low.lower);
    }
    ASSERT_EQ(scaled_range(low).lower, 4.0);
    EXPECT_TRUE(complete_with(low).declined());
    // One step up puts the bound just above 4. The same panel is then admitted, so the decline
    // before it came from the edge alone.
    low.lower = interval::next_up(low.lower);
    ASSERT_GT(scaled_range(low).lower, 4.0);
    EXPECT_TRUE(complete_with(low).admitted());

    // Upper edge: the largest phase whose scaled range ends at 5 exactly.
    EdgePhase high{0.3125 - 1e-9, 0.3125};
    // The mirror of the search above: the upper bound may be rounded up past 5, so the phase is
    // stepped down until the bound is 5 exactly.
    while (scaled_range(high).upper > 5.0) {
        high.upper = interval::next_down(high.upper);
    }
    ASSERT_EQ(scaled_range(high).upper, 5.0);
    EXPECT_TRUE(complete_with(high).declined());
    high.upper = interval::next_down(high.upper);
    ASSERT_LT(scaled_range(high).upper, 5.0);
    EXPECT_TRUE(complete_with(high).admitted());

    // Across an edge.
    EXPECT_TRUE(complete_with({0.26, 0.32}).declined());
}

// Each case spoils one input of a panel that is otherwise complete. The answer must be a decline,
// an ordinary outcome for the caller to handle, and not a failure.
TEST(ReaderPolynomial, DeclinesWhatItCannotBound) {
    struct Case {
        const char* what;
        std::function<void(ReaderPanel&)> change;
    };
    const std::vector<Case> cases{
        {"six cells",
         [](ReaderPanel& p) {
             // Only the count changes; the sixteen cells behind it stay. cell_series refuses the
             // same count when called directly.
             p.geometry.tables[0].count = 6;
         }},
        {"no table",
         [](ReaderPanel& p) {
             // The geometry holds one table, for frame 0, so this lookup returns nothing.
             p.entries[0].frame = 1;
         }},
        {"an amplitude without a bound",
         [](ReaderPanel& p) {
             p.amplitude.upper = std::numeric_limits<double>::infinity();
         }},
        {"a negative allowance",
         [](ReaderPanel& p) {
             // Even the slightest negative allowance is refused, since widening by it would shrink
             // the enclosure.
             p.allowance = -1e-300;
         }},
        {"a NaN cell error",
         [](ReaderPanel& p) {
             // Every ordered comparison with NaN is false, so a plain test for a negative error
             // would let this through.
             p.geometry.error = std::nan("");
         }},
        {"a weight without a bound",
         [](ReaderPanel& p) {
             p.entries[0].b.value.lower = -std::numeric_limits<double>::infinity();
         }},
        {"tolerances of zero",
         [](ReaderPanel& p) {
             // The lanes come from rounded interval arithmetic and have some width, so they can't
             // fit a tolerance of zero.
             p.tolerances.fill(0.0);
         }},
        {"an allowance past the tolerance",
         [](ReaderPanel& p) {
             p.allowance = 1.0;
         }},
        {"an expansion without views",
         [](ReaderPanel& p) {
             p.expansion.views.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderPanel panel(10, 0.25, 0.75);
        c.change(panel);
        EXPECT_TRUE(panel.complete().declined());
        // The attempt is counted although the panel is declined; only the admitted count stays at
        // zero.
        EXPECT_EQ(panel.work.reader_polynomial_attempts, 1u);
        EXPECT_EQ(panel.work.reader_polynomial_admitted_panels, 0u);
    }
    // A silent panel: no entries, only the allowance.
    ReaderPanel empty(10, 0.25, 0.75);
    empty.entries.clear();
    empty.allowance = 1e-12;
    const pr::ReaderPolynomialOutcome outcome = empty.complete();
    ASSERT_TRUE(outcome.admitted());
    EXPECT_EQ(empty.geometry.reads, 0);
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        // With no entries the sum is zero, and the allowance widens it to both sides. That makes
        // both inequalities strict.
        EXPECT_LT(outcome.admitted()->lanes[j].lower, 0.0);
        EXPECT_GT(outcome.admitted()->lanes[j].upper, 0.0);
    }
}

TEST(ReaderPolynomial, NoAllowanceAndNoAmplitudeWidenOnlyByTheLastSum) {
    ReaderPanel panel(10, 0.25, 0.75);
    // The cell error is scaled by the amplitude, so a zero amplitude removes that widening. The
    // allowance is already zero, which leaves the component's own lanes to compare against.
    panel.amplitude = zero;
    const pr::ReaderPolynomialOutcome outcome = panel.complete();
    ASSERT_TRUE(outcome.admitted());

    // The component's own lanes, summed into [0, 0] and widened by [-0, 0].
    pr::ReaderPowerStorage storage;
    // From here the test repeats by hand what the completion does for one component: powers, cell
    // series, then the bound. The powers and the cell must come from the same expansion that
    // bound_component receives.
    const pr::PowerTableOutcome powers =
        reader_polynomial::prepare_powers(panel.expansion, storage);
    ASSERT_TRUE(powers);
    const std::array<pr::FactorRow, 2> rows{
        pr::FactorRow{sine_entry.a.rate, sine_entry.a.value, 1},
        pr::FactorRow{sine_entry.b.rate, sine_entry.b.value, 2}};
    const pr::CellTable table = panel.geometry.table();
    // This panel's phase lies in cell 4 of 16 with no wrap, so the index and the unwrapped cell
    // number are both 4. Another choice of cell would not reproduce the bits.
    const auto cell = reader_polynomial::cell_series(panel.expansion, table.cells[4], 16, 4, rows);
    ASSERT_TRUE(cell);
    const pr::ComponentLanes lanes =
        pr::amplitude::bound_component(panel.expansion, *cell, *powers, nullptr);
    ASSERT_TRUE(lanes.ok);
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        // Interval addition may move the bounds outwards, so both sums are repeated in the same
        // order. Comparing with the bare component lanes could miss by a last bit.
        const Enclosure sum = interval::add(zero, lanes.lanes.lanes[j]);
        EXPECT_TRUE(same_bits(outcome.admitted()->lanes[j], interval::add(sum, {-0.0, 0.0}))) << j;
    }

    // An amplitude adds |G| l of every lane's integral.
    ReaderPanel loud(10, 0.25, 0.75);
    const pr::ReaderPolynomialOutcome widened = loud.complete();
    ASSERT_TRUE(widened.admitted());
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        // The two panels differ only in amplitude, so the growth of the upper bound is what the
        // cell error adds.
        const double grown =
            widened.admitted()->lanes[j].upper - outcome.admitted()->lanes[j].upper;
        // The check is one-sided and lenient: it takes the lower end of the lane's integral and a
        // factor of 0.79, so rounding can't make it fail while a missing widening would.
        EXPECT_GE(grown, 0.79 * loud.geometry.error * loud.expansion.integrals.lanes[j].lower) << j;
    }
}

// A counter that can't be raised ends the completion with WorkBudgetExceeded, a failure and not a
// decline. The expected reads show the order of the work: the attempt is counted before the table
// is read, the other three counters after it.
TEST(ReaderPolynomial, ACounterAtItsMaximumFailsWithTheBudget) {
    struct Case {
        const char* what;
        std::uint32_t pr::PhaseMixtureWork::*counter;
        std::uint32_t start;
        int reads; // cell tables read before the failure
    };
    const std::vector<Case> cases{
        {"attempts", &pr::PhaseMixtureWork::reader_polynomial_attempts, most, 0},
        {"component evaluations", &pr::PhaseMixtureWork::reader_polynomial_component_evaluations,
         most, 1},
        {"radius evaluations", &pr::PhaseMixtureWork::reader_polynomial_radius_evaluations, most,
         1},
        {"admitted panels", &pr::PhaseMixtureWork::reader_polynomial_admitted_panels, most, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A curved phase, so the remainder evaluates radii.
        ReaderPanel panel(21, 0.125, 0.5, SteadyControls{0.61, 0.02, 0.8, 440.0, 0.3, 0.002});
        panel.work.*c.counter = c.start;
        // Taken after the counter is set and before the call, so it records the state that must
        // survive a failure at the very first count.
        pr::PhaseMixtureWork expected = panel.work;
        const pr::ReaderPolynomialOutcome outcome = panel.complete();
        ASSERT_NE(outcome.failed(), nullptr);
        EXPECT_EQ(*outcome.failed(), pr::PhaseMixtureFailure::WorkBudgetExceeded);
        // The counter must stay at its maximum, since wrapping to 0 would make an exhausted budget
        // look unused.
        EXPECT_EQ(panel.work.*c.counter, most);
        EXPECT_EQ(panel.geometry.reads, c.reads);
        if (c.reads == 0) {
            EXPECT_EQ(panel.work, expected); // nothing else was counted either
        }
    }
}

TEST(ReaderPolynomialDeathTest, MoreThanFourEntriesIsAProgramFault) {
    ReaderPanel panel(10, 0.25, 0.75);
    // Five entries is one more than the limit of four. That breaks the caller's side of the
    // contract, so the program stops where bad numbers would only be declined.
    panel.entries.assign(5, sine_entry);
    EXPECT_DEATH((void)panel.complete(), "a classification holds at most four entries");
}

TEST(ReaderPolynomial, PowersAndCellSeriesRefuseWhatIsNotFinite) {
    ReaderPanel panel(10, 0.25, 0.75);
    const pr::CellTable table = panel.geometry.table();
    const std::array<pr::FactorRow, 2> rows{pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 1},
                                            pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 2}};
    // The unchanged inputs are accepted first, so the refusals that follow can be put down to the
    // one thing each of them changes.
    EXPECT_TRUE(reader_polynomial::cell_series(panel.expansion, table.cells[4], 16, 4, rows));
    EXPECT_FALSE(reader_polynomial::cell_series(panel.expansion, table.cells[4], 6, 4, rows));
    pr::PanelExpansion unbounded = panel.expansion;
    // One unbounded upper end in a single term of the phase is enough for both the cell series and
    // the powers to be refused. It is set in a copy, so panel.expansion stays usable below.
    unbounded.channels[0][7] = {0.0, std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(reader_polynomial::cell_series(unbounded, table.cells[4], 16, 4, rows));
    pr::ReaderPowerStorage storage;
    const pr::PowerTableOutcome powers = reader_polynomial::prepare_powers(unbounded, storage);
    ASSERT_FALSE(powers);
    EXPECT_EQ(powers.error(), pr::PhaseMixtureFailure::NonfiniteEnclosure);

    // bound_component names the expansion its inputs belong to.
    const auto cell = reader_polynomial::cell_series(panel.expansion, table.cells[4], 16, 4, rows);
    // The storage that served the failed call is used again, so a failed preparation must leave it
    // fit for a new one.
    const pr::PowerTableOutcome own = reader_polynomial::prepare_powers(panel.expansion, storage);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(own);
    const pr::ComponentLanes foreign =
        pr::amplitude::bound_component(unbounded, *cell, *own, nullptr);
    EXPECT_FALSE(foreign.ok);
    // No radius was evaluated, so the mismatch is refused before the costly part of the bound
    // starts.
    EXPECT_EQ(foreign.evaluations, 0u);
}

TEST(ReaderPolynomial, ARemainderThatFailsStillReportsItsRadiusEvaluations) {
    ReaderPanel panel(10, 0.25, 0.75);
    pr::ReaderPowerStorage storage;
    // The powers are prepared while the phase is still moderate. The expansion is then changed in
    // place, so it remains the object these powers belong to and the failure has to come from the
    // remainder.
    const pr::PowerTableOutcome own = reader_polynomial::prepare_powers(panel.expansion, storage);
    ASSERT_TRUE(own);
    // A phase term so large that every majorant of the remainder overflows.
    panel.expansion.channels[0][4] = {1e290, 1e290};
    const std::array<pr::FactorRow, 2> rows{pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 1},
                                            pr::FactorRow{{0.0, 0.0}, {1.0, 1.0}, 2}};
    const pr::CellTable table = panel.geometry.table();
    const auto cell = reader_polynomial::cell_series(panel.expansion, table.cells[4], 16, 4, rows);
    // The series is still built, because 16 · 1e290 is finite. Its square, about 1e582, is far
    // beyond the largest double, near 1.8e308, and so are the powers the remainder needs.
    ASSERT_TRUE(cell);
    const pr::ComponentLanes lanes =
        pr::amplitude::bound_component(panel.expansion, *cell, *own, nullptr);
    EXPECT_FALSE(lanes.ok);
    // Evaluations made before the failure are still reported, so the caller can charge them to the
    // work counters.
    EXPECT_GT(lanes.evaluations, 0u);
}

TEST(ReaderPolynomial, ThePackedKernelsGiveThePortableBits) {
    std::array<pr::LaneEnclosures, 2> got;
    for (std::size_t v = 0; v < 2; ++v) {
        ReaderPanel panel(21, 0.125, 0.5, SteadyControls{0.61, 0.02, 0.8, 440.0, 0.3, 0.002});
        // The state is forced on two otherwise equal panels, so the choice of kernels is the only
        // difference. The curved phase makes the remainder's radius evaluations part of the
        // comparison.
        panel.expansion.state =
            v == 0 ? pr::PanelExpansionState::Portable : pr::PanelExpansionState::Vector;
        const pr::ReaderPolynomialOutcome outcome = panel.complete();
        ASSERT_TRUE(outcome.admitted());
        got[v] = *outcome.admitted();
    }
    for (std::size_t j = 0; j < pr::lane_count; ++j) {
        EXPECT_TRUE(same_bits(got[0].lanes[j], got[1].lanes[j])) << j;
    }
}

TEST(ReaderPolynomial, CompletingAPanelAllocatesNothing) {
    // The panel is built before counting starts, because its template and entries use the heap.
    // The curved phase over the whole interval and the shared power cache bring the remainder and
    // the cache into the measured call.
    ReaderPanel panel(21, 0.0, 1.0, SteadyControls{0.61, 0.02, 0.8, 440.0, 0.3, 0.002});
    dsp_core::PowerCache whole;
    bool admitted = false;
    const std::uint64_t allocations = base_core::testing::allocations_in(
        [&] { admitted = panel.complete(&whole).admitted() != nullptr; });
    // A panel declined early could allocate nothing without proving much, so the call must have
    // run through to admission.
    EXPECT_TRUE(admitted);
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_reader_polynomial_test
} // namespace
