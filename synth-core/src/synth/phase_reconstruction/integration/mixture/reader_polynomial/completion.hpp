// The reader-polynomial completion of a stable panel: when over the panel
// the phase of every classified component stays strictly inside one cell of
// its table, each component is its cell polynomial composed with the panel's
// phase series, times its factor series, and its eight lane moments follow
// from a Taylor composition with a validated remainder; the harmonic series
// is not needed. Declining is the normal outcome whenever a component
// crosses a cell edge, a value is not finite, a bound is negative or a lane
// misses its tolerance: the candidate builder then takes another path.
// Nothing allocates: at most four cells, fixed series and eight powers.
#pragma once

#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/solve/amplitude.hpp"

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/reader_polynomial.hpp>

#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction::reader_polynomial {

// The largest |X| of a cell index.
inline constexpr double most_cell_index = 0x1p52 - 1.0;

// A selected cell: its unwrapped index X, the component's table and the
// entry it was selected for.
struct SelectedCell {
    std::int64_t index = 0;
    CellTable table;
    PolynomialEntry entry;
};

// X mod N in 0 … N - 1 (N >= 1).
[[nodiscard]] std::uint64_t wrap_cell(std::int64_t x, std::uint64_t n) noexcept;

// True when N is a power of two that binary64 holds exactly.
[[nodiscard]] bool exact_cell_count(std::uint64_t n) noexcept;

// The component's cell over the panel: u = [b_0 ⊗ N] - [X] (X unwrapped, so
// the coordinate is that of the cell the phase lies in), U_k = b_k ⊗ N, the
// factor series of (amplitude, position, frequency) with the two rows and
// their product. None unless N is an exact power of two and everything is
// finite.
[[nodiscard]] std::optional<CellSeries> cell_series(const PanelExpansion& expansion,
                                                    const dsp_core::FrameCell& cell,
                                                    std::uint64_t n, std::int64_t x,
                                                    std::span<const FactorRow, 2> rows) noexcept;

// W_0 … W_7 of the phase-deviation series (24 terms, the expansion's
// kernels) and the panel's basis as completion::prepare_powers chooses it;
// the basis failure as it is, NonfiniteEnclosure when a power or the basis
// is not finite.
[[nodiscard]] PowerTableOutcome prepare_powers(const PanelExpansion& expansion,
                                               ReaderPowerStorage& storage) noexcept;

// The completion of one stable panel: the attempt counted first, the phase
// range over the panel, the cell of every classified entry, the allowance
// u = a_0 + |G| l, the powers, each component's lanes summed, every lane
// widened by upper(I_j ⊗ [u, u]) and held to its tolerance. Admitted lanes,
// Declined, or WorkBudgetExceeded when a counter cannot be raised (left at
// its maximum). More than four entries is a program fault.
[[nodiscard]] ReaderPolynomialOutcome
complete_panel(const ReaderPolynomialGeometry& geometry, const PanelExpansion& expansion,
               std::span<const PolynomialEntry> classification, const LaneEnclosures& integrals,
               const LaneValues& tolerances, double allowance, dsp_core::Enclosure amplitude,
               PhaseMixtureWork& work, dsp_core::PowerCache* whole_interval) noexcept;

} // namespace synth_core::phase_reconstruction::reader_polynomial
