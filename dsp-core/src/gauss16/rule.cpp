// The 16-point Gauss-Legendre rule on a sub-interval.
#include <dsp_core/gauss16/rule.hpp>

#include "gauss16/tables.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <cmath>

namespace dsp_core::gauss16 {

// Maps one node and weight of the unit-interval rule onto [a, b] as enclosures, so rounding shows
// up in the bounds. Arguments are checked before the tables are read, and this assertion ties the
// public count to the table size, so the index check also bounds the table reads.
static_assert(detail::points == rule_points);

std::optional<NodeWeight> node_enclosure(unsigned index, double a, double b) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b) || index >= rule_points || !(a < b) || a < 0.0 ||
        b > 1.0) {
        return std::nullopt;
    }
    const Enclosure node = detail::node_table[index];
    const Enclosure weight = detail::weight_table[index];
    LUTMORA_INVARIANT(interval::is_finite(node) && interval::is_finite(weight),
                      "the Gauss-Legendre table holds finite ordered enclosures");
    const double raw_width = b - a;
    // b - a may round, so it is widened before use; the exact width lies in [0, 1], which the
    // clamp restores.
    const Enclosure width = interval::clamp(interval::outward(raw_width, raw_width), 0.0, 1.0);
    const NodeWeight result{
        interval::clamp(interval::add(interval::mul(node, width), interval::point(a)), a, b),
        interval::clamp(interval::mul(weight, width), 0.0, 1.0)};
    if (!interval::is_finite(result.node) || !interval::is_finite(result.weight)) {
        return std::nullopt;
    }
    return result;
}

} // namespace dsp_core::gauss16
