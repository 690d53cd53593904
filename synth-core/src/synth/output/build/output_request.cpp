/*
 * Turns a description, its build options and a device handle into a checked request, and that
 * request into an engine. Preparation runs the preflight, with the budget if there is one, and
 * keeps the inputs only on success. Building then takes one of two routes: straight through
 * SceneEngine, or through an encoded scene document that SceneLoader reads back. Errors from the
 * layers below are turned into PrepareError text, or into OutputError for callers of
 * build_for_output.
 */
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/build/output_request.hpp>

#include <synth_core/synth/scene/scene_document.hpp>
#include <synth_core/synth/scene/scene_loader.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace synth_core::output {

std::expected<OutputRequest, PrepareError>
OutputRequest::prepare(EngineDescription description, EngineBuildOptions build, DeviceHandle device,
                       std::optional<dsp_core::MemoryBudget> budget, std::uint32_t sample_rate) {
    // The preflight must run before the moves below, since it reads the description and options
    // that the request then takes over.
    auto checked =
        budget ? build.preflight_with_budget(description, *budget) : build.preflight(description);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    return OutputRequest(std::move(description), std::move(build), std::move(device),
                         std::move(budget), sample_rate);
}

std::expected<SynthEngine, PrepareError> OutputRequest::build_engine() {
    // Building moves description_ out of the request, so a second call would work on an emptied
    // description; the flag is set before any step can fail, which rules out a retry as well.
    LUTMORA_INVARIANT(!built_, "an output request builds its engine once");
    built_ = true;
    const auto rate = static_cast<float>(sample_rate_);
    if (!build_.scene_document) {
        if (budget_) {
            return SceneEngine::build_a(build_, std::move(description_), *budget_, rate);
        }
        return SceneEngine::build_b(build_, std::move(description_), rate);
    }
    auto scene = SceneDocument::encode_digest(sample_rate_, std::move(description_),
                                              SceneEngine::prepare_description(build_));
    if (!scene) {
        return std::unexpected(PrepareError{message(scene.error())});
    }
    // The digest is copied out before the scene is moved into the loader. The direct route returns
    // earlier and leaves scene_digest_ untouched.
    scene_digest_ = scene->digest;
    auto engine = budget_ ? SceneLoader::build_engine_streamed(std::move(*scene), *budget_)
                          : SceneLoader::build_engine(std::move(*scene));
    if (!engine) {
        return std::unexpected(PrepareError{message(engine.error())});
    }
    return std::move(*engine);
}

std::expected<OutputRequest, OutputError>
build_for_output(EngineDescription description, EngineBuildOptions build, DeviceHandle device,
                 std::optional<dsp_core::MemoryBudget> budget, std::uint32_t sample_rate) {
    auto request = OutputRequest::prepare(std::move(description), std::move(build),
                                          std::move(device), std::move(budget), sample_rate);
    if (!request) {
        return std::unexpected(OutputError::invalid_input(std::move(request.error().text)));
    }
    return std::move(*request);
}

} // namespace synth_core::output
