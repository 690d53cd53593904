// A node's input values, gathered once per graph sample before the node is
// evaluated. A connected input is the sum over its cables, in order, of
// gain × source + offset, clamped to ±1e6 (0 when not finite); an input
// without cables reads its default source unclamped: the voice frequency,
// the gate, 1, the value already gathered for another input of the node,
// or 0. In a graph with a timed loop a cable with a delay d > 0 reads its
// source's value d graph samples back from the transport ring, and a gate
// input with a gate delay reads the gate history there.
//
// Sums: binary32 forms start at −0 and add (gain × source + offset) in
// binary32 (binary64 gains and offsets rounded); the wide ordinary form
// adds (offset + gain × source) in binary64 with gain and offset taken as
// binary32 values; the wide precise form sums exact products and offsets
// as a double-double.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/modular/runtime/signals/transport_ring.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace synth_core::modular {

struct NodeInputs {
    static constexpr double signal_limit = 1e6;

    // Binary32 signals. `out` holds a value per input (a shorter span, a
    // slot past `slots` or a copied input past `out` is a program fault).
    static void gather(std::span<const InputPlan> inputs, std::span<const float> slots,
                       const VoiceContext<float>& voice, std::span<float> out) noexcept;
    // Binary32 signals of a timed graph: as many inputs as both the node
    // and its timed plan have.
    static void gather_timed(std::span<const InputPlan> inputs, std::span<const float> slots,
                             const VoiceContext<float>& voice, std::span<const TimedInput> plan,
                             const TransportRing& ring, const TransportMetadata& metadata,
                             std::span<float> out) noexcept;
    // Binary64 signals, ordinary or precise sums.
    static void gather_wide(std::span<const InputPlan> inputs, std::span<const double> slots,
                            const VoiceContext<double>& voice, bool precise,
                            std::span<double> out) noexcept;
    // Binary64 signals of a timed graph; a connected input without a ring
    // is the program fault "compiled wide transport".
    static void gather_wide_timed(std::span<const InputPlan> inputs, std::span<const double> slots,
                                  const VoiceContext<double>& voice, bool precise,
                                  std::span<const TimedInput> plan, const WideTransportRing* ring,
                                  const TransportMetadata& metadata,
                                  std::span<double> out) noexcept;
};

} // namespace synth_core::modular
