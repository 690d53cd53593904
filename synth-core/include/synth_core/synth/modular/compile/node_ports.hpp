// The ports of the 38 node kinds: how many inputs and outputs a node has,
// what an input reads while no cable feeds it, and which connected inputs
// take over a node's gating at note start. The counts are those the node
// adapters rely on; for the bank kinds (unison, the sample-and-hold bank,
// the trigger delay, the sequential switch and the control sequencer) they
// grow with the member count of the kind word, a count of 0 counting as 1.
#pragma once

#include <synth_core/synth/modular/compile/node_storage_kind.hpp>

#include <cstddef>
#include <cstdint>

namespace synth_core::modular {

// What an input without cables reads.
enum class DefaultSource : std::uint8_t {
    Zero = 0,
    VoiceFrequency = 1, // the voice's frequency in Hz: a base-frequency input
    Gate = 2,           // 1 while the voice's key is held, else 0
    One = 3,            // 1: an amplitude, enable or run input
    Input = 4,          // the value gathered for another input of the node
};

struct NodePorts {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    friend constexpr bool operator==(const NodePorts&, const NodePorts&) = default;
};

// The port counts of a node of this kind word.
[[nodiscard]] NodePorts ports_of(const NodeStorageKind& kind) noexcept;

// What input `port` of a node of `kind` reads without cables (Zero for a
// port the kind does not name).
[[nodiscard]] DefaultSource default_source(NodeKindTag kind, std::size_t port) noexcept;

// Whether a cable into input `port` takes the node's gating at note start
// away from the voice: the gate inputs of the envelope, the contour
// envelope, the function generator (both gates), additive and spectral
// morph (the partial envelopes' gate), the sample player and the granular
// node.
[[nodiscard]] bool gates_note_start(NodeKindTag kind, std::size_t port) noexcept;

} // namespace synth_core::modular
