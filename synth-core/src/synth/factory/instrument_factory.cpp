// Building instruments by kind, and preparing replacement sources.
#include <synth_core/synth/factory/instrument_factory.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>
#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace synth_core {

// Builds an instrument from its description and, for a replacement, checks it against a shared
// context and packs it with what it needs to take over a track. build and prepare_source both end
// in build_with_limits, which picks the concrete class by kind; prepare_source then hands the
// result to prepare_instrument, which also accepts an instrument built elsewhere. Failures come
// back as values: an AdmissionError from building, wrapped in a ReplacementError when preparing.
// Nothing here installs the source, so a refusal leaves only the new instrument to be discarded.
std::expected<InstrumentBox, AdmissionError>
InstrumentFactory::build_with_limits(const InstrumentDescription& description,
                                     const std::optional<dsp_core::MemoryBudget>& limits,
                                     std::uint8_t admit, float sample_rate) noexcept {
    // Only the modular host admits staged storage; its request joins the
    // host's plan with staged rendering.
    const InstrumentVariant kind = description.kind();
    if (limits && kind != InstrumentVariant::Modular) {
        return std::unexpected(AdmissionError{AdmissionError::UnsupportedInstrument{}});
    }
    // The cleaned rate is the one handed to every constructor below; the raw argument is not used
    // again.
    const float rate = sanitize_engine_sample_rate(sample_rate);
    const std::uint64_t voices = description.voice_count();
    const auto unavailable = [kind] {
        return std::unexpected(AdmissionError{
            AdmissionError::UnavailableInstrument{static_cast<std::uint32_t>(kind)}});
    };
    // Every kind but the piano, which keeps its own pedal and key table and
    // is returned as it is, is seen through the sustain wrapper; for
    // instruments that keep a pedal themselves it only clamps keys and turns
    // zero velocities into note-offs.
    const auto wrapped = [](InstrumentBox inner) -> InstrumentBox {
        return std::make_unique<SustainWrapper>(std::move(inner));
    };
    const InstrumentParameters& parameters = description.parameters;
    // Each case dereferences its parameter accessor without a check, so the description must hold
    // the parameters that match its kind.
    switch (kind) {
    case InstrumentVariant::Pluck:
        return wrapped(std::make_unique<PluckSynth>(voices, *parameters.pluck_params(), rate));
    case InstrumentVariant::GuitarSynth:
        return wrapped(
            std::make_unique<GuitarSynth>(voices, *parameters.guitar_synth_config(), rate));
    case InstrumentVariant::GuitarString:
        // The string synth is the one kind built without the voice count.
        return wrapped(
            std::make_unique<GuitarStringSynth>(*parameters.guitar_string_config(), rate));
    case InstrumentVariant::Subtractive:
        return wrapped(
            std::make_unique<SubtractiveSynth>(voices, *parameters.subtractive_params(), rate));
    case InstrumentVariant::Additive:
        return wrapped(
            std::make_unique<AdditiveSynth>(voices, *parameters.additive_params(), rate));
    case InstrumentVariant::Fm:
        return wrapped(std::make_unique<FmSynth>(voices, *parameters.fm_params(), rate));
    case InstrumentVariant::Sampler:
        // A sampler without a sound has nothing to play: a kind this
        // description cannot build.
        if (!description.sample) {
            return unavailable();
        }
        return wrapped(std::make_unique<SamplerSynth>(voices, description.sample,
                                                      *parameters.sampler_params(), rate));
    case InstrumentVariant::Piano:
        return std::make_unique<PianoSynth>(voices, description.piano_bank,
                                            *parameters.piano_params(), rate);
    case InstrumentVariant::Modular: {
        // A modular description without a patch has nothing to play.
        if (!description.patch) {
            return unavailable();
        }
        // Without limits the host is built directly and no error can come back from it; with
        // limits the build may be refused, and its error is passed on unchanged.
        if (!limits) {
            return wrapped(modular::ModularHost::build(description.patch, voices, rate));
        }
        auto host = modular::ModularHost::build_with_budget(description.patch, voices, *limits,
                                                            admit != 0, rate);
        if (!host) {
            return std::unexpected(std::move(host.error()));
        }
        return wrapped(std::move(*host));
    }
    }
    // Reached only when kind holds a value that matches none of the cases; the number is reported
    // in the error.
    return unavailable();
}

std::expected<InstrumentBox, AdmissionError>
InstrumentFactory::build(const InstrumentDescription& description, float sample_rate) noexcept {
    auto built = build_with_limits(description, std::nullopt, 0, sample_rate);
    // With no limits passed, the unsupported-kind refusal and the budgeted host build are both out
    // of reach. The only error left is a kind that cannot be built, such as a sampler without a
    // sample.
    LUTMORA_INVARIANT(
        built || std::holds_alternative<AdmissionError::UnavailableInstrument>(built.error().value),
        "ordinary instrument construction has no resource limit");
    return built;
}

std::expected<PreparedSource, ReplacementError>
InstrumentFactory::prepare_source(std::shared_ptr<const PreparationContext> context,
                                  std::uint64_t caller_reference, std::uint64_t track,
                                  std::array<std::uint64_t, 2> identity,
                                  const InstrumentDescription& description) noexcept {
    LUTMORA_INVARIANT(context != nullptr, "a replacement source is prepared against a context");
    const auto refuse_admission = [](AdmissionError error) {
        return std::unexpected(ReplacementError{ReplacementError::Admission{std::move(error)}});
    };
    // Testing the track before building avoids constructing an instrument that would be thrown
    // away. prepare_instrument repeats the test because it can also be called on its own.
    if (track >= context->track_count) {
        return std::unexpected(ReplacementError{ReplacementError::MissingTrack{track}});
    }
    // A context with limits takes the budgeted path, where every kind but the modular one is
    // refused. Without limits the call goes through build and so through its check on the error
    // kind.
    auto built = context->limits ? build_with_limits(description, context->limits, context->admit,
                                                     context->sample_rate)
                                 : build(description, context->sample_rate);
    if (!built) {
        return refuse_admission(std::move(built.error()));
    }
    // The context is given up here, so nothing after this call may read it.
    return prepare_instrument(std::move(context), caller_reference, track, identity,
                              std::move(*built));
}

std::expected<PreparedSource, ReplacementError> InstrumentFactory::prepare_instrument(
    std::shared_ptr<const PreparationContext> context, std::uint64_t caller_reference,
    std::uint64_t track, std::array<std::uint64_t, 2> identity, InstrumentBox instrument) noexcept {
    // The pointers are checked before the first dereference; from here on both are used freely.
    LUTMORA_INVARIANT(context != nullptr && instrument != nullptr,
                      "a replacement source is prepared against a context");
    const auto refuse_admission = [](AdmissionError error) {
        return std::unexpected(ReplacementError{ReplacementError::Admission{std::move(error)}});
    };
    if (track >= context->track_count) {
        return std::unexpected(ReplacementError{ReplacementError::MissingTrack{track}});
    }
    const float latency = instrument->latency();
    // A latency equal to the ceiling is accepted. The error carries both figures, so the caller
    // can tell by how much the instrument missed.
    if (latency > context->latency_ceiling) {
        return std::unexpected(ReplacementError{
            ReplacementError::LatencyAboveCeiling{latency, context->latency_ceiling}});
    }
    // The size test must come first, as it guards the index. A track past the end of mpe_tracks
    // counts as one without MPE, so the list may be shorter than the track count.
    const bool takes_mpe = track < context->mpe_tracks.size() && context->mpe_tracks[track];
    // An MPE track needs both abilities; an instrument with only one of them is refused. Other
    // tracks skip the question altogether.
    if (takes_mpe &&
        !(instrument->accepts_identified_notes() && instrument->accepts_track_layout())) {
        return std::unexpected(ReplacementError{ReplacementError::MpeInputUnsupported{}});
    }
    // Work and latency are read while this function still owns the instrument, since it is moved
    // into the result below.
    std::optional<WorkVector> work = instrument->work_model();
    // The alignment is planned from the instrument's own latency and the context's target, under
    // the same optional limits as the build. A failure is a storage error, converted so that
    // callers see it as a refused admission.
    auto alignment = latency::LatencyAlignment::plan(context->limits, latency, context->target);
    if (!alignment) {
        return refuse_admission(AdmissionError::from_storage(alignment.error()));
    }
    // The smoother takes the context's sample rate as given, without the cleaning that
    // build_with_limits applies to its own copy.
    fx_core::smoothing::ParameterSmoother gain(1.0, fx_core::smoothing::gain_smoothing_ms,
                                               static_cast<double>(context->sample_rate));
    // Braced initialisers are evaluated left to right and the context is moved last, after every
    // read of it above. The result then shares ownership of the context it was checked against.
    return PreparedSource{
        identity,         work,  std::move(*alignment), std::move(instrument), gain,
        caller_reference, track, std::move(context)};
}

} // namespace synth_core
