// The enclosure of a periodic table of polynomial cells over a phase
// interval: what a wavetable component can reach while the phase sweeps it.
#pragma once

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction {

// The counters of the reader that asks.
struct ReaderWork {
    std::uint32_t quadrature_steps = 0; // read here
    std::uint32_t cell_evaluations = 0; // read and raised here

    friend bool operator==(const ReaderWork&, const ReaderWork&) = default;
};

namespace reader {

// The hull of cells c0 + c1 u + … + c7 u^7 of a table of n cells (cell i over
// phases [i/n, (i + 1)/n), repeating with period 1) over the phases [lo, hi]:
//  1. not enclosable (none) for an empty table, a non-finite bound, n above
//     2^52 or not a power of two;
//  2. s = [lo, hi] · [n, n] outward (an exact zero stays [0, 0]), not
//     enclosable unless finite; the cells floor(s.lower) … floor(s.upper),
//     at most four of them and within ±(2^52 - 1);
//  3. per cell, in order: the budget first — with the integration's
//     component attempts and hull calls and the reader's quadrature steps
//     and cell evaluations summed (64-bit) at `limit` or above, the
//     failure ComponentBudgetExceeded; then the reader's cell evaluations
//     raised (stuck at 2^32 - 1 with WorkBudgetExceeded); the cell (k mod n)
//     by Horner from c7 with ⊗ and ⊕ on u = s - [k, k] clamped into [0, 1]
//     ([c0, c0] where u is exactly [0, 0]); not enclosable when a coefficient
//     or the cell's enclosure is not finite.
// Counters raised before a stop stay raised. Never allocates.
[[nodiscard]] std::expected<std::optional<dsp_core::Enclosure>, PhaseMixtureFailure>
periodic_cells_enclosure(std::span<const dsp_core::FrameCell> cells, const PhaseMixtureWork& work,
                         ReaderWork& reader, std::uint32_t limit,
                         dsp_core::Enclosure phase) noexcept;

} // namespace reader

} // namespace synth_core::phase_reconstruction
