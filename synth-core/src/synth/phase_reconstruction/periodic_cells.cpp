// The enclosure of a periodic cell table over a phase interval.
#include <synth_core/synth/phase_reconstruction/periodic_cells.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace synth_core::phase_reconstruction::reader {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// Up to 2^52 cells, the count and each cell index in range are exact as doubles, so converting
// between integer and double loses nothing.
constexpr std::uint64_t largest_cell_count = std::uint64_t{1} << 52;
constexpr double largest_cell_index = 4503599627370495.0; // 2^52 - 1
// Compared with last - first, so a difference of 3 means the cells first, first + 1, first + 2 and
// first + 3.
constexpr std::int64_t most_cells_apart = 3;              // four cells at most

// Evaluates the degree 7 polynomial by Horner's scheme in interval arithmetic, from coefficient 7
// down to 0. An exactly zero u returns coefficient 0 as a point, with no widening from the
// arithmetic.
Enclosure cell_enclosure(const dsp_core::FrameCell& cell, Enclosure u) noexcept {
    if (interval::is_exact_zero(u)) {
        return interval::point(cell.coefficients[0]);
    }
    Enclosure sum = interval::point(cell.coefficients[7]);
    for (std::size_t i = 7; i-- > 0;) {
        sum = interval::add_exact_zero(interval::mul_exact_zero(sum, u),
                                       interval::point(cell.coefficients[i]));
    }
    return sum;
}

} // namespace

// Scales the phase to cell units, encloses the polynomial over the part of each touched cell, and
// joins the results. With 8 cells and phase [0.24, 0.30], s is about [1.92, 2.4]: cell 1 is read
// over [0.92, 1] and cell 2 over [0, 0.4]. Unusable input gives nullopt, while a spent budget
// gives an error.
std::expected<std::optional<Enclosure>, PhaseMixtureFailure>
periodic_cells_enclosure(std::span<const dsp_core::FrameCell> cells, const PhaseMixtureWork& work,
                         ReaderWork& reader, std::uint32_t limit, Enclosure phase) noexcept {
    const std::uint64_t n = cells.size();
    if (n == 0 || n > largest_cell_count || !std::has_single_bit(n) ||
        !interval::has_finite_bounds(phase)) {
        return std::nullopt;
    }
    const Enclosure s = interval::mul_exact_zero(phase, interval::point(static_cast<double>(n)));
    if (!interval::has_finite_bounds(s)) {
        return std::nullopt;
    }
    const double f = std::floor(s.lower);
    const double g = std::floor(s.upper);
    // Checked before the casts below, which would be undefined for a double outside the integer
    // range.
    if (std::abs(f) > largest_cell_index || std::abs(g) > largest_cell_index) {
        return std::nullopt;
    }
    const auto first = static_cast<std::int64_t>(f);
    const auto last = static_cast<std::int64_t>(g);
    if (last < first || last - first > most_cells_apart) {
        return std::nullopt;
    }

    std::optional<Enclosure> hull;
    for (std::int64_t k = first; k <= last; ++k) {
        // The first term is widened so that the sum runs in 64 bits and cannot wrap before it is
        // compared with the limit. The test comes before the evaluation, so a limit of 0 fails at
        // the first cell.
        const std::uint64_t spent = std::uint64_t{work.component_attempts} +
                                    work.reader_hull_calls + reader.quadrature_steps +
                                    reader.cell_evaluations;
        if (spent >= limit) {
            return std::unexpected(PhaseMixtureFailure::ComponentBudgetExceeded);
        }
        if (reader.cell_evaluations == std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(PhaseMixtureFailure::WorkBudgetExceeded);
        }
        // Counted before the coefficients are looked at, so a cell rejected as nonfinite still
        // uses budget.
        ++reader.cell_evaluations;

        const auto signed_n = static_cast<std::int64_t>(n);
        // The second remainder makes negative cells periodic: with 8 cells, k = -1 gives -1, then
        // 7, then 7.
        const dsp_core::FrameCell& cell =
            cells[static_cast<std::size_t>(((k % signed_n) + signed_n) % signed_n)];
        if (!std::all_of(cell.coefficients.begin(), cell.coefficients.end(),
                         [](double c) { return std::isfinite(c); })) {
            return std::nullopt;
        }
        // The unwrapped k is subtracted because s is unwrapped too. Clamping cuts the interval
        // down to the part that lies in this cell.
        const Enclosure u =
            interval::clamp(interval::sub(s, interval::point(static_cast<double>(k))), 0.0, 1.0);
        const Enclosure value = cell_enclosure(cell, u);
        if (!interval::has_finite_bounds(value)) {
            return std::nullopt;
        }
        hull =
            hull ? Enclosure{std::min(hull->lower, value.lower), std::max(hull->upper, value.upper)}
                 : value;
    }
    return hull;
}

} // namespace synth_core::phase_reconstruction::reader
