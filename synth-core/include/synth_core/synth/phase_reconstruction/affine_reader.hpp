// The affine reader: the eight Bernstein lane moments of one dense interval
// read straight from the cell tables of up to four weighted wavetable
// components, when the interval's phase moves affinely.
//
// Over the interval's local time τ in [0, 1] the phase is s0 + s1 τ (turns).
// For each component the reader walks the cells the segment crosses
// (TableWalk::cells), integrates every cell piece against the degree-7
// Bernstein basis of τ (or, with acceleration, a whole aligned run of at
// least eight cells at once through the component's moment tree, and single
// pieces by the quadrature cell moments), and adds the weighted results.
// Lane j so encloses ∫ B_j(τ) Σ_c w_c f_c(s0 + s1 τ) dτ, f_c the cell table
// of component c. Nothing allocates; the Gauss rows are built on first need.
#pragma once

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>
#include <synth_core/synth/phase_reconstruction/segments.hpp>

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/moments/affine_moments.hpp>
#include <dsp_core/moments/moment_tree.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace synth_core::phase_reconstruction {

// The data the quadrature cell moments bound their error with: bounds of the
// cell values (Y, e.g. the largest Σ|c_k| of the table) and of their slope in
// the cell coordinate (Z, e.g. the largest Σ k |c_k|).
struct WeightedCellData {
    double value_scale = 0.0;
    double slope_scale = 0.0;

    friend bool operator==(const WeightedCellData&, const WeightedCellData&) = default;
};

// One weighted component: its cell table (n cells, a power of two from 8 to
// 65536, cell k over phases [k/n, (k + 1)/n), periodic), optionally its
// moment tree and its weighted-cell data, and its weight.
struct AffineReaderComponent {
    std::span<const dsp_core::FrameCell> cells;
    const dsp_core::MomentTree* tree = nullptr;
    const WeightedCellData* weighted = nullptr;
    dsp_core::Enclosure weight;
};

// The Gauss rows of the plain affine moment cells, built on first need.
struct GaussRowsCell {
    bool ready = false;
    dsp_core::GaussRows rows{};
};

struct MixtureTables {
    // The rows of the cell: built now (dsp_core::affine_moments::
    // build_gauss_rows, no allocation) when it is not ready, else as stored.
    [[nodiscard]] static const dsp_core::GaussRows& init_cell_a(GaussRowsCell& cell) noexcept;
};

struct PhaseInterval {
    // The cell-local coordinate of a walk at local time τ in the cell at
    // position L: x = [a] ⊕ ([b] ⊗ τ), minus [L, L] when L != 0 (a and b the
    // walk's x0 and x1), each bound clamped into [0, 1]; none unless x has
    // finite bounds. A function, not a constructor.
    [[nodiscard]] static std::optional<dsp_core::Enclosure>
    create(const CellWalk& walk, dsp_core::Enclosure tau, std::int64_t position) noexcept;
};

// What a read gives: declined (the caller tries without acceleration or
// leaves the interval to the general path), ready with the eight lanes, or
// failed when a work counter is exhausted.
struct ReaderOutcome {
    struct Declined {
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    std::variant<Declined, LaneEnclosures, PhaseMixtureIntegrationError> value;

    [[nodiscard]] bool declined() const noexcept { return std::holds_alternative<Declined>(value); }
    [[nodiscard]] const LaneEnclosures* ready() const noexcept {
        return std::get_if<LaneEnclosures>(&value);
    }
    [[nodiscard]] const PhaseMixtureIntegrationError* failed() const noexcept {
        return std::get_if<PhaseMixtureIntegrationError>(&value);
    }

    friend bool operator==(const ReaderOutcome&, const ReaderOutcome&) = default;
};

inline constexpr std::size_t reader_components = 4;

namespace affine_reader {

// The moments of dense interval `interval` over the segment (s0, s1). Slots
// that are empty or whose weight is exactly zero are skipped; a component
// with no walk declines the read. Per component, cell by cell: from the
// second cell on, with `accelerate`, a tree and at least eight cells after
// the current one, a block — forward the largest aligned run starting at the
// cell within the table and the walk; backward the run of 2^V cells ending
// at it, V = min(trailing zero bits of N + 1, ⌊log2 min(N + 1, r)⌋), none
// for V <= 2 — is read from the tree between the local times where the phase
// enters and leaves it (counting a boundary, a block and, when the tree
// answers, its cells; a query that gives nothing or sums that are not finite
// count a fallback and the cell is read alone). A single cell is one piece
// from the previous boundary to the next (τ = 1 at the end of the walk),
// its moments the quadrature cell moments with `accelerate` and weighted-cell
// data when they can be formed, else the affine moment cells (Gauss rows
// built now if needed, `vector` choosing their packed kernels). Every piece
// and block is added as w ⊗ M with ⊕. Declined when a boundary, a cell
// coordinate or a sum is not finite, or plain cell moments cannot be formed.
// A counter that cannot grow (reader_cell_pieces, reader_cell_boundaries,
// reader_moment_blocks, reader_moment_cells, reader_moment_fallbacks, all
// 32-bit) fails the read with WorkBudgetExceeded at the interval, [0, 1],
// with the counters as they stand.
[[nodiscard]] ReaderOutcome
read_moments(GaussRowsCell& rows,
             const std::array<std::optional<AffineReaderComponent>, reader_components>& components,
             double s0, double s1, std::uint64_t interval, bool vector, PhaseMixtureWork& work,
             bool accelerate) noexcept;

} // namespace affine_reader

} // namespace synth_core::phase_reconstruction
