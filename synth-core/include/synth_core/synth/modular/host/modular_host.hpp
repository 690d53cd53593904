// The modular instrument as the engine sees it: one InstrumentModel over a
// compiled patch and its voices. Only the instrument factory builds it (and
// wraps it in a SustainWrapper); the engine then drives it on the render
// thread.
//
// State: the last performance controls, the host transport, the prepared
// node resources, the voice envelope controls, the storage recipe and the
// compiled patch (shared), the macro row, the voices, the authored and
// effective parameter rows (one row per compiled node), the play and glide
// settings remembered beside the mode, the tuning controls, the raw sample
// rate, and whether the patch holds a musical clock (then every render first
// hands the transport to the voices). The rate used everywhere is the
// sanitised raw rate: 48000 when not finite, else 8000 ..= 384000 rounded
// half away from zero.
//
// Answers, by slot: 0 an input profile (always); 6 the work of one voice per
// output frame (below); 9, 11, 18 and 28 true; 10 the four controls (not
// finite → 0, the first within ±120, the others 0 ..= 1) into every voice;
// 12 identified-note events (handle_event); 14 the latency of the patch; 15
// a velocity byte round(clamp(v, 0, 1) × 127) of 0 is a note-off, any other
// starts a note only on a key (at most 127) with a mapped frequency above 0;
// 16 and 27 keys clamped to 127; 19 true only for a sounding mono voice; 22
// variant 0 updates (apply_update); 24 the engine's clock at the host's
// rate; 25 and 26 from the active voice count; 29 the transport back to
// {0, 0 beats, 120 BPM, the host's rate, running} and every voice reset,
// parameters, macros and settings kept. Slots 1 to 3 are staged rendering,
// 4 and 5 the observation probe and 7 and 8 the mapping install (below).
//
// Work model: per output frame one voice runs its graph f = 1, 2 or 4 times
// (the patch's quality). Each graph sample counts one GraphSamples, one
// NodeEvaluations per compiled node, one CableEvaluations per cable into a
// node input, one ParameterSlots per parameter value of the nodes, and one
// step of the node's own kind where the work kinds name it (state-variable
// and ladder filters, FM operators, wavetable, additive, envelope, spectral
// morph, sample player, granular, unison, slew and noise nodes); every count
// is then f times the per-sample count. Moment dimensions stay 0: a patch
// with a checked source renders through the staged path, which counts its
// own work.
//
// Nothing on the render path allocates: notes, controls, updates, render,
// transport, queries and reset touch only what construction built.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/host/instrument_update.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>
#include <synth_core/synth/modular/host/staged/staged_block.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/parameters/parameter_rows.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>
#include <synth_core/synth/modular/tuning/tuning_controls.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <dsp_core/memory/resources.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace synth_core::modular {

struct ResourcePlan;

// The latency arithmetic of a patch, in binary32 frames: base(q) + extra,
// base {0, 19, 24.5} and factor {1, 2, 4} for the qualities X1, X2, X4;
// extra 0 in the OversamplingOnly mode, else latency_count / 32 / factor(q).
struct HostLatency {
    static constexpr std::array<float, 3> base = {0.0f, 19.0f, 24.5f};
    static constexpr std::array<float, 3> factor = {1.0f, 2.0f, 4.0f};
    static constexpr float count_unit = 1.0f / 32.0f;

    [[nodiscard]] static float of(const CompiledPatch& patch) noexcept;
};

class ModularHost final : public InstrumentModel {
public:
    // The bounds of the performance controls: the first (pitch, semitones)
    // within ±120, the other three within 0 ..= 1.
    static constexpr float control_pitch_limit = 120.0f;
    // A velocity in 0 ..= 1 becomes a byte of 0 ..= 127.
    static constexpr float velocity_scale = 127.0f;
    static constexpr std::uint8_t highest_key = 127;

    // Without a budget: the resources are planned (a refusal there is the
    // program fault "validated modular graph has an addressable storage
    // recipe"), prepared unpaid, and the host built over them with `voices`
    // voices for a polyphonic patch.
    [[nodiscard]] static std::unique_ptr<ModularHost>
    build(std::shared_ptr<const CompiledPatch> patch, std::uint64_t voices, float sample_rate);

    // Under `budget`: a planning refusal is returned as its storage error, a
    // budget refusal as the budget's AdmissionError; otherwise the plan's
    // whole amount is reserved: the voice storage's share stays with the
    // host (`live_reservation`), the rest pays the prepared resources, which
    // keep it until the host and every voice that shares them are gone.
    // `staged` asks for staged storage with the plan; the storage itself
    // joins the host with staged rendering.
    [[nodiscard]] static std::expected<std::unique_ptr<ModularHost>, AdmissionError>
    build_with_budget(std::shared_ptr<const CompiledPatch> patch, std::uint64_t voices,
                      const dsp_core::MemoryBudget& budget, bool staged, float sample_rate);

    // The host's parts over a plan of `patch` and its reservation (none
    // without a budget): the resources prepared from the plan, the voices,
    // the macro row at the macros' initial values, the parameter rows, the
    // envelope, voice settings and tuning of the patch, the transport at
    // rest and whether the patch holds a musical clock.
    [[nodiscard]] static std::unique_ptr<ModularHost>
    build_parts(std::shared_ptr<const CompiledPatch> patch, ResourcePlan plan,
                std::optional<dsp_core::Reservation> reservation,
                std::optional<dsp_core::MemoryBudget> budget, float sample_rate);

    // 0 to 29, as above.
    [[nodiscard]] std::optional<InputProfile> input_profile() const noexcept override;
    // 1 and 2: the staged storage, built once (admit_staged); slot 1 treats
    // a refusal as a program fault. Both answer true once it is present.
    bool admit_layout() noexcept override;
    std::expected<bool, AdmissionError> try_admit_layout() noexcept override;
    // 3: the host seen through the staged-render view while its staged
    // storage is present, else null.
    [[nodiscard]] StagedView* staged_view() noexcept override;
    [[nodiscard]] std::optional<WorkVector> work_model() const noexcept override;
    [[nodiscard]] bool accepts_track_layout() const noexcept override { return true; }
    bool global_expression(const ExpressionValues& values) noexcept override;
    [[nodiscard]] bool accepts_identified_notes() const noexcept override { return true; }
    bool identified_event(const TrackNoteEvent& event) noexcept override {
        return handle_event(event);
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override;
    [[nodiscard]] float latency() const noexcept override;
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    void note_off(std::uint8_t key) noexcept override;
    void set_sustain(bool down) noexcept override;
    [[nodiscard]] bool handles_sustain() const noexcept override { return true; }
    [[nodiscard]] bool reuses_sounding_voice() const noexcept override;
    void release_all() noexcept override;
    void silence_all() noexcept override;
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    void render(std::span<float> left, std::span<float> right) noexcept override;
    void set_transport(const TransportClock& clock) noexcept override;
    [[nodiscard]] bool is_silent() const noexcept override;
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override;
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override;
    [[nodiscard]] bool retriggers_in_place() const noexcept override { return true; }
    void reset() noexcept override;

    // An identified-note event (kinds 0 to 6). A start (0, 3) takes the
    // velocity byte round(clamp(v, 0, 1) × 127) (not finite → 0); a byte
    // other than 0 needs a mapped frequency above 0 at key min(key, 127),
    // else the answer is false and nothing is forwarded. Kind 6 answers true
    // whatever the voices do; the others answer what the voices answer
    // (true once forwarded). Any other kind is refused.
    bool handle_event(const TrackNoteEvent& event) noexcept;

    // Applies one update by its kind; whether it was applied. Nothing
    // changes when it was not.
    bool apply_update(const InstrumentUpdate& update) noexcept;
    // A node parameter: refused for a binary64 value on a binary32 patch and
    // for a key that names no parameter; otherwise the value in the patch's
    // precision, resolved by the parameter's law, is the authored value and
    // the effective value is refreshed. The resolved value when applied.
    std::optional<ParameterValue> set_parameter(const ParameterKey& key,
                                                ParameterValue value) noexcept;
    // A macro: refused for a binary64 value on binary32 macros and for an id
    // the patch has not; otherwise the value in the macros' precision (not
    // finite → the macro's initial value), clamped to 0 ..= 1, is stored and
    // every parameter the macro reaches is refreshed.
    bool set_macro(std::uint32_t id, ParameterValue value) noexcept;
    // The effective value of node `node`'s parameter `slot` from its
    // authored value and the macro row; written into every voice only when
    // it differs from the stored one (binary32 values compared as floats, so
    // a NaN always differs; binary64 values by their bits). A node past the
    // rows is a program fault.
    void refresh_effective(std::size_t node, std::size_t slot) noexcept;
    // The current instrument settings.
    [[nodiscard]] InstrumentSettings settings_snapshot() const noexcept;

    // Builds the staged storage (the cold twin, build_cold_twin over the
    // host's own plan) unless it is present: with a budget its amount is reserved
    // from the same budget first, and a refusal changes nothing. Allocates:
    // control side only.
    std::expected<void, AdmissionError> admit_staged();
    [[nodiscard]] bool has_staged_storage() const noexcept { return staged_ != nullptr; }
    // A whole block frame by frame through the staged storage, or plainly
    // without it; its result is kept as the storage's last block result.
    StagedBlockOutcome render_block(std::span<float> left, std::span<float> right) noexcept;
    // A whole settings record: refused unless valid, with the snapshot's
    // reference bits and its topology; then the envelope, the tuning and the
    // mono mode each reach the voices only when they changed.
    bool apply_settings(const InstrumentSettings& settings) noexcept;

    // Mapping continuations (slots 7 and 8). The preflight checks, in
    // order: not consumed, the staged storage and the record count the
    // continuation expects (both WrongSource), the live target
    // (WrongSource), with staged storage no open attempt or pending frame,
    // the twin over the host's resources and the twin's target
    // (IncompatibleRuntime), every control update (InvalidControls), the
    // settings change (InvalidControls) and the memory credits; it changes
    // nothing. The install preflights, then exchanges the voices' records
    // and the patches (the live copy, then the twin), moves the memory
    // amounts, applies the control updates and the settings, refreshes
    // every effective parameter under the new patch and marks the
    // continuation consumed; none of it allocates or frees. A failure past
    // the preflight is a program fault ("preflighted mapping host", …).
    std::expected<void, MappingContinuationError>
    preflight_mapping(const MappingContinuation& mapping) noexcept override;
    std::expected<void, MappingContinuationError>
    install_mapping(MappingContinuation& mapping) noexcept override;
    // Whether copy `copy` (0 the live voices, 1 the twin) can take the
    // continuation: its patch is the source and its handle the target, the
    // raw rate has the prepared bits, `stride` voices, rows and target
    // nodes alike node by node, and every voice accepts its record. Fewer
    // records than the copy needs is a program fault.
    [[nodiscard]] bool mapping_targets(const MappingContinuation& mapping,
                                       std::size_t copy) const noexcept;
    // The memory part of the preflight: the continuation's claims against
    // the host's live and staged reservations.
    [[nodiscard]] std::expected<void, MappingContinuationError>
    preflight_credits(const MappingContinuation& mapping) const noexcept;
    // The install's exchange of records and patches, copy by copy.
    void install_copy(MappingContinuation& mapping) noexcept;
    // The reservation that pays for the voice storage (none without a
    // budget), and the staged storage's own one.
    [[nodiscard]] const std::optional<dsp_core::Reservation>& live_reservation() const noexcept {
        return live_reservation_;
    }
    [[nodiscard]] const std::optional<dsp_core::Reservation>& staged_reservation() const noexcept {
        return staged_reservation_;
    }

    // Observation probe and cold twin (host_observe.cpp).
    //
    // 5: one voice's points read without disturbing it. Refused, changing
    // nothing: every point empty (EmptySelection); the first point that
    // does not resolve (an unknown node id, an output index not below the
    // node's output count, an unknown parameter) with its index
    // (AddressUnavailable); no voice matching the selector (VoiceNotAudible);
    // a voice that does not run the host's compiled graph, a row per node
    // (ActivationsExhausted); a voice that has not rendered since it became
    // sounding (NoteNotRendered). The first sounding voice is the first in
    // voice order. An output reads the node's sample (from the voice's
    // binary64 slots when it has them); a musical clock built without its
    // quadrature gives the sine and cosine of its last phase. A parameter
    // reads the voice's current value and the host's authored and effective
    // values. The naming word is the voice's note serial. Allocates nothing.
    std::expected<ProbeResult, ProbeError> observe(const ProbeRequest& request) noexcept override;
    // 4: the same answer with every point condensed.
    std::expected<CondensedProbeResult, ProbeError>
    probe(const ProbeRequest& request) noexcept override;
    // The staged storage, unless the host has one: a second host state over
    // its own storage planned by `twin_plan` (parameter rows shaped like
    // the host's, a second set of handles to its prepared resources, voices
    // built as the host's and holding a checkpoint of them, and the host's
    // rows, transport, macros, controls, tuning and settings) with its
    // staged block empty. A twin that does not use exactly its owner's
    // resources (compiled patch, prepared resources, raw rate, rows, voices
    // that take its checkpoint) is the program fault "cold twin uses its
    // owner's exact resources". Allocates: control side only.
    void build_cold_twin(const StorageRecipe& twin_plan);
    [[nodiscard]] const StagedStorage* staged_storage() const noexcept { return staged_.get(); }
    [[nodiscard]] StagedStorage* staged_storage() noexcept { return staged_.get(); }

    // What the host holds, for its owner's checks and for tests.
    [[nodiscard]] const TransportClock& transport() const noexcept { return transport_; }
    [[nodiscard]] const ExpressionValues& last_controls() const noexcept { return last_controls_; }
    [[nodiscard]] const VoiceControls& envelope_controls() const noexcept {
        return envelope_controls_;
    }
    [[nodiscard]] const TuningControls& tuning_controls() const noexcept {
        return tuning_controls_;
    }
    [[nodiscard]] const MacroSelection& macro_row() const noexcept { return macro_row_; }
    [[nodiscard]] const ParameterRows& authored_rows() const noexcept { return authored_rows_; }
    [[nodiscard]] const ParameterRows& effective_rows() const noexcept { return effective_rows_; }
    [[nodiscard]] const CompiledPatch& patch() const noexcept { return *patch_; }
    [[nodiscard]] const ModularVoiceHolder& voices() const noexcept { return voices_; }
    [[nodiscard]] ModularVoiceHolder& voices() noexcept { return voices_; }
    [[nodiscard]] float sample_rate() const noexcept { return host_rate_; }
    [[nodiscard]] bool needs_transport() const noexcept { return needs_transport_; }

private:
    ModularHost(std::shared_ptr<const CompiledPatch> patch,
                std::shared_ptr<const PreparedResources> resources, StorageRecipe recipe,
                ModularVoiceHolder voices, std::optional<dsp_core::MemoryBudget> budget,
                float sample_rate);

    // The performance controls sanitised, kept and written into every voice.
    void write_controls(const ExpressionValues& values) noexcept;
    // The envelope update's law: the values sanitised at the raw rate, kept
    // and written into every voice.
    void write_envelope(const VoiceSettings& values) noexcept;
    // A settings edit applied to the snapshot, then to the host.
    bool apply_edit(const SettingsEdit& edit) noexcept;
    // The mono voice's mode, or Polyphonic for a pool.
    [[nodiscard]] GlideModeRecord voice_mode() const noexcept;
    [[nodiscard]] StagedTarget staged_target() noexcept {
        return StagedTarget{transport_, voices_, needs_transport_, static_cast<double>(host_rate_)};
    }
    // The staged storage and the reservation that pays for it (none when
    // the instrument's own plan pays, or without a budget).
    void install_staged(std::optional<dsp_core::Reservation> reservation);
    // Render steps 2 to 4 without staged storage.
    void render_plainly(std::span<float> left, std::span<float> right) noexcept;
    [[nodiscard]] bool mono() const noexcept {
        return voices_.mode() == ModularVoiceHolder::Mode::Mono;
    }

    ExpressionValues last_controls_{};
    TransportClock transport_{};
    std::shared_ptr<const PreparedResources> resources_;
    VoiceControls envelope_controls_{};
    // The budget the host was built under, for admitting further storage.
    std::optional<dsp_core::MemoryBudget> budget_;
    // The share of the plan's reservation that pays for the voice storage.
    std::optional<dsp_core::Reservation> live_reservation_;
    StorageRecipe recipe_;
    std::shared_ptr<const CompiledPatch> patch_;
    MacroSelection macro_row_{};
    ModularVoiceHolder voices_;
    ParameterRows authored_rows_{};
    ParameterRows effective_rows_{};
    RememberedSettings voice_settings_{};
    TuningControls tuning_controls_{};
    float sample_rate_raw_ = 48000.0f;
    float host_rate_ = 48000.0f;
    bool needs_transport_ = false;
    // The patch holds a checked source: it renders through the staged block.
    bool checked_source_ = false;
    // Declared last: the view goes first, then the storage, then the
    // reservation that pays for it.
    std::optional<dsp_core::Reservation> staged_reservation_;
    StagedBlock::Box staged_;
    std::optional<StagedBlockView> view_;
};

} // namespace synth_core::modular
