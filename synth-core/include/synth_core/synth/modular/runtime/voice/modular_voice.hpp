// The running state of one voice of a modular instrument: every node's
// storage for the compiled patch, the signal slots, the amplitude
// envelope, pitch, velocity and gate, the smoothed voice-level controls,
// the transport and the output stage. Sized once at construction for its
// patch; nothing it holds is reallocated afterwards, so the render forms
// written on it (mono, pooled, timed and the staged one-frame render)
// allocate nothing.
//
// Construction (`ModularVoice(...)`, from the patch, the instrument's
// prepared resources, its storage recipe, the voice's index, the source
// rate and the return resources):
//   1. the amplitude envelope from the patch's envelope settings under the
//      patch's voice envelope law, at the source rate;
//   2. the node rows through `PreparedResources::collect_for_voice` (one
//      per node: the plan and the patch must agree), the signal slots and
//      the input scratch zero-filled at the planned lengths;
//   3. the wide carrier for binary64 graph signals;
//   4. the transport ring when the recipe plans one ("compiled transport
//      metadata" must be there);
//   5. the graph return for the patch's quality and output layout;
//   6. the glide for a binary32 mono voice (glide kind other than
//      Polyphonic): a wide voice glides inside its carrier's pitch;
//   7. the performance lanes at the source rate;
//   8. the pitch-offset setting, master transpose + fine / 100 +
//      12·log2(reference / base reference) (the reference term only with
//      the override), on a 5 ms binary64 smoother at rest there; active
//      when the setting is not 0 (NaN counts as not 0) or the patch does
//      not take its pitch from the key number;
//   9. the transport at 0, 120 BPM, running, at
//      `VoiceTransport::graph_rate_for`; has-clock when a node is a
//      musical clock;
//  10. the voice gain and velocity amount smoothers at the patch's
//      settings, with a 10 ms binary32 one-pole coefficient per output
//      frame;
//  11. the fade factor e^(−6.9077554 / (0.003 × source rate)): 60 dB in
//      3 ms of output frames; fade gain 1;
//  12. note serial valid at 0, key 440 Hz, note 69, velocity 0, gate and
//      fade off, the pitch caches at the all-ones pattern.
//
// A note start on a sounding voice (or one whose decimating return still
// rings) is legato: the lanes continue and no smoother jumps. On a silent
// voice every smoother first jumps to its target. Nodes restart at a note
// only where their own row asks for it (or, for a gate-driven node, when
// no cable drives its gate): one row per state kind in modular_voice.cpp.
// A reset returns the voice to its state after construction but for the
// settings, the smoothers' targets and the compiled patch.
//
// Every check is a program fault: plan and patch node counts, a ring
// without metadata, a node or position out of range, a binary64 value for
// a binary32 smoother, an unmapped key ("host accepts only mapped keys").
// Non-finite controls and parameter values are ignored.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/controls/performance_signals.hpp>
#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>
#include <synth_core/synth/modular/parameters/smoother_storage.hpp>
#include <synth_core/synth/modular/runtime/graph/graph_evaluation.hpp>
#include <synth_core/synth/modular/runtime/graph/voice_transport.hpp>
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>
#include <synth_core/synth/modular/runtime/pitch/glide_slew.hpp>
#include <synth_core/synth/modular/runtime/signals/binary64_carrier.hpp>
#include <synth_core/synth/modular/runtime/signals/transport_ring.hpp>
#include <synth_core/synth/modular/runtime/voice/key_event.hpp>
#include <synth_core/synth/modular/runtime/voice/mapping_update.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>
#include <synth_core/synth/mpe/track_note_event.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core::modular {

class PreparedResources;
struct NodeStorage;

// The instrument-level "Attack", "Decay", "Sustain", "Release",
// "Velocity amount" and "Voice gain".
struct VoiceControls {
    float attack_ms = 5.0f;
    float decay_ms = 150.0f;
    float sustain = 0.7f;
    float release_ms = 250.0f;
    float velocity_amount = 1.0f;
    float voice_gain = 0.5f;

    [[nodiscard]] static VoiceControls of(const VoiceSettings& settings) noexcept;
    [[nodiscard]] AdsrSettings envelope() const noexcept;

    friend constexpr bool operator==(const VoiceControls&, const VoiceControls&) = default;
};

// What `probe_output` reads.
struct ProbedOutput {
    double value = 0.0;
    bool binary64 = false; // read from the wide carrier's slots
    friend constexpr bool operator==(const ProbedOutput&, const ProbedOutput&) = default;
};

// What `probe_parameter` reads.
struct ProbedParameter {
    double value = 0.0;
    std::optional<float> binary32{}; // beside a binary64 value, when there is one
    bool binary64 = false;
    friend constexpr bool operator==(const ProbedParameter&, const ProbedParameter&) = default;
};

// The pitch-offset smoother's setting and current value after a reset.
struct PitchOffsetState {
    double setting = 0.0;
    double current = 0.0;
    friend constexpr bool operator==(const PitchOffsetState&, const PitchOffsetState&) = default;
};

struct NotePitchCache {
    float last_input = 0.0f; // starts as the all-ones pattern
    float last_frequency = 0.0f;
};

struct FrequencyCache {
    double last_base = 0.0;     // starts as the all-ones pattern
    double last_exponent = 0.0; // starts as the all-ones pattern
    float last_frequency = 0.0f;
};

// What makes two voices checkpoint twins: the same compiled patch and the
// same prepared resources (the objects, not equal copies), at the same
// source and graph rates bit for bit.
struct VoiceLayoutIdentity {
    const CompiledPatch* program = nullptr;
    const PreparedResources* resources = nullptr;
    std::uint32_t source_rate_bits = 0;
    std::uint32_t graph_rate_bits = 0;
    friend constexpr bool operator==(const VoiceLayoutIdentity&,
                                     const VoiceLayoutIdentity&) = default;
};

struct ModularVoice {
    // A smoother's time for the pitch offset (binary64, per output frame)
    // and for the voice gain and velocity amount (binary32).
    static constexpr double pitch_offset_smoothing_ms = 5.0;
    static constexpr float voice_smoothing_ms = 10.0f;
    // ln(1000): a fade's fall to 0.001 …
    static constexpr float fade_log_depth = 6.9077554f;
    // … in this many seconds of output frames.
    static constexpr float fade_seconds = 0.003f;
    static constexpr float cents_limit = 9600.0f;
    static constexpr std::uint8_t highest_key = 127;

    // 1. The note serial.
    bool note_serial_valid = true;
    std::uint64_t note_serial = 0;
    // 2.–5.
    GraphReturn graph_return;
    VoiceTransport transport{};
    EnvelopeLaw envelope;
    std::optional<TransportRing> transport_ring{};
    // 6.–8. The node rows in node order, one slot per node output, and the
    // scratch of the largest input count.
    std::vector<NodeStorage> nodes;
    std::vector<float> signal_slots{};
    std::vector<float> input_scratch{};
    // 9.–11.
    PerformanceSignals lanes;
    std::shared_ptr<const CompiledPatch> patch{};
    std::shared_ptr<const PreparedResources> owner{};
    // 12. Present exactly when the graph signals are binary64.
    std::unique_ptr<Binary64Carrier> wide_carrier{};
    // 13.–15.
    NotePitchCache note_pitch{};
    std::unique_ptr<GlideSlew> glide{};
    FrequencyCache frequency{};
    // 16.–17. Semitones; key frequency in Hz.
    fx_core::smoothing::ParameterSmoother pitch_offset_smoother;
    double pitch_offset_setting = 0.0;
    double key_frequency = 440.0;
    double pitch_offset = 0.0;
    // 18.–22.
    VoiceControls settings{};
    float source_rate = 48000.0f;
    float graph_rate = 48000.0f;
    Binary32Smoother gain_smoother{};
    Binary32Smoother velocity_amount_smoother{};
    float note = 69.0f;
    float velocity = 0.0f;
    float fade_gain = 1.0f;
    float fade_factor = 1.0f;
    // 23.
    bool has_clock = false;
    bool sounding_after_render = false;
    bool pitch_offset_active = false;
    bool gate = false;
    bool fading = false;

    // The voice `voice` of an instrument whose resources were prepared
    // with `recipe` (the recipe's graph rate is the node storage's rate).
    ModularVoice(std::shared_ptr<const CompiledPatch> compiled,
                 std::shared_ptr<const PreparedResources> resources, const StorageRecipe& recipe,
                 std::uint32_t voice, float sample_rate, const ReturnResources& returns = {});
    // Out of line, where the node storage is a complete type: a voice is
    // built, moved and destroyed only while its pool is made or dropped.
    ModularVoice(ModularVoice&&) noexcept;
    ModularVoice& operator=(ModularVoice&&) noexcept;
    ~ModularVoice();

    // One voice on resources of its own and no memory budget: the chain
    // of an unbudgeted build (storage recipe and resource plan, their
    // preparation, the node storage), for the patch's play mode; the
    // plan's refusal when it refuses the patch.
    [[nodiscard]] static std::expected<ModularVoice, StorageLayoutError>
    standalone(std::shared_ptr<const CompiledPatch> compiled, float sample_rate);

    // The sizes the storage plan counts for this runtime's records.
    [[nodiscard]] static RuntimeRecordSizes record_sizes() noexcept;

    void set_voice_controls(const VoiceControls& controls) noexcept;
    // Lane controls 0 to 3.
    void set_controls(const PerformanceSignals::Lanes& controls) noexcept;
    void apply_parameter(std::size_t node, std::size_t position, ParameterValue value) noexcept;
    [[nodiscard]] ProbedOutput probe_output(std::size_t node, std::size_t output) const noexcept;
    [[nodiscard]] ProbedParameter probe_parameter(std::size_t node,
                                                  std::size_t position) const noexcept;

    void start_note(std::uint8_t key, const NoteExpression& expression, float cents,
                    float note_velocity) noexcept;
    PitchOffsetState reset() noexcept;
    // The host's pitch offset in semitones: the requested setting, and the
    // smoother's target when finite. Active when the new value or the
    // current smoothed offset is not 0 (a NaN is not 0), or the patch does
    // not take its pitch from the key number.
    void set_pitch_offset(double semitones) noexcept;

    // Key events (modular_voice_keys.cpp). A plain note and an identified
    // note (whose expression rides on the lanes) are full note starts; a
    // wide voice then takes the note's pitch (key at most 127, not
    // overlapping) into its carrier.
    void note_on(std::uint8_t key, float cents, float note_velocity) noexcept;
    void identified_event(const IdentifiedEvent& event) noexcept;
    // A key event with `key_event_flags`. A legato retarget moves only the
    // pitch, the velocity (unless it keeps it), the note serial and the
    // lanes (continuing); envelope, return and node states run on.
    // Without it the event is a full note start. Then a mono glide takes
    // the new pitch, and a wide voice's carrier the note, overlapping as
    // the flags say.
    void apply_key_event(const KeyEvent& event, std::uint32_t flags) noexcept;
    // The note's expression targets, each finite value; the lanes smooth
    // toward them.
    void set_expression(const PerformanceSignals::Lanes& values) noexcept;
    // The expression targets lane source. Immediate: present when any
    // value is not 0 (a NaN is not), each finite value current and target
    // at once; otherwise present, each finite value a target.
    void set_expression_targets(const PerformanceSignals::Lanes& values, bool immediate) noexcept;

    // The mapping install's preflight for this voice; changes nothing. True
    // exactly when, in this order: (1) the voice renders `current` and the
    // record carries `next` (by identity); (2) the voice belongs to
    // `owner`; (3) it was built at `sample_rate` and at `current`'s
    // quality (its rates bit for bit); (4) it has `current`'s node count
    // and the record a slot per listed node; (5) for each listed node, in
    // order, the index lies within the voice, the voice's overlay matches
    // the node's current plan and the record's the node's plan in `next`.
    [[nodiscard]] bool accepts_mapping_update(
        const CompiledPatch& current, const CompiledPatch& next, const VoiceMappingUpdate& update,
        std::span<const std::size_t> mapped, float sample_rate,
        const std::shared_ptr<const PreparedResources>& host_owner) const noexcept;
    // After every voice accepted: each listed node's parameter values back
    // on their unmodulated bases, its overlay exchanged with the record's
    // slot, the patch exchanged with the record's, the sounding-after-
    // render flag cleared. The record then holds what the voice had.
    void install_mapping_update(VoiceMappingUpdate& update,
                                std::span<const std::size_t> mapped) noexcept;

    // A new glide law for a mono voice: the binary32 glide's or, in a wide
    // graph, the carrier's pitch glide; false, nothing changed, for an
    // invalid law or a polyphonic voice. The glide keeps its position.
    bool set_glide(const GlideLaw& law) noexcept;
    // Graph samples per output frame: 1, 2 or 4.
    [[nodiscard]] std::uint32_t rate_factor() const noexcept;

    // Whether the amplitude envelope is not idle.
    [[nodiscard]] bool sounding() const noexcept;

    // The voice as a voice pool sees it. Released: the gate is closed or a
    // fast stop is under way. A release closes the gate and takes the
    // amplitude envelope into its release; a fast stop closes the gate and
    // starts the 3 ms fade (the render forms reset the voice at its end).
    [[nodiscard]] bool released() const noexcept { return !gate || fading; }
    [[nodiscard]] bool gated() const noexcept { return gate; }
    [[nodiscard]] bool stopping() const noexcept { return fading; }
    void release() noexcept;
    void fast_stop() noexcept;
    // Identified-note events: a start (kinds 0 and 3: the expression
    // record as the note's expression, the 32-bit field as its pitch
    // offset in binary32 cents), kind 3's second record as immediate
    // expression targets, kind 2's values as expression (at once), kind
    // 4's record as expression targets approached by smoothing. A 16-byte
    // record is four binary32 values in the machine's byte order.
    void start_identified(const TrackNoteEvent& event) noexcept;
    void set_initial_expression(const TrackNoteEvent& event) noexcept;
    void set_expression(const TrackNoteEvent& event) noexcept;
    void approach_expression(const TrackNoteEvent& event) noexcept;

    // One binary32 graph sample with the frame's `VoiceInputs` (the render
    // forms then call `advance_transport` once per graph sample).
    EvaluationResult evaluate_graph(const VoiceContext<float>& inputs,
                                    GraphPath path = GraphPath::Ordinary) noexcept;
    void advance_transport() noexcept { transport.advance(has_clock); }
    // One block added into the buffers (`ModularRuntime::render`).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // The arrays a graph sample runs over.
    [[nodiscard]] GraphSignals graph_signals() noexcept;
    // The output node's first two slots.
    [[nodiscard]] std::array<float, 2> graph_sample() const noexcept;

    // Checkpoint twins (nodes/checkpoint/state_copy.hpp): this voice's
    // identity, and continuing exactly where a twin stands; false, with
    // nothing written, when `source` is not this voice's twin.
    [[nodiscard]] VoiceLayoutIdentity layout_identity() const noexcept;
    [[nodiscard]] bool copy_state_from(const ModularVoice& source) noexcept;

private:
    // Note serial + 1 (wrapping); it stays valid only while it is not 0.
    void advance_note_serial() noexcept;
    // Note, pitch offset and key frequency of `key` (at most 127) and
    // `cents` (0 when not finite, within ±9600); an unmapped key is the
    // program fault "host accepts only mapped keys".
    void set_pitch(std::uint8_t key, float cents) noexcept;
    // 0 when not finite, within 0 … 1.
    [[nodiscard]] static float bounded_velocity(float value) noexcept;
    // The note's pitch into a wide voice's carrier.
    void deliver_wide_pitch(std::uint8_t key, bool overlapping) noexcept;
    // The node's parameter values back on their unmodulated bases (a
    // binary64 node's then rounded into its binary32 values), under its
    // plan in the patch that modulated them.
    static void restore_modulation_bases(NodeStorage& storage, const CompiledNode& node) noexcept;
    // The pitch-offset smoother at its setting when finite, and its
    // activity.
    void settle_pitch_offset() noexcept;
    // Active when the setting or the current smoothed offset is not 0 (a
    // NaN is not 0), or the patch does not take its pitch from the key
    // number.
    void refresh_pitch_offset_active() noexcept;
    // Voice gain and velocity amount at their settings when finite.
    void settle_voice_smoothers() noexcept;
};

} // namespace synth_core::modular
