// Everything a device output needs to build and start its engine, the
// preflight that checks the whole set-up before anything is built, and the
// two direct roads from a description to the engine.
#pragma once

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/output/prepare_options.hpp>
#include <synth_core/synth/source_program/callback_limits.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace dsp_core {
class MemoryBudget;
} // namespace dsp_core

namespace synth_core {
class SynthEngine;
} // namespace synth_core

namespace synth_core::output {

struct EngineBuildOptions {
    std::optional<ReplacementOptions> replacement{};
    // Source programs on this output and how much a callback may ask of them.
    std::optional<CallbackLimits> programs{};
    // A performance recorder of this command capacity (0: its default).
    std::optional<std::uint64_t> recording{};
    ReplacementRecordingOptions replacement_recording{};
    ObservationOptions observation{};
    std::optional<RenderAheadOptions> render_ahead{};
    std::optional<WorkBudget> work_budget{};
    fx_core::EffectBuses effect_buses{};
    std::vector<MpeInputConfig> input_routes{};
    std::optional<ClockOptions> clock{};
    // Build the engine through the scene document and its digest, rather
    // than straight from the description.
    bool scene_document = false;
    // The prepared output opens the engine's effect handoff channel (8
    // slots), through which new chains replace the running ones.
    bool effect_handoff = false;

    // The output's whole set-up, in order, first refusal wins: the source
    // programs (their callback limits, then replacement must be set up),
    // the observation policy, the render-ahead settings, the replacement
    // recording (its budget, its channel, then command recording and
    // replacement must both be set up), the recording capacity, the frame
    // clock settings, and the description's own checks under these options.
    [[nodiscard]] std::expected<void, PrepareError>
    preflight(const EngineDescription& description) const;

    // The preflight, then whether the description's prepared sources were
    // admitted to `budget`.
    [[nodiscard]] std::expected<void, PrepareError>
    preflight_with_budget(const EngineDescription& description,
                          const dsp_core::MemoryBudget& budget) const;

    // What the prepared output reads of these options.
    [[nodiscard]] PrepareOptions prepare_options() const;
};

class SceneEngine {
public:
    // The engine options of the build: replacement and work budget copied,
    // effect buses and input routes cloned.
    [[nodiscard]] static EngineOptions prepare_description(const EngineBuildOptions& options);

    // The budgeted preflight, then the engine charged to `budget`.
    [[nodiscard]] static std::expected<SynthEngine, PrepareError>
    build_a(EngineBuildOptions options, EngineDescription description,
            const dsp_core::MemoryBudget& budget, float sample_rate);

    // The engine without limits and without the preflight: only the
    // description's own checks refuse.
    [[nodiscard]] static std::expected<SynthEngine, PrepareError>
    build_b(EngineBuildOptions options, EngineDescription description, float sample_rate);
};

} // namespace synth_core::output
