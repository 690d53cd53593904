// Parameter hand-off of the reverb node.
#include <fx_core/graph/nodes/reverb_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace fx_core {
namespace {

using base_core::same_bits;

// Feeds a reverb from nine doubles split into three groups: values 0 to 3, the diffusion pair 4
// and 5, and the wet tone values 6 to 8. A group is sent on when one of its values differs in bits
// from the last hand-off; construction sends all three regardless.
std::span<const double> reverb_values(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= ReverbNode::parameter_count,
                      "a reverb node is handed its nine parameters");
    return values.first(ReverbNode::parameter_count);
}

} // namespace

ReverbNode::ReverbNode(const DattorroLayout& layout, std::span<const double> values)
    : reverb_(layout) {
    apply(reverb_values(values), true);
}

void ReverbNode::set_parameters(const ParameterSlots& slots) noexcept {
    apply(reverb_values(std::span(slots.values).first(slots.count)), false);
}

void ReverbNode::apply(std::span<const double> values, bool force) noexcept {
    const std::span<const double> handed = handed_;
    const auto changed = [&](std::size_t first, std::size_t count) {
        // One differing value resends its whole group: a change to value 5 alone calls
        // set_diffusion with 4 and 5 and leaves the other groups alone.
        return force || !same_bits(values.subspan(first, count), handed.subspan(first, count));
    };
    if (changed(0, 4)) {
        reverb_.apply_parameters(values[0], values[1], values[2], values[3]);
    }
    if (changed(4, 2)) {
        reverb_.set_diffusion(values[4], values[5]);
    }
    if (changed(6, 3)) {
        reverb_.set_wet_tone(values[6], values[7], values[8]);
    }
    // handed is a view of handed_, so this copy must follow all three comparisons; done earlier,
    // the new values would be compared with themselves.
    std::ranges::copy(values, handed_.begin());
}

} // namespace fx_core
