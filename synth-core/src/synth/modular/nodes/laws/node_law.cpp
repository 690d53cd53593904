// Value resolution against a catalog row and the control addressing of the
// indexed kinds.
#include <synth_core/synth/modular/nodes/laws/node_law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

namespace synth_core::modular {
namespace {

// Brings parameter values into the range their catalog row allows, and finds catalog positions for
// the controls of a fixed list of node kinds. Single floats and variant-held values go through the
// same template, so both follow the same steps in the same precision they came in. Rows measured
// in Hertz get a ceiling that also depends on the sample rate. No state is kept between calls.
constexpr float lowest_rate = 8000.0f;
constexpr float highest_rate = 384000.0f;
constexpr float frequency_fraction = 0.45f;
constexpr float fallback_limit = 21600.0f; // 0.45 × 48000

template <typename Number>
[[nodiscard]] Number resolve(const NodeParameterDescriptor& descriptor, Number value,
                             float sample_rate) noexcept {
    float upper = descriptor.maximum;
    if (descriptor.unit == ParameterUnit::Hertz) {
        const float limit = NodeLaw::frequency_limit(sample_rate);
        // A NaN maximum counts as no ceiling of its own, so the sample-rate limit takes its place.
        if (std::isnan(upper) || upper > limit) {
            upper = limit;
        }
    }
    LUTMORA_INVARIANT(descriptor.minimum <= upper,
                      "a catalog row's minimum lies below its maximum");
    // Infinities are replaced by the default as well, not clamped to the nearer bound. The default
    // then passes through the same clamp.
    if (!std::isfinite(value)) {
        value = static_cast<Number>(descriptor.default_value);
    }
    value = std::max(value, static_cast<Number>(descriptor.minimum));
    value = std::min(value, static_cast<Number>(upper));
    // Rounding comes after the clamp and takes halves away from zero: 2.5 becomes 3.
    if (descriptor.is_integral()) {
        value = std::round(value);
    }
    return value;
}

// The seven kinds whose controls are addressed by count byte and item.
constexpr std::array<NodeKindTag, 7> indexed_kinds{
    NodeKindTag::SampleHoldBank,    NodeKindTag::TriggerDelay,     NodeKindTag::ControlSequencer,
    NodeKindTag::FunctionGenerator, NodeKindTag::SequentialSwitch, NodeKindTag::Unison,
    NodeKindTag::Additive,
};

} // namespace

// The rate is clamped before scaling: 48000 gives 21600, while 1000 is raised to 8000 and gives
// 3600.
float NodeLaw::frequency_limit(float sample_rate) noexcept {
    if (!std::isfinite(sample_rate)) {
        return fallback_limit;
    }
    return std::clamp(sample_rate, lowest_rate, highest_rate) * frequency_fraction;
}

ParameterValue NodeLaw::resolve_value(const NodeParameterDescriptor& descriptor,
                                      ParameterValue value, float sample_rate) noexcept {
    return std::visit(
        [&](auto number) { return ParameterValue{resolve(descriptor, number, sample_rate)}; },
        value.value);
}

float NodeLaw::resolve_binary32(const NodeParameterDescriptor& descriptor, float value,
                                float sample_rate) noexcept {
    return resolve(descriptor, value, sample_rate);
}

std::optional<std::size_t> ControlIndex::lookup(NodeKindTag kind, std::uint8_t count,
                                                ParameterId id, std::uint8_t item) noexcept {
    // Kinds outside the list get no position, and the catalog is not consulted.
    if (std::find(indexed_kinds.begin(), indexed_kinds.end(), kind) == indexed_kinds.end()) {
        return std::nullopt;
    }
    return catalog_position(kind, count, NodeParameter{id, item});
}

} // namespace synth_core::modular
