// Node input gathering in its four forms.
#include <synth_core/synth/modular/runtime/signals/node_inputs.hpp>

#include "node_inputs_parts.hpp"

#include <algorithm>

namespace synth_core::modular {

// Every cable reads its source's current slot and the gate is the voice's own, with no delay. The
// body is shared with the graph step, so both give the same values.
void NodeInputs::gather(std::span<const InputPlan> inputs, std::span<const float> slots,
                        const VoiceContext<float>& voice, std::span<float> out) noexcept {
    node_inputs_detail::gather_binary32(inputs, slots, voice, out);
}

// Like gather, but each cable and each unconnected gate input may read a delayed value from the
// ring.
void NodeInputs::gather_timed(std::span<const InputPlan> inputs, std::span<const float> slots,
                              const VoiceContext<float>& voice, std::span<const TimedInput> plan,
                              const TransportRing& ring, const TransportMetadata& metadata,
                              std::span<float> out) noexcept {
    using namespace node_inputs_detail;
    // Stops at the shorter of inputs and plan; outputs past that point are left untouched.
    gather_into<float>(
        inputs, std::min(inputs.size(), plan.size()), voice, out,
        [&](std::size_t i) {
            return sum32(inputs[i], [&](std::size_t k) {
                const CableTap& tap = tap_of(plan, i, k);
                // A tap without delay reads the live slot; any other reads that many samples back
                // in the source's history. With delays 0 and 3, one input sums a current value and
                // one from three samples ago.
                return tap.delay > 0 ? ring.read(tap.ring_base, tap.delay)
                                     : slot_value(slots, inputs[i].cables[k].source);
            });
        },
        [&](std::size_t i) {
            return delayed_gate(plan, i, voice.gate, &ring, metadata,
                                "compiler bound gate history");
        });
}

// The binary64 form without delays. The flag precise selects how cables are summed and has no
// effect on unconnected inputs.
void NodeInputs::gather_wide(std::span<const InputPlan> inputs, std::span<const double> slots,
                             const VoiceContext<double>& voice, bool precise,
                             std::span<double> out) noexcept {
    using namespace node_inputs_detail;
    gather_into<double>(
        inputs, inputs.size(), voice, out,
        [&](std::size_t i) {
            return sum64(inputs[i], precise, [&](std::size_t k) {
                return slot_value(slots, inputs[i].cables[k].source);
            });
        },
        [&](std::size_t) { return voice.gate; });
}

// The binary64 form with delays. It walks all the inputs, so the plan must have an entry for every
// connected or gate input and a tap for every cable.
void NodeInputs::gather_wide_timed(std::span<const InputPlan> inputs, std::span<const double> slots,
                                   const VoiceContext<double>& voice, bool precise,
                                   std::span<const TimedInput> plan, const WideTransportRing* ring,
                                   const TransportMetadata& metadata,
                                   std::span<double> out) noexcept {
    using namespace node_inputs_detail;
    gather_into<double>(
        inputs, inputs.size(), voice, out,
        [&](std::size_t i) {
            // Any connected input needs the ring, even if all its taps have zero delay. An
            // unconnected gate input needs it only when its own delay is not zero.
            LUTMORA_INVARIANT(ring != nullptr, "compiled wide transport");
            return sum64(inputs[i], precise, [&](std::size_t k) {
                const CableTap& tap = tap_of(plan, i, k);
                return tap.delay > 0 ? ring->read(tap.ring_base, tap.delay)
                                     : slot_value(slots, inputs[i].cables[k].source);
            });
        },
        [&](std::size_t i) {
            return delayed_gate(plan, i, voice.gate, ring, metadata, "gate history");
        });
}

} // namespace synth_core::modular
