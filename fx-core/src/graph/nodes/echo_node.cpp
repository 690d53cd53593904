// Parameter hand-off of the echo node.
#include <fx_core/graph/nodes/echo_node.hpp>

#include <base_core/same_bits.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

using base_core::same_bits;

// Hands ten values to the echo engine in three parts: slots 0 to 5 as its settings, slot 6 as the
// offset, and slots 7 to 9 as the wet tone. handed_ keeps the last values, and a part reaches the
// engine only when its bits have changed.
constexpr std::size_t offset_slot = 6;
constexpr std::size_t tone_slot = 7;

EchoSettings settings_of(std::span<const double> values) noexcept {
    return {values[0], values[1], values[2], values[3], values[4], values[5] >= 0.5};
}

std::span<const double> echo_values(std::span<const double> values) noexcept {
    LUTMORA_INVARIANT(values.size() >= EchoNode::parameter_count,
                      "an echo node is handed its ten parameters");
    return values.first(EchoNode::parameter_count);
}

} // namespace

// echo_values checks the count while the engine is being built, before the body indexes the values
// directly.
EchoNode::EchoNode(std::uint64_t frames, std::span<const double> values, float sample_rate)
    : engine_(frames, sample_rate, settings_of(echo_values(values))) {
    engine_.set_offset_ms(values[offset_slot]);
    engine_.set_wet_tone(values[tone_slot], values[tone_slot + 1], values[tone_slot + 2]);
    std::ranges::copy(echo_values(values), handed_.begin());
}

void EchoNode::set_parameters(const ParameterSlots& slots) noexcept {
    const auto values = echo_values(std::span(slots.values).first(slots.count));
    const std::span<const double> handed = handed_;
    if (!same_bits(values.first(offset_slot), handed.first(offset_slot))) {
        engine_.configure(settings_of(values));
    }
    // A non-finite offset is not passed on but is still recorded below, so the next finite one
    // counts as a change.
    if (!same_bits(values[offset_slot], handed[offset_slot]) &&
        std::isfinite(values[offset_slot])) {
        engine_.set_offset_ms(values[offset_slot]);
    }
    if (!same_bits(values.subspan(tone_slot), handed.subspan(tone_slot))) {
        engine_.set_wet_tone(values[tone_slot], values[tone_slot + 1], values[tone_slot + 2]);
    }
    // This must come last: handed is a view of handed_, and copying earlier would make every part
    // look unchanged.
    std::ranges::copy(values, handed_.begin());
}

} // namespace fx_core
