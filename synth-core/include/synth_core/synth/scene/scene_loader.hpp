// Builds the engine of a prepared scene: its external asset files are
// verified against the lengths and digests the document recorded, and with
// a resource pool the scene's prepared sources must have been admitted to
// it, before anything is built.
#pragma once

#include <synth_core/synth/scene/scene_document.hpp>
#include <synth_core/synth/scene/scene_error.hpp>

#include <dsp_core/memory/resources.hpp>

#include <expected>

namespace synth_core {

class SynthEngine;

class SceneLoader {
public:
    // Io when an external asset cannot be read, ExternalAssetMismatch when
    // its length or digest differs; then the engine at the scene's rate,
    // without resource limits (its refusal as Synth).
    [[nodiscard]] static std::expected<SynthEngine, SceneError> build_engine(PreparedScene scene);

    // As `build_engine`, with the admission check against `budget` (its
    // refusal as Synth(Admission)) and the engine charged to it.
    [[nodiscard]] static std::expected<SynthEngine, SceneError>
    build_engine_streamed(PreparedScene scene, const dsp_core::MemoryBudget& budget);
};

} // namespace synth_core
