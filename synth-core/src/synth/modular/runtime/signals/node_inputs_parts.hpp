// The input gathering's parts, shared by the gathering entries and the
// graph step, which inlines the binary32 form into its node loop. Private
// to the runtime.
#pragma once

#include <synth_core/synth/modular/numeric/affine_sum.hpp>
#include <synth_core/synth/modular/runtime/signals/node_inputs.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {
namespace node_inputs_detail {

// NaN and both infinities become 0 rather than the limit, so a broken sum falls silent instead of
// sticking at full level; finite sums are clamped to plus or minus the limit.
template <typename T>
[[nodiscard]] T bounded(T s) noexcept {
    constexpr T limit = static_cast<T>(NodeInputs::signal_limit);
    return std::isfinite(s) ? std::clamp(s, -limit, limit) : T{0};
}

// Rounds a parameter to binary32. The plain binary64 sum uses it as well, so both forms work with
// the same gains and offsets.
[[nodiscard]] inline float narrow(const ParameterValue& value) noexcept {
    return static_cast<float>(value.widened());
}

// The source index comes from the compiled cable, so it is checked against the voice's slots
// before the read.
template <typename T>
[[nodiscard]] T slot_value(std::span<const T> slots, std::uint32_t source) noexcept {
    LUTMORA_INVARIANT(source < slots.size(), "a cable reads a signal slot of its voice");
    return slots[source];
}

// Plan and taps run parallel to the inputs and their cables: cable k of input i has its delay at
// plan[i].taps[k].
[[nodiscard]] inline const CableTap& tap_of(std::span<const TimedInput> plan, std::size_t input,
                                            std::size_t cable) noexcept {
    LUTMORA_INVARIANT(input < plan.size() && cable < plan[input].taps.size(),
                      "a timed cable has its tap");
    return plan[input].taps[cable];
}

// The values of every input below `count`; `cable_sum(i)` forms a
// connected input's sum, `gate(i)` an unconnected gate input's value.
template <typename T, typename CableSum, typename Gate>
[[gnu::always_inline]] inline void gather_into(std::span<const InputPlan> inputs, std::size_t count,
                                               const VoiceContext<T>& voice, std::span<T> out,
                                               CableSum&& cable_sum, Gate&& gate) noexcept {
    LUTMORA_INVARIANT(count <= out.size(), "a node's input span holds its inputs");
    for (std::size_t i = 0; i < count; ++i) {
        const InputPlan& input = inputs[i];
        // Connected inputs ignore their default source. Only their sums are bounded; the defaults
        // below are stored as they are.
        if (input.connected()) {
            out[i] = bounded(cable_sum(i));
            continue;
        }
        switch (input.default_source) {
        case DefaultSource::VoiceFrequency:
            out[i] = voice.frequency;
            break;
        case DefaultSource::Gate:
            out[i] = gate(i);
            break;
        case DefaultSource::One:
            out[i] = T{1};
            break;
        case DefaultSource::Input:
            LUTMORA_INVARIANT(input.default_input < out.size(),
                              "a copied input lies in the node's input span");
            // Inputs are filled in ascending order, so a copied input with a lower index already
            // holds this sample's value, after any bounding.
            out[i] = out[input.default_input];
            break;
        default:
            out[i] = T{0};
            break;
        }
    }
}

// Adds gain · source + offset for each cable, in cable order. Because every addition rounds,
// another order can change the last bits.
template <typename SourceOf>
[[nodiscard, gnu::always_inline]] inline float sum32(const InputPlan& input,
                                                     SourceOf&& source_of) noexcept {
    // Negative zero is the neutral start for addition: a single term of -0 stays -0, while a start
    // of +0 would turn it into +0. With gain 0.5, source 0.8 and offset 0.1 the sum is 0.5.
    float s = -0.0f;
    for (std::size_t k = 0; k < input.cables.size(); ++k) {
        const InputCable& cable = input.cables[k];
        s = s + (narrow(cable.gain) * source_of(k) + narrow(cable.offset));
    }
    return s;
}

// The precise form hands the cables to AffineSum with their gains and offsets not narrowed here;
// the plain form is an ordinary running sum in binary64.
template <typename SourceOf>
[[nodiscard]] double sum64(const InputPlan& input, bool precise, SourceOf&& source_of) noexcept {
    if (precise) {
        return AffineSum::accumulate_precise(input.cables, source_of).value();
    }
    double s = -0.0;
    for (std::size_t k = 0; k < input.cables.size(); ++k) {
        const InputCable& cable = input.cables[k];
        // The parameter passes through binary32 before it is widened, so a gain of 0.1 enters as
        // about 0.1000000015; only the source value and the arithmetic have full binary64
        // precision.
        const double gain = static_cast<double>(narrow(cable.gain));
        const double offset = static_cast<double>(narrow(cable.offset));
        s = s + (offset + gain * source_of(k));
    }
    return s;
}

// The gate an unconnected gate input sees. Without a delay it is the live gate and needs neither
// ring nor history, so ring may be null; with one, both must exist, and missing_history is the
// text of the failed check.
template <typename T>
[[nodiscard]] T delayed_gate(std::span<const TimedInput> plan, std::size_t input, T gate,
                             const BasicTransportRing<T>* ring, const TransportMetadata& metadata,
                             const char* missing_history) noexcept {
    LUTMORA_INVARIANT(input < plan.size(), "a timed input has its plan");
    const std::uint16_t delay = plan[input].gate_delay;
    if (delay == 0) {
        return gate;
    }
    LUTMORA_INVARIANT(ring != nullptr && metadata.gate_history_base.has_value(), missing_history);
    return ring->read(*metadata.gate_history_base, delay);
}

// NodeInputs::gather's body, inline for the graph step's loop.
[[gnu::always_inline]] inline void gather_binary32(std::span<const InputPlan> inputs,
                                                   std::span<const float> slots,
                                                   const VoiceContext<float>& voice,
                                                   std::span<float> out) noexcept {
    // The cable and gate callbacks are passed as lambdas so that they can be inlined into the node
    // loop. The gate is the live one, since this form has no ring to read from.
    gather_into<float>(
        inputs, inputs.size(), voice, out,
        [&](std::size_t i) {
            return sum32(inputs[i], [&](std::size_t k) {
                return slot_value(slots, inputs[i].cables[k].source);
            });
        },
        [&](std::size_t) { return voice.gate; });
}

} // namespace node_inputs_detail

} // namespace synth_core::modular
