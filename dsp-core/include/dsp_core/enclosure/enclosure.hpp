// The enclosure: a closed interval of two binary64 bounds that contains a
// true real value. Every validated result of the numeric layer is one.
#pragma once

#include <string>

namespace dsp_core {

// [lower, upper]. Any pair of values may be held; the operations of
// <dsp_core/enclosure/interval.hpp> say what unordered, reversed or
// non-finite operands give. Terms used throughout:
//   ordered     lower <= upper (neither bound NaN);
//   finite      both bounds finite and ordered;
//   exact zero  both bounds compare equal to 0.0 (either sign);
//   whole line  [-inf, +inf], the result of an operation that cannot give an
//               ordered result;
//   point enclosure of x: [x, x], and the whole line for a NaN x.
// Compared field by field (so -0.0 equals +0.0 and a NaN bound never equals).
struct Enclosure {
    double lower = 0.0;
    double upper = 0.0;

    friend bool operator==(const Enclosure&, const Enclosure&) = default;
};

// "Enclosure { lower: <lower>, upper: <upper> }" with each bound in the
// shortest form that reads back to the same binary64 value.
[[nodiscard]] std::string debug_text(const Enclosure& e);

} // namespace dsp_core
