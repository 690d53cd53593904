// The amplitude solve of one mixture component over one stable panel and the
// Taylor completion built on it.
//
// Over a panel every component is its waveform w, a function of phase,
// composed with the panel's phase series, times its factor series (the
// amplitude and its two weights, each weight an affine image of the position
// or the frequency expansion). The completion keeps degrees 0 … 23 of that
// product in the panel variable s and bounds the degree-24 term by z; z times
// a lane's Bernstein integral bounds what the truncation leaves out of that
// lane. The solve tries the Cauchy bound of the component first and composes
// the majorants (the expensive part) only when it declines.
//
// Writing ⊕ and ⊗ for interval::add_exact_zero and interval::mul_exact_zero,
// every series operation here encloses the same operation on the exact
// inputs; an exactly zero factor is never multiplied. Every series lives in
// fixed storage: nothing allocates.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/anchors/derivatives.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"
#include "synth/phase_reconstruction/integration/taylor/series.hpp"

#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/cauchy/phase_plan_cache.hpp>
#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/frames/frame.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t most_factor_rows = 2;
inline constexpr std::size_t most_factor_series = most_factor_rows + 1;
// The degree of the term the solve bounds.
inline constexpr std::size_t remainder_degree = 24;

// The sample's channels as the completion context carries them: the four
// channel views with E0 … E3 and the sample's shared Taylor basis cell.
struct CompletionChannels {
    MixtureChannels* mixture = nullptr;
    SharedTaylorBasisCell* basis_cell = nullptr;
};

// A mixture component as the solve reads it: its harmonic count N and its
// coefficient bounds d_0 … d_24 (d_n bounds the n-th Taylor coefficient of
// its waveform at any phase; d_0 is its amplitude). The component is the
// record itself: results name it by address.
struct AmplitudeComponent {
    std::uint64_t harmonics = 0;
    AnchorBounds bounds{};
};

// A weight as a factor: E b(s) + D for the block b the selector names (0 the
// first block, 1 the second, any other value the third).
struct FactorRow {
    dsp_core::Enclosure rate;  // E
    dsp_core::Enclosure value; // D
    std::uint8_t selector = 0;
};

// Series 0 (the first block) and one affine image per row, unused series
// exactly zero; degree k is the index of the last coefficient of series k
// that is not exactly zero (0 when none above the constant is).
struct FactorSeries {
    std::array<ChannelCoefficients, most_factor_series> series{};
    std::array<std::uint64_t, most_factor_series> degrees{};
    std::uint64_t count = 1;
};

// Why a component solve gave no remainder.
enum class TaylorRefusal : std::uint8_t {
    Precondition = 1, // the inputs do not belong together
    Numerical = 2,    // a bound could not be formed or is not finite
};

struct TaylorRemainder {
    const PanelExpansion* expansion = nullptr;
    const AmplitudeComponent* component = nullptr;
    ComposedSeries product{}; // P
    LaneValues bounds{};      // V_j = upper(I_j ⊗ [z, z])
    double z = 0.0;
};

using TaylorRemainderOutcome = std::expected<TaylorRemainder, TaylorRefusal>;

// The caller's storage of a panel's powers W_k of the phase-deviation series
// and of a dedicated basis (`dedicated` tells whether the slot holds one).
template <std::size_t Powers>
struct PowerStorage {
    bool dedicated = false;
    SharedTaylorBasis basis{};
    std::array<TaylorSeries, Powers> powers{};
};

inline constexpr std::size_t completion_powers = taylor_terms; // W_0 … W_23
inline constexpr std::size_t reader_powers = 8;                // W_0 … W_7

using CompletionPowerStorage = PowerStorage<completion_powers>;
using ReaderPowerStorage = PowerStorage<reader_powers>;

// The powers of one panel and the panel's Taylor basis, both in the
// caller's storage (the basis possibly in the sample's shared cell).
struct PowerTable {
    const PanelExpansion* expansion = nullptr;
    std::span<const TaylorSeries> powers;
    const SharedTaylorBasis* basis = nullptr;
};

using PowerTableOutcome = std::expected<PowerTable, PhaseMixtureFailure>;

// One component's contribution to the eight lanes: L, L' = L ⊕ [-0, 0] one
// outward step wider, the midpoints and radii of both, the counts (zero)
// and the term bound z.
struct TaylorLaneMoments {
    LaneEnclosures lanes;
    LaneEnclosures widened;
    LaneValues midpoints{};
    LaneValues radii{};
    LaneValues widened_midpoints{};
    LaneValues widened_radii{};
    std::array<std::uint64_t, lane_count> counts{};
    double z = 0.0;
};

// The Taylor terms of a component's waveform about the panel's expansion
// point, in phase; none when they could not be formed.
using OuterBlock = std::optional<dsp_core::TaylorTerms>;

// A component's cell over a panel: the cell's local coordinate u at the
// expansion point ([u_lo, u_hi], clamped into [0, 1]), the cell count N
// (twice), the local series U (U_0 exactly zero, U_k = N b_k for the phase
// block b), the factor series T and their product P.
struct CellSeries {
    const PanelExpansion* expansion = nullptr;
    const dsp_core::FrameCell* cell = nullptr;
    dsp_core::Enclosure local;
    double cell_count = 0.0;
    double local_scale = 0.0; // N again, the factor of the local series
    ChannelCoefficients series{};
    FactorSeries factors;
    ComposedSeries product{};
};

struct ComponentLanes {
    bool ok = false;
    LaneEnclosures lanes;
    std::uint32_t evaluations = 0; // radius evaluations, reported also when not ok
};

struct ComponentViews {
    // The channels record still is what the expansion was built from: for
    // each of the four views, the same coefficients and the same table as the
    // expansion's copy. False for an expansion without a copy.
    [[nodiscard]] static bool matches(const PanelExpansion& expansion,
                                      const CompletionChannels& channels) noexcept;
};

namespace amplitude {

// Series 0 is `first`; each row adds E b ⊕ D (coefficient 0: (b_0 ⊗ E) ⊕ D,
// coefficient k: b_k ⊗ E) for the block b its selector names. None for more
// than two rows, a row or a selected block with a bound that is not finite,
// or a result that is not finite.
[[nodiscard]] std::optional<FactorSeries> factor_series(const ChannelCoefficients& first,
                                                        const ChannelCoefficients& second,
                                                        const ChannelCoefficients& third,
                                                        std::span<const FactorRow> rows) noexcept;

// The product of the factor series truncated at degree 24, series after
// series, the sums of each coefficient i ascending; none when a coefficient
// is not finite. A count outside 1 … 3 is a program fault.
[[nodiscard]] std::optional<ComposedSeries> series_product(const FactorSeries& factors) noexcept;

// [d_k, d_k], the whole line for a NaN d_k.
[[nodiscard]] ComposedSeries point_coefficients(const AmplitudeComponent& component) noexcept;

// M = max(upper |U|, upper |V|) of the expansion's end coordinates, a NaN
// losing to the other: |s| <= M over the panel.
[[nodiscard]] double expansion_radius(const PanelExpansion& expansion) noexcept;

struct Solve {
    bool ok = false;
    double z = 0.0;
};

// z bounds the degree-24 coefficient of w(phase) × P over |s| <= M times
// M^24. The Cauchy bound (d_0 as c, M as x, the phase view of the cache when
// one is given, else block 0) answers when it can; otherwise the channels are
// refined over the whole panel and the majorants composed. ok when z is ±0
// or positive and finite.
[[nodiscard]] Solve solve(const PanelExpansion& expansion, const AmplitudeComponent& component,
                          const FactorSeries& factors, std::span<const FactorRow> rows,
                          dsp_core::PowerCache* whole_interval,
                          dsp_core::PhasePlanCache* phase_plan) noexcept;

// The component solve: the checks (the views and basis cell belong to the
// expansion, at most two rows: Precondition; rows with finite bounds, the
// factor series and their product, bounds d_k non-negative and finite:
// Numerical; the phase plan over exactly block 0 with 20 terms:
// Precondition), then the solve and V_j = upper(I_j ⊗ [z, z]).
[[nodiscard]] TaylorRemainderOutcome
taylor_remainder(const CompletionChannels& channels, const PanelExpansion& expansion,
                 const AmplitudeComponent& component, std::span<const FactorRow> rows,
                 dsp_core::PowerCache* whole_interval,
                 dsp_core::PhasePlanCache& phase_plan) noexcept;

// The eight lanes of one cell-polynomial component: the cell's Taylor terms
// c_i about u, the remainder R of the cell-Taylor bound over (c, U, T) on
// |s| <= M, B = Σ (c_i ⊗ N^i) W_i, the lane moments of P B against the
// table's basis, each widened by upper(I_j ⊗ [R, R]). The count of radius
// evaluations is that of the remainder bound, kept also when not ok.
[[nodiscard]] ComponentLanes bound_component(const PanelExpansion& expansion,
                                             const CellSeries& cell, const PowerTable& powers,
                                             dsp_core::PowerCache* whole_interval) noexcept;

} // namespace amplitude

namespace completion {

// W_0 = 1, W_(k+1) = W_k β (24 terms, the expansion's kernels) for the
// phase-deviation series β (block 0 without its constant), and the panel's
// basis: a dedicated one in `storage` unless the panel is bit-exactly
// [+0.0, 1.0], which uses (and first fills) the sample's shared cell. The
// basis failure, if any, is returned as it is.
[[nodiscard]] PowerTableOutcome prepare_powers(const PanelExpansion& expansion,
                                               CompletionPowerStorage& storage) noexcept;

// W_0 = 1 and W_(k+1) = W_k β for every entry of `powers`, the two steps
// prepare_powers takes before the basis.
void phase_powers(const PanelExpansion& expansion, std::span<TaylorSeries> powers) noexcept;

// The basis choice of prepare_powers alone, into the storage's slot.
[[nodiscard]] std::expected<const SharedTaylorBasis*, PhaseMixtureFailure>
panel_basis(const PanelExpansion& expansion, SharedTaylorBasis& slot, bool& dedicated) noexcept;

// J = Σ_(k<24) X_k W_k, F = P J (24 terms), the lane moments of F, each lane
// widened by [-V_j, V_j] and then by [-0, 0]. None when the inputs do not
// belong together, the outer block is absent or not finite, or a bound,
// midpoint or radius is not finite.
[[nodiscard]] std::optional<TaylorLaneMoments> taylor_moments(const CompletionChannels& channels,
                                                              const TaylorRemainder& remainder,
                                                              const AmplitudeComponent& component,
                                                              const PowerTable& powers,
                                                              const OuterBlock& outer) noexcept;

} // namespace completion

} // namespace synth_core::phase_reconstruction
