// Enclosed nodes and weights of the 16-point Gauss-Legendre rule on a
// sub-interval of [0, 1].
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <optional>

namespace dsp_core::gauss16 {

inline constexpr unsigned rule_points = 16;

struct NodeWeight {
    Enclosure node;
    Enclosure weight;

    friend bool operator==(const NodeWeight&, const NodeWeight&) = default;
};

// Node i and weight i of the rule mapped onto [a, b]: with the width
// W = [b - a] stepped outward and clamped into [0, 1], the node is
// a + node_i·W clamped into [a, b] and the weight weight_i·W clamped into
// [0, 1], every operation outward-rounded; node_i and weight_i are the table's
// adjacent-binary64 brackets of the exact rule on [0, 1]. Absent unless a and b
// are finite, i <= 15, a < b, a >= 0 and b <= 1, and unless all four result
// bounds are finite. A corrupt table entry is a program fault.
[[nodiscard]] std::optional<NodeWeight> node_enclosure(unsigned index, double a, double b) noexcept;

} // namespace dsp_core::gauss16
