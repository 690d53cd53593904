// The instrument factory: instrument descriptions become boxed instruments,
// and replacement sources are prepared and checked against their engine.
//
// The factory sits on top of the instruments: its source builds every kind
// (synth/instruments, synth/generation), while the contract
// (synth/instrument/contract: the model, its parameters and descriptions,
// staged views, input profiles, sample buffers) sits under them. An
// instrument includes the contract, never this header; the engine and the
// source programs include this one.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/replacement_error.hpp>
#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/instrument/contract/instrument_description.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/latency/alignment_delay.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <dsp_core/memory/resources.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace synth_core {

using InstrumentBox = std::unique_ptr<InstrumentModel>;

// What a replacement source is prepared against: a shared, read-only
// record of the engine that will take it.
struct PreparationContext {
    std::uint64_t track_count = 0;
    std::uint64_t tail_capacity = 0; // old-tail slots per track, also the largest group
    std::vector<bool> mpe_tracks;    // per track: whether it takes MPE input
    float latency_ceiling = 0.0f;    // the reserved latency ceiling, frames
    std::optional<dsp_core::MemoryBudget> limits; // the pool to charge, when limited
    float sample_rate = 48000.0f;
    float target = 0.0f;    // the engine's alignment target latency, frames
    std::uint8_t admit = 0; // 1: admit the instrument's staged storage
};

// An instrument with everything a track needs to start playing it.
struct PreparedSource {
    std::array<std::uint64_t, 2> identity{};
    std::optional<WorkVector> work_model;
    latency::AlignmentDelay alignment;
    InstrumentBox instrument;
    fx_core::smoothing::ParameterSmoother gain; // at 1.0, 15 ms
    std::uint64_t caller_reference = 0;         // the caller's, stored unchanged
    std::uint64_t track = 0;
    std::shared_ptr<const PreparationContext> context; // kept alive by the source
};

struct InstrumentFactory {
    InstrumentFactory() = delete;

    // The instrument `description` asks for at the factory's rate
    // (non-finite → 48000, else 8000 ..= 384000 rounded to a whole number),
    // with description.voice_count() voices. Refused:
    //   - UnsupportedInstrument when `limits` are given and the kind is not
    //     modular (only modular instruments are built under limits), before
    //     anything is built;
    //   - UnavailableInstrument for a kind this build cannot construct
    //     (every kind but the modular one), and for a sampler without a
    //     sample.
    // Every instrument but the piano (with the description's bank, or modal
    // voices without one) arrives inside a SustainWrapper.
    // Builds on the calling thread and allocates everything the instrument
    // will use; memory exhaustion aborts the program.
    [[nodiscard]] static std::expected<InstrumentBox, AdmissionError>
    build_with_limits(const InstrumentDescription& description,
                      const std::optional<dsp_core::MemoryBudget>& limits, std::uint8_t admit,
                      float sample_rate) noexcept;

    // build_with_limits without limits and without admission; its only
    // refusal is UnavailableInstrument (a refusal about limits here is the
    // program fault "ordinary instrument construction has no resource
    // limit").
    [[nodiscard]] static std::expected<InstrumentBox, AdmissionError>
    build(const InstrumentDescription& description, float sample_rate) noexcept;

    // Builds the instrument for `track` against `context` and checks it, in
    // order: the track must exist (MissingTrack), the instrument must build
    // (Admission with the factory's refusal), its latency must not exceed
    // the ceiling (LatencyAboveCeiling), an MPE track needs an instrument
    // that accepts identified notes and a track layout
    // (MpeInputUnsupported), and its alignment delay to the context's
    // target must plan (Admission). A refused instrument is dropped before
    // the error returns. The gain starts at 1.0 with a 15 ms coefficient.
    [[nodiscard]] static std::expected<PreparedSource, ReplacementError>
    prepare_source(std::shared_ptr<const PreparationContext> context,
                   std::uint64_t caller_reference, std::uint64_t track,
                   std::array<std::uint64_t, 2> identity,
                   const InstrumentDescription& description) noexcept;

    // prepare_source for an instrument the caller built (not null): the
    // same checks from the track on, without building.
    [[nodiscard]] static std::expected<PreparedSource, ReplacementError>
    prepare_instrument(std::shared_ptr<const PreparationContext> context,
                       std::uint64_t caller_reference, std::uint64_t track,
                       std::array<std::uint64_t, 2> identity, InstrumentBox instrument) noexcept;
};

} // namespace synth_core
