// Design requests of the equalizer node.
#include <fx_core/graph/nodes/equalizer_node.hpp>

#include <base_core/invariant.hpp>
#include <base_core/same_bits.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace fx_core {
namespace {

using base_core::same_bits;

// Turns the equalizer's values into a biquad design request for the filter stage. The shape given
// to the constructor decides how many values are read, two for a cutoff and three otherwise.
// handed_ and handed_count_ remember the last values, so a new design is requested only when they
// change.
[[nodiscard]] bool is_cutoff(FilterBandShape shape) noexcept {
    return shape == FilterBandShape::Lowpass || shape == FilterBandShape::Highpass;
}

[[nodiscard]] filter_core::BiquadKind biquad_kind(FilterBandShape shape) noexcept {
    using filter_core::BiquadKind;
    switch (shape) {
    case FilterBandShape::Peak:
        return BiquadKind::Peaking;
    case FilterBandShape::LowShelf:
        return BiquadKind::LowShelf;
    case FilterBandShape::HighShelf:
        return BiquadKind::HighShelf;
    case FilterBandShape::Lowpass:
        return BiquadKind::LowPass;
    case FilterBandShape::Highpass:
        return BiquadKind::HighPass;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new shape lacks its case.
    return BiquadKind::Peaking;
}

// The request formed by the values in descriptor order.
[[nodiscard]] filter_core::BiquadParams request(FilterBandShape shape,
                                                std::span<const double> values) noexcept {
    const std::size_t needed = is_cutoff(shape) ? 2 : 3;
    LUTMORA_INVARIANT(values.size() >= needed && values.size() <= parameter_slot_count,
                      "an equalizer is handed the parameters of its shape");
    if (is_cutoff(shape)) {
        // A cutoff's second value goes to the third field, with the gain set to zero: 1000 and 0.7
        // become 1000, 0.0, 0.7. The other shapes pass their three values straight through.
        return {values[0], 0.0, values[1], biquad_kind(shape)};
    }
    return {values[0], values[1], values[2], biquad_kind(shape)};
}

} // namespace

EqualizerNode::EqualizerNode(FilterBandShape shape, std::span<const double> values,
                             float sample_rate) noexcept
    : shape_(shape), stage_(request(shape, values), sample_rate) {
    // The constructor's values count as handed on.
    handed_count_ = std::min(values.size(), handed_.size());
    std::ranges::copy(values.first(handed_count_), handed_.begin());
}

void EqualizerNode::set_parameters(const ParameterSlots& slots) noexcept {
    LUTMORA_INVARIANT(slots.count <= parameter_slot_count,
                      "a node is handed at most 16 parameter slots");
    const auto values = std::span(slots.values).first(std::min(slots.count, handed_.size()));
    // The lengths are compared as well, so a different number of values counts as a change even
    // when the shared ones match. Bits are compared so that an unchanged NaN does not ask for a
    // new design each time.
    if (std::ranges::equal(values, std::span(handed_).first(handed_count_),
                           [](double a, double b) { return same_bits(a, b); })) {
        return;
    }
    stage_.set_params(request(shape_, std::span(slots.values).first(slots.count)));
    std::ranges::copy(values, handed_.begin());
    handed_count_ = values.size();
}

// Clears only the channels' running state; the parameters and handed_ stay, so the same values
// need no new design afterwards.
void EqualizerNode::reset() noexcept {
    stage_.channels = {};
}

} // namespace fx_core
