// Construction and parameter hand-off of the chorus node.
#include <fx_core/graph/nodes/chorus_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace fx_core {
namespace {

using base_core::same_bits;

// Narrows the seven chorus parameters to float, forms one settings value from them and gives it to
// a left and a right line, each with its own history buffer. The constructor and set_parameters
// both record the narrowed values in handed_, which lets a later hand-off of the same values
// return false without touching the lines.
std::array<float, ChorusNode::parameter_count>
chorus_values(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= ChorusNode::parameter_count,
                      "a chorus node is handed its seven parameters");
    std::array<float, ChorusNode::parameter_count> narrow{};
    std::ranges::transform(values.first(ChorusNode::parameter_count), narrow.begin(),
                           [](double v) { return static_cast<float>(v); });
    return narrow;
}

// Towards zero; a negative count or NaN gives 0, a count beyond the range
// the largest.
std::uint32_t voice_count(float voices) noexcept {
    // Written as a negation so that NaN takes this branch too.
    if (!(voices > 0.0F)) {
        return 0;
    }
    // The largest uint32 rounds up to 4294967296 as a float, so the test must include equality;
    // converting that value would be undefined.
    if (voices >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(voices);
}

// Only the first value is turned into a count, so 2.9 voices become 2.
ChorusSettings settings_of(const std::array<float, ChorusNode::parameter_count>& v) noexcept {
    return {voice_count(v[0]), v[1], v[2], v[3], v[4], v[5], v[6]};
}

} // namespace

ChorusNode::ChorusNode(std::uint64_t frames, std::span<const double> values, float sample_rate)
    : left_(HistoryBuffer(frames), sample_rate, settings_of(chorus_values(values))),
      right_(HistoryBuffer(frames), sample_rate, settings_of(chorus_values(values))),
      handed_(chorus_values(values)) {}

bool ChorusNode::set_parameters(const ParameterSlots& slots) noexcept {
    const auto values = chorus_values(std::span(slots.values).first(slots.count));
    // The comparison comes after narrowing, so a change too small for a float is no change. A move
    // from 2.2 to 2.9 voices does count as one, although the voice count stays 2.
    if (same_bits(std::span<const float>(values), std::span<const float>(handed_))) {
        return false;
    }
    const ChorusSettings settings = settings_of(values);
    left_.update(settings);
    right_.update(settings);
    handed_ = values;
    return true;
}

// handed_ is left as it is, so the same values handed on after a reset still return false.
void ChorusNode::reset() noexcept {
    left_.reset();
    right_.reset();
}

NodeStateShape ChorusNode::state_shape() const noexcept {
    const auto sizing = [](const ChorusLine& line) {
        const std::uint64_t length = line.history().length();
        // The rate goes in as its bit pattern, because the shape is made of integers and this
        // loses nothing.
        return std::array<std::uint64_t, 3>{length, HistoryBuffer::line_bytes(length),
                                            std::bit_cast<std::uint32_t>(line.sample_rate())};
    };
    const auto l = sizing(left_);
    const auto r = sizing(right_);
    return NodeStateShape::of<ChorusNode>(StateShapeCode::Chorus,
                                          {l[0], l[1], l[2], r[0], r[1], r[2]});
}

} // namespace fx_core
