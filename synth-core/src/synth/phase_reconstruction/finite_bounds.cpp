// The bound scans.
#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::phase_reconstruction {
namespace finite_bounds_detail {

// Looks for bounds and enclosures that are not finite, or in one scan also for negative bounds.
// Small predicates judge a single entry, and the FiniteBounds methods run them over their lists in
// argument order and stop at the first hit. An empty list gives no hit.
bool invalid_bound(double value) noexcept {
    // A NaN fails isfinite; -0.0 is not below 0.
    return !std::isfinite(value) || value < 0.0;
}

bool nonfinite_pair(const dsp_core::Enclosure& pair) noexcept {
    return !dsp_core::interval::has_finite_bounds(pair);
}

// The pointer leads into the caller's own list and lasts only as long as that storage; null means
// that no pair was refused.
const dsp_core::Enclosure* first_nonfinite(std::span<const dsp_core::Enclosure> list) noexcept {
    const auto found = std::ranges::find_if(list, nonfinite_pair);
    return found == list.end() ? nullptr : &*found;
}

bool list_has_nonfinite(std::span<const double> list) noexcept {
    return std::ranges::any_of(list, [](double v) { return !std::isfinite(v); });
}

} // namespace finite_bounds_detail

using namespace finite_bounds_detail;

// Any hit in `first` wins over one in `second`, so the answer follows the argument order even if
// both lists hold a bad pair.
const dsp_core::Enclosure*
FiniteBounds::next(std::span<const dsp_core::Enclosure> first,
                   std::span<const dsp_core::Enclosure> second) noexcept {
    if (const dsp_core::Enclosure* found = first_nonfinite(first)) {
        return found;
    }
    return first_nonfinite(second);
}

bool FiniteBounds::any_nonfinite(std::span<const double> a, std::span<const double> b,
                                 std::span<const double> c, std::span<const double> d) noexcept {
    return list_has_nonfinite(a) || list_has_nonfinite(b) || list_has_nonfinite(c) ||
           list_has_nonfinite(d);
}

bool FiniteBounds::any_nonfinite_or_negative(std::span<const double> first,
                                             std::span<const double> second,
                                             std::span<const double> third) noexcept {
    return std::ranges::any_of(first, invalid_bound) ||
           std::ranges::any_of(second, invalid_bound) || std::ranges::any_of(third, invalid_bound);
}

bool FiniteBounds::any_nonfinite_pair(std::span<const dsp_core::Enclosure> first,
                                      std::span<const dsp_core::Enclosure> second) noexcept {
    return next(first, second) != nullptr;
}

// Goes record by record through `first` and then `second`, and returns a copy of the pair, so the
// result does not depend on the records' lifetime.
std::optional<dsp_core::Enclosure>
FiniteBounds::first_nonfinite_pair(std::span<const Record> first,
                                   std::span<const Record> second) noexcept {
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

} // namespace synth_core::phase_reconstruction
