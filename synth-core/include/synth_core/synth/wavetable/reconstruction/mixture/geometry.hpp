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
    [[nodiscard]] static AffineCellsOutcome
    affine_cells(const BoundMixturePlan& plan, double tolerance, const CarrierRecord& trajectory,
                 std::span<const WeightedComponent> components, std::uint64_t first,
                 std::uint64_t end, double base_radius,
                 phase_reconstruction::PhaseMixtureWork& work, bool vector) noexcept;
};

} // namespace synth_core::wavetable
