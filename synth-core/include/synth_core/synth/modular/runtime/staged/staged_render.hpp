// What one staged frame of a modular voice comes to: rendered, silent, or
// the fault it stopped at. `ModularRuntime::render_staged`
// (modular_runtime.hpp) renders the frame; the staged block stops at the
// first fault and names the voice.
#pragma once

#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <cstdint>
#include <expected>

namespace synth_core::modular {

// Where a staged frame stopped: a node of the binary32 graph or of the
// wide epoch (its id in the compiled patch) with its failure, and the
// graph sample of the frame (0 to 3) at which it failed.
struct RenderFault {
    enum class Origin : std::uint8_t {
        Node = 0,
        WideEpoch = 1,
    };

    Origin origin = Origin::Node;
    std::uint32_t node = 0;
    phase_reconstruction::MomentSourceError failure{};
    std::uint8_t graph_sample = 0;

    friend bool operator==(const RenderFault&, const RenderFault&) = default;
};

// True when the voice sounded and the frame was rendered, false when it
// was silent and nothing happened.
using StagedFrameResult = std::expected<bool, RenderFault>;

} // namespace synth_core::modular
