// The activity set of a new node.
#include <synth_core/synth/modular/parameters/control_activity.hpp>

#include <algorithm>

namespace synth_core::modular {
namespace {

// The low `bits` bits (at most 64) set.
[[nodiscard]] std::uint64_t low_bits(std::size_t bits) noexcept {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

} // namespace

ControlActivity ControlActivity::all_marked(std::size_t controls, std::size_t further_words) {
    ControlActivity activity;
    activity.first = low_bits(std::min<std::size_t>(controls, 64));
    activity.further.resize(further_words);
    for (std::size_t k = 1; k <= further_words; ++k) {
        const std::size_t below = 64 * k;
        activity.further[k - 1] = controls > below ? low_bits(controls - below) : 0;
    }
    activity.summary = low_bits(further_words);
    return activity;
}

} // namespace synth_core::modular
