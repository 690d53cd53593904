// Construction and parameter hand-off of the phaser node.
#include <fx_core/graph/nodes/phaser_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>

namespace fx_core {
namespace {

using base_core::same_bits;

// Drives two phaser lines, left and right, from a single set of four parameters. Values arrive as
// doubles, are narrowed to float, and reach both lines through one shared path, which also records
// them in handed_. Later updates are compared with that record, so a repeated set leaves both
// lines untouched. At least four values must be supplied, and anything beyond the fourth is
// ignored.
std::array<float, PhaserNode::parameter_count>
phaser_values(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= PhaserNode::parameter_count,
                      "a phaser node is handed its four parameters");
    std::array<float, PhaserNode::parameter_count> narrow{};
    std::ranges::transform(values.first(PhaserNode::parameter_count), narrow.begin(),
                           [](double v) { return static_cast<float>(v); });
    return narrow;
}

} // namespace

PhaserNode::PhaserNode(std::uint32_t stages, std::span<const double> values, float sample_rate)
    : left_(stages, sample_rate), right_(stages, sample_rate), stages_(stages) {
    // Unconditional, because until this first hand-off handed_ records nothing the lines have
    // received.
    apply(phaser_values(values));
}

bool PhaserNode::set_parameters(const ParameterSlots& slots) noexcept {
    const auto values = phaser_values(std::span(slots.values).first(slots.count));
    // The comparison runs after narrowing, so a change too small to alter the float counts as no
    // change. Comparing bits also lets a repeated identical NaN settle, which == would report as
    // different each time.
    if (same_bits(std::span<const float>(values), std::span<const float>(handed_))) {
        return false;
    }
    apply(values);
    return true;
}

void PhaserNode::apply(const std::array<float, parameter_count>& values) noexcept {
    left_.update(values[0], values[1], values[2], values[3]);
    right_.update(values[0], values[1], values[2], values[3]);
    handed_ = values;
}

void PhaserNode::reset() noexcept {
    left_.reset();
    right_.reset();
}

NodeStateShape PhaserNode::state_shape() const noexcept {
    const auto bytes = [](const PhaserLine& line) {
        return static_cast<std::uint64_t>(line.stages()) * sizeof(PhaserLine::Section);
    };
    return NodeStateShape::of<PhaserNode>(
        StateShapeCode::Phaser,
        {left_.stages(), bytes(left_), right_.stages(), bytes(right_), 0, 0});
}

} // namespace fx_core
