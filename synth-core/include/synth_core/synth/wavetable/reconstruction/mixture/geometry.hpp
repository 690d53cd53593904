// The mip geometry of a wavetable template at a lookup rate, the arithmetic
// mode every validated wavetable step requires, and the affine cells of the
// mixture over the dense intervals of a sample.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/phase_reconstruction/affine_carrier.hpp>
#include <synth_core/synth/phase_reconstruction/affine_reader.hpp>
#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace synth_core::phase_reconstruction {
struct MixtureChannels;
struct ReaderWork;
} // namespace synth_core::phase_reconstruction

namespace synth_core::wavetable {

class BoundMixturePlan;
struct WeightedComponent;

// True when the floating-point control register (MXCSR) rounds to nearest,
// flushes nothing to zero, treats no denormal as zero and masks every
// exception: (MXCSR & 0xFFC0) = 0x1F80. Read on every call.
[[nodiscard]] bool supported_arithmetic() noexcept;

// The eight lanes of one dense interval widened by its radius, with their
// midpoints and radii.
struct AffineCell {
    phase_reconstruction::LaneEnclosures lanes;
    phase_reconstruction::LaneValues midpoints{};
    phase_reconstruction::LaneValues radii{};

    // The lanes offset by [-h, h] (h finite and not negative, -0 accepted),
    // refused unless all sixteen bounds are finite, every radius is at most
    // the tolerance and every midpoint is finite.
    [[nodiscard]] static std::optional<AffineCell>
    from_lanes(const phase_reconstruction::LaneEnclosures& lanes, double h,
               double tolerance) noexcept;

    friend bool operator==(const AffineCell&, const AffineCell&) = default;
};

// What the affine carrier hands the geometry of a stable sample: the start
// phase enclosure S (turns), the increment per output sample, and the
// common amplitude, position and frequency.
using CarrierRecord = phase_reconstruction::CarrierRecord;

// The cells of dense intervals first … end - 1 (the others stay empty).
struct AffineCells {
    std::array<AffineCell, phase_reconstruction::dense_points> cells{};
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

using AffineCellsOutcome =
    std::expected<std::optional<AffineCells>, phase_reconstruction::PhaseMixtureIntegrationError>;

// The source of a cell's mixture geometry: the bound plan, the sample's
// control channels (evaluated at the quadrature nodes), the source bound S
// of the plan and the evaluation limit of the sample.
struct GeometrySource {
    const BoundMixturePlan* plan = nullptr;
    phase_reconstruction::MixtureChannels* channels = nullptr;
    double source_bound = 0.0; // S
    std::uint32_t evaluation_limit = 0;
};

// A weight offset + channel × slope of one of the two control channels a
// node gives (frequency, position): `channel` 0 reads the first, any other
// value the second.
struct AffineWeightRecord {
    dsp_core::Enclosure slope;
    dsp_core::Enclosure offset;
    std::uint8_t channel = 0;
};

// One component of a cell's mixture: the source it belongs to, its id, its
// level and frame, its weight and its two affine weights.
struct GeometryCellComponent {
    const GeometrySource* source = nullptr;
    std::uint32_t id = 0;
    std::uint64_t level = 0;
    std::uint64_t frame = 0;
    double weight = 0.0;
    AffineWeightRecord first;
    AffineWeightRecord second;
};

enum class GeometryStatus : std::uint8_t {
    Declined = 0,
    Success = 1,
    Failure = 2,
};

struct GeometryResult {
    GeometryStatus status = GeometryStatus::Declined;
    phase_reconstruction::LaneEnclosures lanes;
    phase_reconstruction::PhaseMixtureFailure failure =
        phase_reconstruction::PhaseMixtureFailure::WorkBudgetExceeded;
};

// The geometry's own counters and the reader counters its table reads raise.
struct GeometryWork {
    std::uint32_t attempts = 0;
    std::uint32_t successes = 0;
    phase_reconstruction::ReaderWork* reader = nullptr;
};

struct WeightSum {
    bool accepted = false;
    double upper = 0.0;
};

// The mip geometry of a template at a lookup rate (the resource plan passes
// 32 × the output sample rate): its level count n and the bytes of its n
// plan entries.
struct MixtureGeometry {
    std::shared_ptr<const WavetableTemplate> wavetable;
    double lookup_rate = 0.0; // Hz
    std::uint64_t level_count = 0;
    std::uint64_t entry_bytes = 0; // n × 32

    // InvalidRate unless the rate is finite and positive, then
    // UnsupportedArithmetic unless supported_arithmetic(). A template of 2^58
    // levels or more breaks "validated template has addressable mip
    // geometry". A null template is a program fault.
    [[nodiscard]] static std::expected<MixtureGeometry, WavetableMixtureError>
    prepare(std::shared_ptr<const WavetableTemplate> wavetable, double lookup_rate) noexcept;

    // The affine cells of the stable sample over dense intervals first …
    // end - 1 (end <= 32), the classified components (at most 4, a program
    // fault otherwise) weighted by A × frame intercept × level intercept:
    //  1. reader_affine_attempts grows (at its maximum WorkBudgetExceeded at
    //     `first`, [0, 1]);
    //  2. none for a missing cell table or a weight that is not finite;
    //  3. per interval, its dense phase (f, w, V) and radius t = 0.125 ×
    //     upper(a0 + |A| (R + E1 V)); none when there is no phase, t is not a
    //     finite number in [0, tolerance], or more than 16384 cells are
    //     crossed over all intervals and weighted components;
    //  4. per interval the affine reader with acceleration, then (after a
    //     fallback is counted when it read moment blocks) without: its
    //     failures end the call, a read that is declined or a cell that is
    //     refused makes the result none;
    //  5. affine_admitted_intervals and reader_affine_admitted_intervals grow
    //     by the intervals (WorkBudgetExceeded on overflow).
    // Never allocates.
    // The eight Bernstein coefficients of the weighted mixture over the
    // cell [Y, Z] of dense interval `index`:
    //  1. work.attempts grows (already at 2^32 - 1: Failure
    //     WorkBudgetExceeded, before any evaluation);
    //  2. more than 4 components is a program fault; none, a rate bound that
    //     is not finite, b or c or S negative or not finite: Declined;
    //  3. X = c + |[d, e]| S + 2b (exact-zero, outward), finite and not
    //     negative above;
    //  4. each component's cell table (WavetableInspection::view);
    //  5. at each of the 16 Gauss-Legendre nodes of [Y, Z]: the evaluation
    //     budget (base + quadrature steps + cell evaluations at the limit:
    //     Failure ComponentBudgetExceeded), one quadrature step, the
    //     channels at the node, the Bernstein basis there, every component's
    //     table over the phase times its two affine weights (a read's
    //     failure is the result's), the node term weight × amplitude × sum
    //     added to every lane times its basis value;
    //  6. lane j widened by ± upper(factor_j × X);
    //  7. finite lanes within their tolerances: Success (work.successes
    //     grows), else Declined.
    // Anything that cannot be formed declines. Never allocates.
    [[nodiscard]] static GeometryResult
    build(const GeometrySource& source, std::uint64_t index, double cell_begin, double cell_end,
          std::span<const GeometryCellComponent> components,
          const std::array<dsp_core::Enclosure, phase_reconstruction::lane_count>& error_factors,
          double weight_sum, double magnitude, dsp_core::Enclosure rate,
          const phase_reconstruction::LaneValues& tolerances,
          const phase_reconstruction::PhaseMixtureWork& base, GeometryWork& work) noexcept;

    // Accepted with 0 for no components; declined for more than 4 or no
    // source. Every component must belong to the source, carry the non-zero
    // id expected at its position and a weight that is 0 or positive and
    // finite; the weights are summed (exact-zero) and accepted when the sum
    // is finite with a non-negative upper bound, which is returned.
    [[nodiscard]] static WeightSum weight_sum(const GeometrySource* source,
                                              std::span<const GeometryCellComponent> components,
                                              std::span<const std::uint32_t> expected_ids) noexcept;

    // offset + channel × slope (exact-zero) clamped into [0, 1]; none unless
    // the four record bounds and the result are finite.
    [[nodiscard]] static std::optional<dsp_core::Enclosure>
    affine_weight(const AffineWeightRecord& record, dsp_core::Enclosure first,
                  dsp_core::Enclosure second) noexcept;

    [[nodiscard]] static AffineCellsOutcome
    affine_cells(const BoundMixturePlan& plan, double tolerance, const CarrierRecord& trajectory,
                 std::span<const WeightedComponent> components, std::uint64_t first,
                 std::uint64_t end, double base_radius,
                 phase_reconstruction::PhaseMixtureWork& work, bool vector) noexcept;
};

} // namespace synth_core::wavetable
