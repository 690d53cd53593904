// The bound scans.
#include <synth_core/synth/common/finite_bounds.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace finite_bounds_detail {

// Scans spans of numbers and enclosures for values unusable as bounds. The two predicates here
// decide what is bad; the FiniteBounds functions apply them to the spans in argument order and
// stop at the first hit.
bool invalid_bound(double value) noexcept {
    // A NaN fails isfinite; -0.0 is not below 0.
    return !std::isfinite(value) || value < 0.0;
}

// A negative end is accepted here, unlike in invalid_bound; the order of lower and upper is not
// checked.
bool nonfinite_pair(const dsp_core::Enclosure& pair) noexcept {
    return !std::isfinite(pair.lower) || !std::isfinite(pair.upper);
}

} // namespace finite_bounds_detail

using namespace finite_bounds_detail;

// An empty span contributes no hit, so three empty spans give false.
bool FiniteBounds::any_nonfinite_or_negative(std::span<const double> first,
                                             std::span<const double> second,
                                             std::span<const double> third) noexcept {
    return std::ranges::any_of(first, invalid_bound) ||
           std::ranges::any_of(second, invalid_bound) || std::ranges::any_of(third, invalid_bound);
}

bool FiniteBounds::any_nonfinite_pair(std::span<const dsp_core::Enclosure> first,
                                      std::span<const dsp_core::Enclosure> second) noexcept {
    return std::ranges::any_of(first, nonfinite_pair) ||
           std::ranges::any_of(second, nonfinite_pair);
}

// Returns a copy of the offending pair, or nullopt when all pairs are finite.
std::optional<dsp_core::Enclosure>
FiniteBounds::first_nonfinite_pair(std::span<const Record> first,
                                   std::span<const Record> second) noexcept {
    // Order decides which pair is reported: all of `first` is searched before `second`, and each
    // record from its front.
    for (const std::span<const Record> records : {first, second}) {
        for (const Record& record : records) {
            if (const auto found = std::ranges::find_if(record, nonfinite_pair);
                found != record.end()) {
                return *found;
            }
        }
    }
    return std::nullopt;
}

} // namespace synth_core
