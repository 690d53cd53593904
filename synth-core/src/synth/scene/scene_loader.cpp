/*
 * Builds a SynthEngine from a PreparedScene after confirming that its external assets still match
 * their saved references. Both entry points verify first and then hand over to build; the streamed
 * one also checks admission against a memory budget in between.
 */
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/scene/scene_loader.hpp>

#include <synth_core/synth/scene/document/assets.hpp>

#include <optional>
#include <utility>

namespace synth_core {
namespace {

// Reads each file again and stops at the first one that fails. An empty list succeeds at once.
std::expected<void, SceneError>
verify_external_assets(const std::vector<ExternalAssetReference>& references) {
    for (const ExternalAssetReference& reference : references) {
        auto read = SceneAsset::read_and_digest(reference.path);
        if (!read) {
            return std::unexpected(read.error());
        }
        // Length and digest must both match; a difference in either gives ExternalAssetMismatch.
        if (read->length != reference.length || read->digest != reference.digest) {
            return std::unexpected(SceneError{SceneError::ExternalAssetMismatch{}});
        }
    }
    return {};
}

// Moves the options and description out of the scene, so the caller must not use those members
// afterwards.
std::expected<SynthEngine, SceneError> build(PreparedScene& scene,
                                             std::optional<dsp_core::MemoryBudget> budget) {
    auto engine =
        SynthEngine::from_description(std::move(scene.options), std::move(scene.description),
                                      std::move(budget), static_cast<float>(scene.sample_rate));
    if (!engine) {
        return std::unexpected(SceneError{SceneError::Synth{std::move(engine.error())}});
    }
    return std::move(*engine);
}

} // namespace

std::expected<SynthEngine, SceneError> SceneLoader::build_engine(PreparedScene scene) {
    if (auto verified = verify_external_assets(scene.external_assets); !verified) {
        return std::unexpected(verified.error());
    }
    return build(scene, std::nullopt);
}

std::expected<SynthEngine, SceneError>
SceneLoader::build_engine_streamed(PreparedScene scene, const dsp_core::MemoryBudget& budget) {
    if (auto verified = verify_external_assets(scene.external_assets); !verified) {
        return std::unexpected(verified.error());
    }
    // Must come before build, which moves the description away.
    if (auto admitted = scene.description.check_admitted(budget); !admitted) {
        return std::unexpected(
            SceneError{SceneError::Synth{SynthError{SynthError::Admission{admitted.error()}}}});
    }
    return build(scene, budget);
}

} // namespace synth_core
