// The modular host's construction and its instrument operations.
#include <synth_core/synth/modular/host/modular_host.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/runtime/output/return_kernel.hpp>

#include <base_core/invariant.hpp>

#include "synth/modular/host/host_build.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace synth_core::modular {
namespace host_build_detail {

// A mono patch fixes the count at 1 and copies its mono settings whatever voices asks for;
// otherwise the config keeps its default tag and takes the count, narrowed to 32 bits.
CompiledVoiceConfig voice_config_of(const CompiledPatch& patch, std::uint64_t voices) noexcept {
    CompiledVoiceConfig config;
    const VoiceConfig play = patch.play_mode.voice_config();
    if (play.mono) {
        config.tag = CompiledVoiceConfig::mono_tag;
        config.mono = *play.mono;
        config.voice_count = 1;
    } else {
        config.voice_count = static_cast<std::uint32_t>(voices);
    }
    return config;
}

// Storage is planned for the count the voices will really use: a request for 16 voices plans 16
// for a polyphonic patch but 1 for a mono one, in step with voice_config_of.
std::uint64_t planned_voices(const CompiledPatch& patch, std::uint64_t voices) noexcept {
    return patch.play_mode.is_mono() ? 1 : voices;
}

ReturnResources return_resources_of(const CompiledPatch& patch) {
    ReturnResources returns;
    // Other output layouts leave the kernel handle at its default, so the kernel is built just for
    // patches that decimate their output.
    if (std::holds_alternative<DecimatingOutputLayout>(patch.output_layout)) {
        returns.kernel =
            ReturnKernelHandle(std::make_shared<const ReturnKernel>(ReturnKernelPlan::build()));
    }
    return returns;
}

// The resource plan's inputs: every wavetable's prepared template, in the
// patch's order, so that the plan prepares the mixture each one's sources
// read (a Moment20 source binds to nothing else).
ResourceInputs resource_inputs_of(const CompiledPatch& patch) {
    ResourceInputs inputs;
    inputs.wavetables.reserve(patch.wavetables.size());
    for (const PreparedWavetable& wavetable : patch.wavetables) {
        inputs.wavetables.push_back(wavetable.mixture);
    }
    return inputs;
}

RememberedSettings remembered_of(const ModularPatch& document) {
    RememberedSettings remembered;
    // A document without control memory yields an empty record. Readers of the settings then fall
    // back to the default glide pairs, the default mono record and the patch's own reference.
    if (!document.control_memory) {
        return remembered;
    }
    const ControlMemory& memory = *document.control_memory;
    if (memory.mono) {
        // The memory holds bare mono settings, so they are wrapped in a voice config first to
        // become the same kind of record that voice_mode() reports.
        remembered.stored_mode = GlideModeRecord::from(VoiceConfig::monophonic(*memory.mono));
    }
    remembered.linear_pair = memory.linear_glide;
    remembered.exponential_pair = memory.exponential_glide;
    remembered.stored_reference = memory.reference_hz;
    return remembered;
}

} // namespace host_build_detail

float HostLatency::of(const CompiledPatch& patch) noexcept {
    // The cap at 2 keeps the index inside the base and factor tables; work_model() limits the
    // quality the same way.
    const auto q = std::min<std::size_t>(static_cast<std::size_t>(patch.program.quality), 2);
    if (patch.latency_mode == LatencyMode::OversamplingOnly) {
        return base[q];
    }
    // The count is in units at the oversampled rate, so dividing by the factor brings it back to
    // host samples: at a factor of 4, a count of 8 adds 2 * count_unit.
    const float extra = static_cast<float>(patch.latency_count) * count_unit / factor[q];
    return base[q] + extra;
}

ModularHost::ModularHost(std::shared_ptr<const CompiledPatch> patch,
                         std::shared_ptr<const PreparedResources> resources, StorageRecipe recipe,
                         ModularVoiceHolder voices, std::optional<dsp_core::MemoryBudget> budget,
                         float sample_rate)
    : resources_(std::move(resources)), budget_(std::move(budget)), recipe_(std::move(recipe)),
      patch_(std::move(patch)), voices_(std::move(voices)), sample_rate_raw_(sample_rate),
      host_rate_(sanitize_engine_sample_rate(sample_rate)) {
    // The patch parameter has been moved from by now, so the body reads the patch through the
    // member.
    const CompiledPatch& compiled = *patch_;
    // reset() puts back this same starting clock, so the two have to change together. It uses the
    // sanitized rate, whereas the parameter rows below take the raw one.
    transport_ = TransportClock{0, 0.0, 120.0, static_cast<double>(host_rate_), true};
    envelope_controls_ = VoiceControls::of(compiled.voice);
    macro_row_ = compiled.initial_macros();
    authored_rows_ = ParameterRows::authored(compiled, sample_rate_raw_);
    // The effective rows depend on the macro values, so macro_row_ has to be filled before this
    // line.
    effective_rows_ = ParameterRows::effective(compiled, macro_row_, sample_rate_raw_);
    voice_settings_ = host_build_detail::remembered_of(compiled.document);
    tuning_controls_ = compiled.document.tuning_controls;
    // These two flags are cached because the render path tests them on each block: one decides
    // whether the voices are handed the clock, the other whether rendering goes through the staged
    // path.
    needs_transport_ = compiled.program.has_musical_clock();
    checked_source_ = compiled.program.has_checked_source();
}

// Builds without a budget. Nothing is reserved, and a plan that fails breaks an invariant here
// instead of coming back as an error, so callers must pass a patch whose storage can be laid out.
std::unique_ptr<ModularHost> ModularHost::build(std::shared_ptr<const CompiledPatch> patch,
                                                std::uint64_t voices, float sample_rate) {
    LUTMORA_INVARIANT(patch != nullptr, "a modular host plays a compiled patch");
    const StorageArguments arguments{host_build_detail::planned_voices(*patch, voices),
                                     patch->play_mode, ModularVoice::record_sizes()};
    auto plan = ResourcePlan::build(*patch, arguments, sample_rate,
                                    host_build_detail::resource_inputs_of(*patch));
    LUTMORA_INVARIANT(plan.has_value(),
                      "validated modular graph has an addressable storage recipe");
    // With no budget kept in the host, a later admit_staged() installs the staged storage without
    // reserving anything.
    return build_parts(std::move(patch), std::move(*plan), std::nullopt, std::nullopt, sample_rate);
}

// Plans, reserves, then builds, in that order, so that a refused plan or reservation returns
// before any resource is prepared. Failure to admit the staged storage returns an error too, and
// the finished host is destroyed on the way out.
std::expected<std::unique_ptr<ModularHost>, AdmissionError>
ModularHost::build_with_budget(std::shared_ptr<const CompiledPatch> patch, std::uint64_t voices,
                               const dsp_core::MemoryBudget& budget, bool staged,
                               float sample_rate) {
    LUTMORA_INVARIANT(patch != nullptr, "a modular host plays a compiled patch");
    // A patch with a checked source plans its staged storage with the
    // instrument; a staged request for any other is admitted after the
    // build, from the same budget.
    const StorageArguments arguments{host_build_detail::planned_voices(*patch, voices),
                                     patch->play_mode, ModularVoice::record_sizes()};
    auto plan = ResourcePlan::build(*patch, arguments, sample_rate,
                                    host_build_detail::resource_inputs_of(*patch));
    if (!plan) {
        return std::unexpected(
            AdmissionError::from_storage(dsp_core::StorageError::from_layout(plan.error())));
    }
    // The plan's whole total is reserved at once; build_parts later splits it between the shared
    // resources and the voice storage.
    auto reservation = budget.reserve(plan->total.bytes, plan->total.allocations);
    if (!reservation) {
        return std::unexpected(AdmissionError::from_storage(reservation.error()));
    }
    auto host = build_parts(std::move(patch), std::move(*plan), std::move(*reservation), budget,
                            sample_rate);
    // For a patch with a checked source build_parts has already installed the staged storage, so
    // admit_staged() returns at once and the cold twin isn't paid for twice.
    if (staged) {
        if (auto admitted = host->admit_staged(); !admitted) {
            return std::unexpected(admitted.error());
        }
    }
    return host;
}

std::unique_ptr<ModularHost>
ModularHost::build_parts(std::shared_ptr<const CompiledPatch> patch, ResourcePlan plan,
                         std::optional<dsp_core::Reservation> reservation,
                         std::optional<dsp_core::MemoryBudget> budget, float sample_rate) {
    // The live instrument is part of the voice storage plan, which the
    // prepared resources keep paid as their storage share: the reservation
    // must hold at least that much.
    if (reservation) {
        // Bytes and allocations are checked separately, since a reservation could be large enough
        // in one and short in the other.
        const dsp_core::StorageSize live = plan.recipe.instrument;
        LUTMORA_INVARIANT(reservation->size().bytes >= live.bytes &&
                              reservation->size().allocations >= live.allocations,
                          "planned mutable instrument split");
    }
    StorageRecipe recipe = plan.recipe;
    // The voice storage's share stays with the host, whose mapping installs
    // move amounts in and out of it; the rest pays the shared resources.
    PreparedResources prepared = ResourcePlan::prepare(plan, std::move(reservation));
    // The share has to be taken while the prepared resources are still a mutable local; the next
    // line moves them into a shared const object.
    std::optional<dsp_core::Reservation> live = prepared.take_storage_share();
    auto resources = std::make_shared<const PreparedResources>(std::move(prepared));
    VoiceBuildContext context{patch, resources, recipe, sample_rate,
                              host_build_detail::return_resources_of(*patch)};
    // The voices are built before the host, because the constructor call below moves away the
    // patch, resources and recipe that this step reads.
    ModularVoiceHolder voices =
        build_voice_holder(host_build_detail::voice_config_of(*patch, recipe.voices), context);
    auto host = std::unique_ptr<ModularHost>(new ModularHost(std::move(patch), std::move(resources),
                                                             std::move(recipe), std::move(voices),
                                                             std::move(budget), sample_rate));
    host->live_reservation_ = std::move(live);
    // The flag is set by the constructor, so this check can't come earlier. Passing no reservation
    // records that the staged storage has no payment of its own.
    if (host->checked_source_) {
        // Paid with the instrument: the plan's total holds the cold twin.
        host->install_staged(std::nullopt);
    }
    return host;
}

std::optional<InputProfile> ModularHost::input_profile() const noexcept {
    return InputProfile{};
}

// Counts the work of one graph sample, then scales it by the oversampling factor. Two state
// variable filters and one envelope give, before scaling, 3 node evaluations, 2 filter steps and 1
// envelope step, plus their cables and parameter slots.
std::optional<WorkVector> ModularHost::work_model() const noexcept {
    const CompiledProgram& program = patch_->program;
    WorkVector sample;
    sample[WorkDimension::GraphSamples] = 1;
    sample[WorkDimension::NodeEvaluations] = program.nodes.size();
    for (const CompiledNode& node : program.nodes) {
        for (const InputPlan& input : node.inputs) {
            sample[WorkDimension::CableEvaluations] += input.cables.size();
        }
        sample[WorkDimension::ParameterSlots] += node.parameters.size();
        // Stays empty for a storage kind with no dimension of its own; such a node still counts
        // through its evaluation, cables and parameters.
        std::optional<WorkDimension> own;
        switch (node.storage_kind) {
        case StorageKind::StateVariableFilter:
        case StorageKind::PreciseStateVariableFilter:
            own = WorkDimension::SvfSteps;
            break;
        case StorageKind::LadderFilter:
        case StorageKind::PreciseLadderFilter:
            own = WorkDimension::LadderSteps;
            break;
        case StorageKind::PhaseSource:
        case StorageKind::NativeFm:
            own = WorkDimension::FmSteps;
            break;
        case StorageKind::WavetableSource:
            own = WorkDimension::WavetableSteps;
            break;
        case StorageKind::Additive:
            own = WorkDimension::AdditiveSteps;
            break;
        case StorageKind::Envelope:
        case StorageKind::ContourEnvelope:
            own = WorkDimension::EnvelopeSteps;
            break;
        case StorageKind::SpectralMorph:
            own = WorkDimension::MorphSteps;
            break;
        case StorageKind::SamplePlayer:
            own = WorkDimension::SampleSteps;
            break;
        case StorageKind::Granular:
            own = WorkDimension::GrainSteps;
            break;
        case StorageKind::Unison:
            own = WorkDimension::UnisonSteps;
            break;
        case StorageKind::Slew:
            own = WorkDimension::SlewSteps;
            break;
        case StorageKind::WhiteNoise:
        case StorageKind::ShapedNoise:
            own = WorkDimension::NoiseSteps;
            break;
        default:
            break;
        }
        if (own) {
            sample[*own] += 1;
        }
    }
    // The factor becomes an integer because the work counts are integers.
    const auto factor = static_cast<std::uint64_t>(
        HostLatency::factor[std::min<std::size_t>(static_cast<std::size_t>(program.quality), 2)]);
    return sample.scaled(factor);
}

// Accepts whatever it is given: write_controls() corrects bad values instead of refusing them, so
// the result is true in every case.
bool ModularHost::global_expression(const ExpressionValues& values) noexcept {
    write_controls(values);
    return true;
}

void ModularHost::write_controls(const ExpressionValues& values) noexcept {
    // std::clamp passes NaN through, since its comparisons are all false, so non-finite values are
    // replaced first. Infinity becomes 0 as well, not the upper limit.
    const auto finite_or_zero = [](float value) {
        return std::isfinite(value) ? value : 0.0f;
    };
    // The corrected values are kept, not the raw ones: a pressure of 1.7 is stored and sent as 1,
    // a timbre of -0.2 as 0.
    last_controls_ = ExpressionValues{
        std::clamp(finite_or_zero(values.pitch), -control_pitch_limit, control_pitch_limit),
        std::clamp(finite_or_zero(values.pressure), 0.0f, 1.0f),
        std::clamp(finite_or_zero(values.modulation), 0.0f, 1.0f),
        std::clamp(finite_or_zero(values.timbre), 0.0f, 1.0f)};
    voices_.set_global_expression(
        PerformanceSignals::Lanes{last_controls_.pitch, last_controls_.pressure,
                                  last_controls_.modulation, last_controls_.timbre});
}

bool ModularHost::identified_note_present(std::uint64_t note_id) const noexcept {
    return voices_.identified_note_present(note_id);
}

float ModularHost::latency() const noexcept {
    return HostLatency::of(*patch_);
}

void ModularHost::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    const std::uint8_t clamped = std::min(key, highest_key);
    const float bounded = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // A velocity that rounds to step zero acts as a note off, so anything with bounded *
    // velocity_scale below 0.5 releases the key. NaN and infinity were turned into 0 above and end
    // here too.
    if (std::round(bounded * velocity_scale) == 0.0f) {
        voices_.note_off(clamped);
        return;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // frequencies. A key without a usable frequency starts no note, but note_off still reaches the
    // voices for it.
    if (!(patch_->key_frequencies[clamped] > 0.0)) {
        return;
    }
    voices_.note_on(clamped, cents, velocity);
}

void ModularHost::note_off(std::uint8_t key) noexcept {
    // The same limit as in note_on, so a key above the highest releases the note that it started.
    voices_.note_off(std::min(key, highest_key));
}

void ModularHost::set_sustain(bool down) noexcept {
    voices_.set_sustain(down);
}

// True when the single voice of a mono instrument is already sounding, so that a new note would
// have to share it.
bool ModularHost::reuses_sounding_voice() const noexcept {
    return mono() && voices_.active_voice_count() == 1;
}

void ModularHost::release_all() noexcept {
    voices_.release_all();
}

void ModularHost::silence_all() noexcept {
    voices_.silence_all();
}

void ModularHost::set_parameters(const InstrumentParameters& parameters) noexcept {
    // Parameters that hold no modular update, or whose block can't be unpacked, leave the
    // instrument unchanged. The outcome of the update is dropped because this call has no way to
    // report it.
    if (const ModularInstrumentUpdate* block = parameters.modular_update()) {
        if (const std::optional<InstrumentUpdate> update = unpacked(*block)) {
            (void)apply_update(*update);
        }
    }
}

void ModularHost::render(std::span<float> left, std::span<float> right) noexcept {
    // A patch with a checked source renders frame by frame, so that a
    // failing sample stops its block at a committed frame.
    if (checked_source_ && staged_ != nullptr) {
        (void)render_block(left, right);
        return;
    }
    // Staged storage admitted for a patch without a checked source doesn't change this path; it
    // serves callers of render_block() and staged_view().
    render_plainly(left, right);
}

void ModularHost::render_plainly(std::span<float> left, std::span<float> right) noexcept {
    // The voices get the clock as it stands at the first frame of the block, so it is advanced
    // only after they have rendered.
    if (needs_transport_) {
        voices_.set_transport(transport_);
    }
    voices_.render(left, right);
    // The clock moves by the shorter of the two channels, so 512 left and 480 right frames advance
    // it by 480. It moves even when no node needs it, which keeps the position right.
    transport_ = transport_.advanced(std::min(left.size(), right.size()));
}

StagedBlockOutcome ModularHost::render_block(std::span<float> left,
                                             std::span<float> right) noexcept {
    // Without staged storage the block can't stop early, so the outcome reports the full shorter
    // length as rendered.
    if (staged_ == nullptr) {
        render_plainly(left, right);
        StagedBlockOutcome plain;
        plain.frames = std::min(left.size(), right.size());
        return plain;
    }
    return StagedBlock::render_block(staged_, staged_target(), left, right);
}

std::expected<void, AdmissionError> ModularHost::admit_staged() {
    // Repeated calls succeed without reserving or building again.
    if (staged_ != nullptr) {
        return {};
    }
    std::optional<dsp_core::Reservation> reservation;
    if (budget_) {
        // The reservation comes before the build, so a refusal leaves the host as it was and still
        // able to play plainly.
        auto reserved = budget_->reserve(recipe_.cold_twin.bytes, recipe_.cold_twin.allocations);
        if (!reserved) {
            return std::unexpected(AdmissionError::from_storage(reserved.error()));
        }
        reservation = std::move(*reserved);
    }
    install_staged(std::move(reservation));
    return {};
}

void ModularHost::install_staged(std::optional<dsp_core::Reservation> reservation) {
    // Expected to set staged_, which the check below confirms. The reservation is stored
    // afterwards and stays with the host for as long as the twin needs it.
    build_cold_twin(recipe_);
    LUTMORA_INVARIANT(staged_ != nullptr, "an existing instrument retains its validated layout");
    staged_reservation_ = std::move(reservation);
}

bool ModularHost::admit_layout() noexcept {
    const auto admitted = admit_staged();
    // The function is noexcept and has no error to return, so a refused budget ends in the
    // invariant. Callers that can handle a refusal use try_admit_layout().
    LUTMORA_INVARIANT(admitted.has_value(), "modular staged storage must be admitted");
    return true;
}

std::expected<bool, AdmissionError> ModularHost::try_admit_layout() noexcept {
    const auto admitted = admit_staged();
    if (!admitted) {
        return std::unexpected(admitted.error());
    }
    return true;
}

StagedView* ModularHost::staged_view() noexcept {
    if (staged_ == nullptr) {
        return nullptr;
    }
    // Each call rebuilds the one view held by the host, so a pointer from an earlier call must not
    // be relied on as a separate view, nor outlive the host.
    view_.emplace(staged_, staged_target());
    return &*view_;
}

void ModularHost::set_transport(const TransportClock& clock) noexcept {
    // The given clock may count at another rate; it is converted because render_plainly() advances
    // it by host frames.
    transport_ = clock.at_sample_rate(host_rate_);
}

bool ModularHost::is_silent() const noexcept {
    return voices_.active_voice_count() == 0;
}

std::uint64_t ModularHost::active_voice_count() const noexcept {
    return voices_.active_voice_count();
}

bool ModularHost::is_key_active(std::uint8_t key) const noexcept {
    return voices_.is_key_active(std::min(key, highest_key));
}

void ModularHost::reset() noexcept {
    // Puts back the starting clock before the voices and their node events. Macros, parameter rows
    // and remembered settings are not written here, so edits outlast a reset.
    transport_ = TransportClock{0, 0.0, 120.0, static_cast<double>(host_rate_), true};
    voices_.reset();
    voices_.reset_node_events();
}

GlideModeRecord ModularHost::voice_mode() const noexcept {
    // Only a mono holder has a mono config to read, so the polyphonic case returns before asking
    // for it.
    if (!mono()) {
        return GlideModeRecord::polyphonic();
    }
    return GlideModeRecord::from(VoiceConfig::monophonic(voices_.mono().config()));
}

} // namespace synth_core::modular
