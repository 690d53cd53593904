// What one modular voice takes in a mapping install: the compiled patch it
// is to render from now on and, for each node the host lists, the node's
// new modulation overlay (none for a node the new patch does not
// modulate). Built away from the render thread; the install exchanges
// its contents with the voice's, so that afterwards the record holds the
// voice's previous patch and previous overlays and their release happens
// where the record is dropped, never on the render thread.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace synth_core::modular {

struct VoiceMappingUpdate {
    std::shared_ptr<const CompiledPatch> patch{};
    // One slot per listed node, in the list's order.
    std::vector<std::optional<ModulationOverlay>> modulation{};
};

} // namespace synth_core::modular
