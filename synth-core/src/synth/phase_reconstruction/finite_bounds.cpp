// The non-finite search over chained lists.
#include <synth_core/synth/phase_reconstruction/finite_bounds.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

const dsp_core::Enclosure* first_nonfinite(std::span<const dsp_core::Enclosure> list) noexcept {
    const auto found =
        std::find_if_not(list.begin(), list.end(), dsp_core::interval::has_finite_bounds);
    return found == list.end() ? nullptr : &*found;
}

bool list_has_nonfinite(std::span<const double> list) noexcept {
    return std::any_of(list.begin(), list.end(), [](double v) { return !std::isfinite(v); });
}

} // namespace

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

} // namespace synth_core::phase_reconstruction
