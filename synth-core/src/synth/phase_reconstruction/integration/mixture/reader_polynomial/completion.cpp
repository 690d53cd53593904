// The reader-polynomial completion of a stable panel.
#include "synth/phase_reconstruction/integration/mixture/reader_polynomial/completion.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"
#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/integration/mixture/components.hpp"

#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace synth_core::phase_reconstruction::reader_polynomial {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using interval::mul_exact_zero;

using phase_reconstruction::enclosure_constants::zero;

namespace reader_polynomial_detail {

constexpr std::uint32_t counter_max = std::numeric_limits<std::uint32_t>::max();

const ReaderPolynomialOutcome declined{ReaderPolynomialOutcome::Declined{}};
const ReaderPolynomialOutcome budget_exceeded{PhaseMixtureFailure::WorkBudgetExceeded};

// Raises a counter by one; false, the counter at its maximum, when it is
// there already.
bool raise(std::uint32_t& counter) noexcept {
    if (counter == counter_max) {
        return false;
    }
    ++counter;
    return true;
}

// Adds `by`; false, the counter left at its maximum, when the sum passes it.
bool raise_by(std::uint32_t& counter, std::uint32_t by) noexcept {
    // Comparing with the room left avoids the wraparound that adding first would cause. With room
    // for 2, raising by 5 sets the counter to its maximum and returns false.
    if (by > counter_max - counter) {
        counter = counter_max;
        return false;
    }
    counter += by;
    return true;
}

bool non_negative_finite(double x) noexcept {
    return std::isfinite(x) && x >= 0.0;
}

// The row of a weight: its selector moved past the amplitude block, so 0
// follows the position and 1 the frequency expansion.
FactorRow row_of(const PolynomialWeight& weight) noexcept {
    return {weight.rate, weight.value, static_cast<std::uint8_t>(weight.selector + 1)};
}

// The cell the phase range [lo, hi] (turns) lies strictly inside, for a
// table of n cells; none when it touches or crosses an edge.
std::optional<std::int64_t> inner_cell(Enclosure phase, std::uint64_t n) noexcept {
    // The phase range is measured in cells: [0.26, 0.27] turns in a table of 8 is about [2.08,
    // 2.16], which lies inside cell 2. The index is not reduced modulo n, so phases beyond one
    // turn or below zero give indices outside the table.
    const Enclosure scaled = interval::mul(phase, interval::point(static_cast<double>(n)));
    if (!interval::has_finite_bounds(scaled)) {
        return std::nullopt;
    }
    const double x = std::floor(scaled.lower);
    // The limit on |x| keeps x + 1.0 exact and the conversion to an integer in range. Differing
    // floors mean that the range crosses an edge.
    if (std::fabs(x) > most_cell_index || std::floor(scaled.upper) != x) {
        return std::nullopt;
    }
    // A range that starts exactly on an edge has equal floors and still must be refused, which is
    // what the strict comparison does.
    if (!(x < scaled.lower) || !(scaled.upper < x + 1.0)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(x);
}

} // namespace reader_polynomial_detail

using namespace reader_polynomial_detail;

} // namespace

std::uint64_t wrap_cell(std::int64_t x, std::uint64_t n) noexcept {
    LUTMORA_INVARIANT(n >= 1, "a cell table has at least one cell");
    // Negating in unsigned arithmetic is defined even for the smallest int64, where negating x
    // itself would overflow. For n = 8, x = -3 gives 8 - 3 = 5, while x = -8 leaves rest 0 and
    // must yield 0, not 8.
    const std::uint64_t magnitude =
        x < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    const std::uint64_t rest = magnitude % n;
    return x >= 0 || rest == 0 ? rest : n - rest;
}

bool exact_cell_count(std::uint64_t n) noexcept {
    // Zero has no bit set and is refused here too. A power of two matters because scaling the
    // phase by it loses no precision short of overflow or underflow.
    if (!std::has_single_bit(n)) {
        return false;
    }
    const double wide = static_cast<double>(n);
    // The range test comes first because converting a double of 2^64 or more to uint64 is
    // undefined.
    return wide < 0x1p64 && static_cast<std::uint64_t>(wide) == n;
}

std::optional<CellSeries> cell_series(const PanelExpansion& expansion,
                                      const dsp_core::FrameCell& cell, std::uint64_t n,
                                      std::int64_t x, std::span<const FactorRow, 2> rows) noexcept {
    if (!exact_cell_count(n)) {
        return std::nullopt;
    }
    const Enclosure scale = interval::point(static_cast<double>(n));
    const ChannelCoefficients& phase = expansion.channels[0];
    const Enclosure start = mul_exact_zero(phase[0], scale);
    // The unwrapped index is needed here: subtracting the wrapped one would leave the coordinate
    // off by a multiple of n for phases outside the first turn.
    const Enclosure local = interval::sub(start, interval::point(static_cast<double>(x)));
    CellSeries out;
    // The result keeps the addresses of the expansion and the cell, so both must outlive it.
    out.expansion = &expansion;
    out.cell = &cell;
    out.cell_count = static_cast<double>(n);
    out.local_scale = out.cell_count;
    // The constant term is carried by `local`, so the series describes just the deviation from the
    // expansion point. A nonzero term here would count the start twice.
    out.series[0] = zero;
    for (std::size_t k = 1; k < channel_terms; ++k) {
        out.series[k] = mul_exact_zero(phase[k], scale);
    }
    // Finiteness is tested before the clamp below, which would otherwise turn an infinite bound
    // into an ordinary 0 or 1.
    if (!interval::has_finite_bounds(local) || FiniteBounds::next(out.series) != nullptr) {
        return std::nullopt;
    }
    const std::optional<FactorSeries> t = amplitude::factor_series(
        expansion.channels[1], expansion.channels[3], expansion.channels[2], rows);
    if (!t) {
        return std::nullopt;
    }
    const std::optional<ComposedSeries> p = amplitude::series_product(*t);
    if (!p) {
        return std::nullopt;
    }
    // The clamp relies on the caller having picked x so that the phase lies inside that cell; it
    // then trims nothing but rounding overhang. For a wrongly chosen x it would hide the error.
    out.local = {std::clamp(local.lower, 0.0, 1.0), std::clamp(local.upper, 0.0, 1.0)};
    out.factors = *t;
    out.product = *p;
    return out;
}

PowerTableOutcome prepare_powers(const PanelExpansion& expansion,
                                 ReaderPowerStorage& storage) noexcept {
    storage.dedicated = false;
    completion::phase_powers(expansion, storage.powers);
    const auto basis = completion::panel_basis(expansion, storage.basis, storage.dedicated);
    if (!basis) {
        return std::unexpected(basis.error());
    }
    for (const TaylorSeries& power : storage.powers) {
        if (FiniteBounds::next(power) != nullptr) {
            return std::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
        }
    }
    for (const TaylorSeries& row : (*basis)->rows) {
        if (FiniteBounds::next(row) != nullptr) {
            return std::unexpected(PhaseMixtureFailure::NonfiniteEnclosure);
        }
    }
    // The table refers to the expansion and to a basis that may sit in `storage`, so both have to
    // stay in place while it is used.
    return PowerTable{&expansion, storage.powers, *basis};
}

ReaderPolynomialOutcome
complete_panel(const ReaderPolynomialGeometry& geometry, const PanelExpansion& expansion,
               std::span<const PolynomialEntry> classification, const LaneEnclosures& integrals,
               const LaneValues& tolerances, double allowance, Enclosure amplitude,
               PhaseMixtureWork& work, dsp_core::PowerCache* whole_interval) noexcept {
    // Counting comes before the checks, so declined panels also use up the attempt budget.
    if (!raise(work.reader_polynomial_attempts)) {
        return budget_exceeded;
    }

    // The phase over the whole panel.
    if (!expansion.views) {
        return declined;
    }
    // The expansion is const, so component_values works on a local copy of the views.
    MixtureChannels views = *expansion.views;
    const std::optional<std::array<Enclosure, 2>> values = mixture::component_values(
        views, expansion.interval, expansion.begin, expansion.end, expansion.half_width);
    if (!values) {
        return declined;
    }
    const Enclosure phase = (*values)[0];

    LUTMORA_INVARIANT(classification.size() <= polynomial_entries,
                      "a classification holds at most four entries");
    if (!interval::has_finite_bounds(amplitude) || !non_negative_finite(allowance)) {
        return declined;
    }

    // The cell of every entry, before any series work.
    std::array<SelectedCell, polynomial_entries> selected{};
    // With no entries the phase is not needed and may be unbounded; the panel then carries just
    // the allowance.
    if (!classification.empty() && !interval::has_finite_bounds(phase)) {
        return declined;
    }
    // The cells of the whole classification are settled first, so one component touching an edge
    // declines the panel before powers or series are computed.
    for (std::size_t k = 0; k < classification.size(); ++k) {
        const PolynomialEntry& entry = classification[k];
        const std::optional<CellTable> table = geometry.cell_table(entry.frame, entry.component);
        if (!table || !exact_cell_count(table->count)) {
            return declined;
        }
        const std::optional<std::int64_t> x = inner_cell(phase, table->count);
        if (!x) {
            return declined;
        }
        selected[k] = {*x, *table, entry};
    }

    // The model allowance with the cells' own error.
    const double l = geometry.cell_error();
    if (!non_negative_finite(l)) {
        return declined;
    }
    const Enclosure m = mul_exact_zero(magnitude_enclosure(amplitude), interval::point(l));
    // A zero term is left out of the sum, since an outward addition would raise the result a step
    // for nothing. An allowance of 3e-9 with a cell error of 0 stays exactly 3e-9.
    const double u = allowance == 0.0 ? m.upper
                     : interval::is_exact_zero(m)
                         ? allowance
                         : interval::add(interval::point(allowance), m).upper;
    if (!non_negative_finite(u)) {
        return declined;
    }

    // The storage is declared at function scope because the power table is used through the whole
    // loop below.
    ReaderPowerStorage storage;
    const PowerTableOutcome powers = prepare_powers(expansion, storage);
    if (!powers) {
        return declined;
    }

    LaneEnclosures sums;
    for (std::size_t k = 0; k < classification.size(); ++k) {
        const SelectedCell& chosen = selected[k];
        // The wrapped index picks the stored cell while the unwrapped one fixes the coordinate. A
        // phase of about 1.26 turns over 8 cells gives index 10, stored cell 2 and a local
        // coordinate near 10.08 - 10 = 0.08.
        const std::uint64_t y = wrap_cell(chosen.index, chosen.table.count);
        LUTMORA_INVARIANT(y < chosen.table.cells.size(),
                          "a wrapped cell index names an existing cell");
        const std::array<FactorRow, 2> rows{row_of(chosen.entry.a), row_of(chosen.entry.b)};
        const std::optional<CellSeries> cell =
            cell_series(expansion, chosen.table.cells[y], chosen.table.count, chosen.index, rows);
        if (!cell) {
            return declined;
        }
        if (!raise(work.reader_polynomial_component_evaluations)) {
            return budget_exceeded;
        }
        const ComponentLanes lanes =
            amplitude::bound_component(expansion, *cell, *powers, whole_interval);
        // The work is charged before the result is examined, so a component whose bound failed
        // still counts.
        if (!raise_by(work.reader_polynomial_radius_evaluations, lanes.evaluations)) {
            return budget_exceeded;
        }
        if (!lanes.ok) {
            return declined;
        }
        for (std::size_t j = 0; j < lane_count; ++j) {
            sums.lanes[j] = interval::add(sums.lanes[j], lanes.lanes.lanes[j]);
        }
    }

    // The model error may have either sign, so lanes widen symmetrically by at most u times the
    // lane's integral. With I_j = 0.125 and u = 8e-9 the bounds move out by about 1e-9 on both
    // sides.
    const LaneValues widening = integrals.upper_products_exact_zero(u);
    for (std::size_t j = 0; j < lane_count; ++j) {
        if (!non_negative_finite(widening[j])) {
            return declined;
        }
        sums.lanes[j] = interval::add(sums.lanes[j], {-widening[j], widening[j]});
    }
    // Tolerances are checked after the widening, so the model error counts against them along with
    // the width of the computed moments.
    if (FiniteBounds::next(sums.lanes) != nullptr || !sums.within_tolerances(tolerances)) {
        return declined;
    }
    // This counter rises just for panels that passed the checks above. If it is full, the finished
    // lanes are discarded and the budget failure is returned.
    if (!raise(work.reader_polynomial_admitted_panels)) {
        return budget_exceeded;
    }
    return {sums};
}

} // namespace synth_core::phase_reconstruction::reader_polynomial
