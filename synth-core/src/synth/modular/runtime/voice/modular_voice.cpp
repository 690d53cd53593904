// A modular voice's construction, its setters and its probes.
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/runtime/graph/node_state_kind.hpp>
#include <synth_core/synth/modular/runtime/output/return_kernel.hpp>

#include <base_core/invariant.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

namespace synth_core::modular {
namespace modular_voice_detail {

// Builds a voice from a compiled patch, its prepared resources and a storage recipe, then takes
// setting changes and answers probes. The recipe decides which optional parts exist: a binary64
// carrier, a transport ring and, without a carrier, a mono glide. Setters usually move only a
// smoother's target, so the running value follows later, while the settle methods jump straight to
// it. Raw settings are stored even when they are not finite, and each path into a smoother filters
// them. Probes and the graph sample read slots left by an earlier evaluation and run nothing
// themselves.
constexpr float all_ones_float = std::bit_cast<float>(~std::uint32_t{0});
constexpr double all_ones_double = std::bit_cast<double>(~std::uint64_t{0});

// Gives the patch by reference so that an initializer can check the pointer and use the patch in
// one expression. The reference lives only as long as some shared pointer holds the patch.
[[nodiscard]] const CompiledPatch&
checked_patch(const std::shared_ptr<const CompiledPatch>& patch) {
    LUTMORA_INVARIANT(patch != nullptr, "a modular voice has its compiled patch");
    return *patch;
}

// Builds one storage entry per program node, in the same order, so that one index serves both
// `nodes` and `program.nodes`. The parameter, modulation and probe code relies on that match.
[[nodiscard]] std::vector<NodeStorage>
voice_nodes(const CompiledPatch& patch, const std::shared_ptr<const PreparedResources>& resources,
            const StorageRecipe& recipe, std::uint32_t voice) {
    LUTMORA_INVARIANT(resources != nullptr, "a modular voice has its prepared resources");
    LUTMORA_INVARIANT(recipe.columns.size() == patch.program.nodes.size(),
                      "the storage plan holds every node of the patch");
    auto nodes =
        PreparedResources::collect_for_voice(patch, voice, *resources, recipe, recipe.graph_rate);
    // The planned comb histories are allocated here; a voice is built only
    // where its holder could afford the plan, so a refusal at this point is
    // a broken promise of the plan rather than a user-facing failure.
    LUTMORA_INVARIANT(nodes.has_value(), "a planned voice's node storage can be allocated");
    return std::move(*nodes);
}

[[nodiscard]] std::optional<TransportRing> transport_ring_of(const CompiledPatch& patch,
                                                             const StorageRecipe& recipe) {
    // A planned length of 0 means the graph has no ring, and then the patch need not carry
    // transport metadata.
    if (recipe.transport_ring == 0) {
        return std::nullopt;
    }
    LUTMORA_INVARIANT(patch.transport.has_value(), "compiled transport metadata");
    // The region length comes from the metadata itself, so it is the planned ring length that the
    // ring's own constructor really compares.
    return TransportRing(*patch.transport,
                         TransportRingPlan{recipe.transport_ring, patch.transport->region_length});
}

// A binary32 one-pole smoother at rest on `value`, τ in output frames.
[[nodiscard]] Binary32Smoother voice_smoother(float value, float sample_rate) noexcept {
    return SmootherStorage::binary32(ParameterValue::binary32(value),
                                     ModularVoice::voice_smoothing_ms, sample_rate);
}

// Sets the current value and the target together so that no ramp is left to run. A value that is
// not finite changes neither, and the smoother goes on from where it was.
void rest_voice_smoother(Binary32Smoother& smoother, float value) noexcept {
    if (std::isfinite(value)) {
        smoother.current = value;
        smoother.target = value;
    }
}

// Master transpose + fine / 100 + 12·log2(reference / base reference),
// the last term only with the reference override.
[[nodiscard]] double pitch_offset_of(const CompiledPatch& patch) noexcept {
    return patch.document.tuning_controls.master_pitch_offset(patch.reference_hz);
}

// An envelope's attack, decay, sustain and release rows.
constexpr std::size_t envelope_time_rows = 4;

// Narrows a storage kind to the state kind that the parameter code tests.
[[nodiscard]] NodeStateKind state_kind_of(const NodeStorage& storage) noexcept {
    return node_state_kind(storage.state.kind());
}

} // namespace modular_voice_detail

using namespace modular_voice_detail;

VoiceControls VoiceControls::of(const VoiceSettings& settings) noexcept {
    return VoiceControls{settings.envelope.attack_ms, settings.envelope.decay_ms,
                         settings.envelope.sustain,   settings.envelope.release_ms,
                         settings.velocity_amount,    settings.gain};
}

AdsrSettings VoiceControls::envelope() const noexcept {
    return AdsrSettings{attack_ms, decay_ms, sustain, release_ms};
}

ModularVoice::ModularVoice(ModularVoice&&) noexcept = default;
ModularVoice& ModularVoice::operator=(ModularVoice&&) noexcept = default;
ModularVoice::~ModularVoice() = default;

// Members are initialised in the order the class declares them, whatever the order written here.
// Those that read `compiled` must therefore come before `patch`, which takes it over, and the two
// pitch offset members must come after `patch`.
ModularVoice::ModularVoice(std::shared_ptr<const CompiledPatch> compiled,
                           std::shared_ptr<const PreparedResources> resources,
                           const StorageRecipe& recipe, std::uint32_t voice, float sample_rate,
                           const ReturnResources& returns)
    // 5. The graph return; 1. the amplitude envelope; 7. the lanes.
    : graph_return(checked_patch(compiled).program.quality, returns, compiled->output_layout),
      envelope(VoiceControls::of(compiled->voice).envelope(), compiled->voice_envelope_law,
               sample_rate),
      // 2. The node rows, slots and scratch.
      nodes(voice_nodes(*compiled, resources, recipe, voice)),
      signal_slots(compiled->program.slots.signal_slots, 0.0f),
      input_scratch(compiled->program.slots.input_scratch, 0.0f), lanes(sample_rate),
      patch(std::move(compiled)), owner(std::move(resources)),
      // 8. The pitch offset's smoother at rest on its setting.
      pitch_offset_smoother(pitch_offset_of(*patch), pitch_offset_smoothing_ms,
                            static_cast<double>(sample_rate)),
      pitch_offset_setting(pitch_offset_of(*patch)) {
    // `compiled` has been moved from and is null by now, so the rest of the body reads the patch
    // through the member.
    const CompiledPatch& compiled_patch = *patch;
    const CompiledProgram& program = compiled_patch.program;
    // 3. The wide carrier.
    if (const auto* carrier = std::get_if<WideCarrierLayout>(&recipe.signals)) {
        // Must be made before the glide is decided below, since that test asks whether a carrier
        // exists.
        wide_carrier = std::make_unique<Binary64Carrier>(compiled_patch, *carrier, sample_rate);
    }
    // 4. The transport ring.
    transport_ring = transport_ring_of(compiled_patch, recipe);
    // 6. The glide of a binary32 mono voice.
    if (compiled_patch.play_mode.kind != GlideModeKind::Polyphonic && !wide_carrier) {
        // A voice with a carrier glides through the carrier's own pitch part, so this one would
        // have nothing to drive.
        glide = std::make_unique<GlideSlew>(compiled_patch.play_mode, sample_rate);
    }
    // 8. Active when the setting is not 0 (NaN is not) or pitch does not
    // come from the key number.
    pitch_offset_active = pitch_offset_setting != 0.0 || !compiled_patch.key_pitch;
    // 9. The transport.
    transport.graph_rate = VoiceTransport::graph_rate_for(sample_rate, program.quality);
    has_clock = program.has_musical_clock();
    // 10. The voice-level smoothers; 18.–19. the settings and rates.
    settings = VoiceControls::of(compiled_patch.voice);
    // The two rates differ under oversampling: this one counts output frames, and the graph rate
    // counts graph samples. The voice smoothers run on the former, node evaluation on the latter.
    source_rate = sample_rate;
    graph_rate = recipe.graph_rate;
    // Starts at rest on the setting stored just above, so the first note does not ramp up from
    // another gain.
    gain_smoother = voice_smoother(settings.voice_gain, sample_rate);
    velocity_amount_smoother = voice_smoother(settings.velocity_amount, sample_rate);
    // 11. The fade.
    fade_factor = std::exp(-fade_log_depth / (fade_seconds * sample_rate));
    // Full gain until a fade begins. The factor above is a ratio per frame: multiplied in over
    // `fade_seconds * sample_rate` frames it comes to exp(-fade_log_depth), so the depth reached
    // in that time does not depend on the sample rate.
    fade_gain = 1.0f;
    // 12. The caches.
    note_pitch = NotePitchCache{all_ones_float, 0.0f};
    // An all-ones pattern is a NaN, and a NaN compares unequal to every number, so no real pitch
    // matches these starting keys by value.
    frequency = FrequencyCache{all_ones_double, all_ones_double, 0.0f};
}

// Reports the sizes of the records a resource plan has to count. They are taken with sizeof, so a
// member added to the voice changes the plan without any edit here.
RuntimeRecordSizes ModularVoice::record_sizes() noexcept {
    RuntimeRecordSizes sizes;
    sizes.voice = sizeof(ModularVoice);
    sizes.wide_carrier = sizeof(Binary64Carrier);
    sizes.mono_glide = sizeof(GlideSlew);
    sizes.wavetable_entry = PreparedResources::wavetable_entry_size;
    sizes.resource_slot = PreparedResources::resource_slot_size;
    return sizes;
}

// Plans, prepares and builds a single voice without a host. Only a failed plan comes back as an
// error; a null patch or node storage that cannot be allocated breaks an invariant instead.
std::expected<ModularVoice, StorageLayoutError>
ModularVoice::standalone(std::shared_ptr<const CompiledPatch> compiled, float sample_rate) {
    const CompiledPatch& compiled_patch = checked_patch(compiled);
    // Plans for one voice, which is why the constructor call below passes voice index 0.
    const StorageArguments arguments{1, compiled_patch.play_mode, record_sizes()};
    auto plan = ResourcePlan::build(compiled_patch, arguments, sample_rate);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    auto resources =
        std::make_shared<const PreparedResources>(ResourcePlan::prepare(*plan, std::nullopt));
    ReturnResources returns;
    // Only a decimating output layout gets a kernel. For other layouts the handle stays as default
    // construction left it.
    if (std::holds_alternative<DecimatingOutputLayout>(compiled_patch.output_layout)) {
        returns.kernel =
            ReturnKernelHandle(std::make_shared<const ReturnKernel>(ReturnKernelPlan::build()));
    }
    return ModularVoice(std::move(compiled), std::move(resources), plan->recipe, 0, sample_rate,
                        returns);
}

// Stores the controls as given, then passes on only finite gain and velocity amounts. A NaN gain
// is therefore visible in `settings` while the smoother keeps heading for its last finite target.
// `settle_voice_smoothers` repeats the same test when it reads `settings` later.
void ModularVoice::set_voice_controls(const VoiceControls& controls) noexcept {
    settings = controls;
    envelope.update(controls.envelope());
    if (std::isfinite(controls.voice_gain)) {
        gain_smoother.target = controls.voice_gain;
    }
    if (std::isfinite(controls.velocity_amount)) {
        velocity_amount_smoother.target = controls.velocity_amount;
    }
}

void ModularVoice::set_controls(const PerformanceSignals::Lanes& controls) noexcept {
    lanes.stored = controls;
    for (std::size_t lane = 0; lane < PerformanceSignals::lane_count; ++lane) {
        if (std::isfinite(controls[lane])) {
            // Each lane has a binary32 and a binary64 smoother, and both must get the same target
            // or the two precisions would drift apart.
            lanes.lanes32[lane].target = controls[lane];
            lanes.bases[lane].set_target(static_cast<double>(controls[lane]));
        }
    }
}

// Changes a node's target and marks the control as pending. An envelope state also keeps its own
// copy of its first four rows, so it has to be told at once.
void ModularVoice::apply_parameter(std::size_t node, std::size_t position,
                                   ParameterValue value) noexcept {
    LUTMORA_INVARIANT(node < nodes.size(), "a parameter's node lies within the voice");
    NodeStorage& storage = nodes[node];
    NodeControls& controls = storage.controls;
    LUTMORA_INVARIANT(position < controls.size(), "a parameter's position lies within its node");
    LUTMORA_INVARIANT(controls.smoothers.form() != SmootherForm::Binary32 || !value.is_binary64(),
                      "a binary32 smoother takes binary32 values");
    // Each form refuses a value that is not finite (a precise one also a
    // value past the binary32 range), leaving its target as it was; the
    // control is marked either way.
    (void)controls.set_target(position, value);
    controls.pending.mark(position);
    // Only rows 0 to 3 feed the envelope's times. A change to row 4 or above stops at the smoother
    // and the pending mark.
    if (state_kind_of(storage) == NodeStateKind::Envelope && position < envelope_time_rows) {
        // Reads all four targets back from the controls instead of using `value`. If row 2 was
        // just refused as not finite, the envelope gets its earlier row 2 again along with the
        // other three.
        const std::array<float, envelope_time_rows> times{controls.target(0), controls.target(1),
                                                          controls.target(2), controls.target(3)};
        storage.state.as<StorageKind::Envelope>().set_parameters(times);
    }
}

// Reads a node output from the slots the last evaluation wrote. With a base of 6, output 1 is slot
// 7. The bound checked is that of the whole slot array, so keeping `output` below the node's own
// count is up to the caller.
ProbedOutput ModularVoice::probe_output(std::size_t node, std::size_t output) const noexcept {
    const std::vector<CompiledNode>& compiled = patch->program.nodes;
    LUTMORA_INVARIANT(node < compiled.size() && node < nodes.size(),
                      "a probed node lies within the patch and the voice");
    const std::size_t slot = std::size_t{compiled[node].outputs.base} + output;
    if (wide_carrier) {
        // A carrier keeps its signals in binary64 slots of its own, so the binary32 slots are not
        // consulted for such a voice.
        const std::span<const double> wide = std::as_const(*wide_carrier).signals();
        LUTMORA_INVARIANT(slot < wide.size(), "a probed output lies within the signal slots");
        return ProbedOutput{wide[slot], true};
    }
    LUTMORA_INVARIANT(slot < signal_slots.size(), "a probed output lies within the signal slots");
    return ProbedOutput{static_cast<double>(signal_slots[slot]), false};
}

// Reports the running value of a parameter, not the target it is heading for. When binary64 values
// exist they are the main answer, and the binary32 value is added only if that row has one.
ProbedParameter ModularVoice::probe_parameter(std::size_t node,
                                              std::size_t position) const noexcept {
    LUTMORA_INVARIANT(node < nodes.size(), "a probed node lies within the voice");
    const NodeControls& controls = nodes[node].controls;
    if (controls.binary64) {
        LUTMORA_INVARIANT(position < controls.binary64->size(),
                          "a probed parameter lies within its node");
        ProbedParameter probed{(*controls.binary64)[position], std::nullopt, true};
        if (position < controls.binary32.size()) {
            probed.binary32 = controls.binary32[position];
        }
        return probed;
    }
    LUTMORA_INVARIANT(position < controls.binary32.size(),
                      "a probed parameter lies within its node");
    return ProbedParameter{static_cast<double>(controls.binary32[position]), std::nullopt, false};
}

// Depends on the amplitude envelope alone: a released note still counts until its release ends,
// although its gate is already down. The ringing tail of a decimating return does not count, so
// `start_note` tests for it separately.
bool ModularVoice::sounding() const noexcept {
    return envelope.stage() != AdsrStage::Idle;
}

GraphSignals ModularVoice::graph_signals() noexcept {
    return GraphSignals{nodes, signal_slots, input_scratch};
}

// Evaluates at the graph rate, which is the rate the node storage was collected for.
EvaluationResult ModularVoice::evaluate_graph(const VoiceContext<float>& inputs,
                                              GraphPath path) noexcept {
    return GraphEvaluation::evaluate(patch->program, graph_signals(), inputs, graph_rate, path);
}

std::array<float, 2> ModularVoice::graph_sample() const noexcept {
    const CompiledProgram& program = patch->program;
    LUTMORA_INVARIANT(program.output_node < program.nodes.size(),
                      "the output node lies within the patch");
    const OutputSpan& span = program.nodes[program.output_node].outputs;
    // The pair is read from consecutive slots, so base 4 needs at least 6 slots, with left in 4
    // and right in 5.
    LUTMORA_INVARIANT(span.count >= 2 && std::size_t{span.base} + 2 <= signal_slots.size(),
                      "the output node has its two outputs");
    return {signal_slots[span.base], signal_slots[span.base + 1]};
}

// The setting keeps whatever was passed, but the smoother only takes a finite target. A NaN
// setting is not equal to 0 and so leaves the offset active.
void ModularVoice::set_pitch_offset(double semitones) noexcept {
    pitch_offset_setting = semitones;
    if (std::isfinite(semitones)) {
        (void)pitch_offset_smoother.set_target(semitones);
    }
    refresh_pitch_offset_active();
}

// Jumps to the stored setting instead of gliding to it. The target is set first because settling
// moves the current value onto the target.
void ModularVoice::settle_pitch_offset() noexcept {
    if (std::isfinite(pitch_offset_setting)) {
        pitch_offset_smoother.set_target(pitch_offset_setting);
        pitch_offset_smoother.settle();
    }
    refresh_pitch_offset_active();
}

// The smoother's current value counts too: after the setting goes from 2 to 0 the offset is still
// on its way down, and dropping it then would make the pitch jump.
void ModularVoice::refresh_pitch_offset_active() noexcept {
    pitch_offset_active =
        pitch_offset_setting != 0.0 || pitch_offset_smoother.current() != 0.0 || !patch->key_pitch;
}

void ModularVoice::settle_voice_smoothers() noexcept {
    rest_voice_smoother(gain_smoother, settings.voice_gain);
    rest_voice_smoother(velocity_amount_smoother, settings.velocity_amount);
}

} // namespace synth_core::modular
