// Checkpoint twins: two voices built from the same compiled patch and the
// same prepared resources at the same rates, so that every node storage of
// one has the layout of the other's and only the values differ. A copy
// makes the destination continue exactly where the source stands: it takes
// everything rendering changes (smoothers and controls, pending sets,
// modulation overlays, node states, the voice's own render state) and
// nothing construction fixed, into lists that already have the source's
// sizes, so it allocates nothing.
//
// `NodeCheckpoint::copy_state_from(destination, source)`:
//   1. the twins test: the same patch and resources objects and the same
//      source and graph rates bit for bit (`VoiceLayoutIdentity`), else
//      false with nothing written;
//   2. every node storage (below), for the nodes both voices have;
//   3. the signal slots and the input scratch;
//   4. the wide carrier, on both voices or neither;
//   5. the transport ring, on both or neither;
//   6. the mono glide, on both or neither;
//   7. the graph return (of one return law) and the amplitude envelope (of
//      one envelope law);
//   8. the note serial, the transport, the pitch caches and the pitch
//      offset with its smoother, the voice settings and their smoothers,
//      note, velocity, fade and flags, and the performance lanes whole;
//   9. true.
// One node storage: smoothers of one form (the binary32 and binary64 forms
// differing is "checkpoint construction precision", the compensated one
// "checkpoint target precision"), the binary32 and binary64 values, the
// pending set, the overlay (on both or neither), then the state: the
// source's storage kind must be the destination's (`kind_mismatch_text`
// names what differs) and each kind copies its run-time fields, after the
// law a kind may hold in several forms is found to match.
//
// Inside twins every difference of shape or law is a program fault, its
// text prefixed with "internal error: entered unreachable code: ": twins
// built by one runtime never differ.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <string_view>

namespace synth_core::modular {

struct ModularVoice;
struct NodeState;
struct NodeStorage;

struct NodeCheckpoint {
    // Continues `destination` where its twin `source` stands; false, with
    // nothing written, when they are not twins.
    [[nodiscard]] static bool copy_state_from(ModularVoice& destination,
                                              const ModularVoice& source) noexcept;

    // One node storage of a twin, and its kind's state.
    static void copy_storage(NodeStorage& destination, const NodeStorage& source) noexcept;
    static void copy_state(NodeState& destination, const NodeState& source) noexcept;

    // The fault text for a destination whose storage kind is not `source`'s.
    [[nodiscard]] static std::string_view kind_mismatch_text(StorageKind source) noexcept;
};

} // namespace synth_core::modular
