// The eight Bernstein lanes of an integrated quantity and the operations the
// validated integration takes on them, lane 0 first.
//
// The enclosure operations underneath are dsp-core's: interval::add_exact_zero
// (⊕: an exact zero is the identity and nothing widens), interval::
// scale_exact_zero, interval::mul_exact_zero (an exact-zero operand gives an
// exact zero, whatever the other holds) and interval::midpoint_radius (the
// radius of a point is the smallest subnormal, of the whole line +∞). Every
// operation here is a pure pass over the lanes: no allocation, no failure,
// invalid arithmetic shows as the whole line, a NaN midpoint, an infinite
// radius or a false test, and the callers decide.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t lane_count = 8;

// Eight binary64 values in lane order: midpoints, radii or tolerances.
using LaneValues = std::array<double, lane_count>;

// An upper bound of max(lo s, hi s) strictly above the rounded product: +∞
// when either product is NaN or the larger is +∞, the smallest positive
// subnormal when it is 0, else the next binary64 above it.
[[nodiscard]] double upper_product(double lo, double hi, double s) noexcept;

// Eight enclosures in lane order, stored as sixteen binary64 (lower and upper
// of lane 0, then lane 1, …): the eight degree-7 Bernstein moments of one
// dense interval.
struct LaneEnclosures {
    std::array<dsp_core::Enclosure, lane_count> lanes{};

    // With [p, q] = [8 lower, 8 upper] each moved one step outward, the next
    // binary64 below min(p s, q s) (NaN when a product is NaN).
    [[nodiscard]] LaneValues tolerance_shares(double s) const noexcept;
    // interval::mul(lane, e) per lane.
    [[nodiscard]] LaneEnclosures mul_each(dsp_core::Enclosure e) const noexcept;
    // upper_product(lower, upper, s) per lane.
    [[nodiscard]] LaneValues upper_products(double s) const noexcept;
    // The upper bound of mul_exact_zero(lane, [s, s]); a NaN s stands for the
    // whole line.
    [[nodiscard]] LaneValues upper_products_exact_zero(double s) const noexcept;
    // [v, v] per lane; the whole line for a NaN v.
    [[nodiscard]] static LaneEnclosures from_points(const LaneValues& values) noexcept;

    [[nodiscard]] LaneValues radii() const noexcept;
    [[nodiscard]] LaneValues midpoints() const noexcept;
    // d added to every lane with ⊕.
    [[nodiscard]] LaneEnclosures offset(dsp_core::Enclosure d) const noexcept;
    // True when, lane by lane, both bounds are finite and the tolerance is at
    // least the radius (so a NaN or zero tolerance fails, even for a point).
    [[nodiscard]] bool within_tolerances(const LaneValues& tolerances) const noexcept;
    // The values, or none when any is infinite or NaN.
    [[nodiscard]] static std::optional<LaneValues>
    finite_or_none(const LaneValues& values) noexcept;

    friend bool operator==(const LaneEnclosures&, const LaneEnclosures&) = default;
};

} // namespace synth_core::phase_reconstruction
