// The direct roads from a description to a device output's engine.
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/build/engine_build_options.hpp>

#include <utility>

namespace synth_core::output {
namespace {

// Common end of both roads. The description is taken by reference and moved into the engine, so
// the caller's object is spent afterwards, even if the engine reports an error.
std::expected<SynthEngine, PrepareError> build(EngineBuildOptions& options,
                                               EngineDescription& description,
                                               std::optional<dsp_core::MemoryBudget> budget,
                                               float sample_rate) {
    auto engine =
        SynthEngine::from_description(SceneEngine::prepare_description(options),
                                      std::move(description), std::move(budget), sample_rate);
    if (!engine) {
        return std::unexpected(PrepareError{message(engine.error())});
    }
    return std::move(*engine);
}

} // namespace

// The one place that picks the engine's share of the build options. Preflight, the scene document
// and the direct build call it, so a field added here reaches the check and the construction
// together.
EngineOptions SceneEngine::prepare_description(const EngineBuildOptions& options) {
    return EngineOptions{options.replacement, options.work_budget, options.effect_buses,
                         options.input_routes};
}

// Runs the budgeted preflight itself, so a caller that skipped it still gets a refusal before
// construction starts. A request that was already prepared is checked a second time.
std::expected<SynthEngine, PrepareError> SceneEngine::build_a(EngineBuildOptions options,
                                                              EngineDescription description,
                                                              const dsp_core::MemoryBudget& budget,
                                                              float sample_rate) {
    if (auto checked = options.preflight_with_budget(description, budget); !checked) {
        return std::unexpected(checked.error());
    }
    return build(options, description, budget, sample_rate);
}

std::expected<SynthEngine, PrepareError>
SceneEngine::build_b(EngineBuildOptions options, EngineDescription description, float sample_rate) {
    // An empty optional tells the engine that no memory budget applies.
    return build(options, description, std::nullopt, sample_rate);
}

} // namespace synth_core::output
