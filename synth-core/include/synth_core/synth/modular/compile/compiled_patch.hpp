// The compiled form of a modular patch: the node graph the voices run
// (`CompiledProgram`) and everything the host reads beside it
// (`CompiledPatch`). Made only by `compile_patch` (compile_patch.hpp, which
// states what a compiled patch guarantees); read-only afterwards and shared
// by the host, its voices and its cold twin. Its fields are plain so that
// the parts that rely on its guarantees can be tested against a patch that
// breaks them.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/compile/prepared_payloads.hpp>
#include <synth_core/synth/modular/host/selection/macros.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>
#include <synth_core/synth/voice/config/glide_mode_record.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace synth_core::wavetable {
class WavetableTemplate;
} // namespace synth_core::wavetable

namespace synth_core::modular {

// Where a parameter of a compiled patch lives: the node's index and the
// parameter's position in the node kind's catalog.
struct ParameterAddress {
    std::size_t node = 0;
    std::size_t slot = 0;
    friend constexpr bool operator==(const ParameterAddress&, const ParameterAddress&) = default;
};

// The lengths of a voice's signal arrays.
struct SlotCounts {
    std::uint32_t signal_slots = 0;   // one per node output
    std::uint32_t input_scratch = 0;  // the largest input count of a node
    std::uint32_t output_scratch = 0; // the largest output count of a node
    friend constexpr bool operator==(const SlotCounts&, const SlotCounts&) = default;
};

struct CompiledProgram {
    static constexpr std::size_t maximum_nodes = 128;

    // Sorted by id, ascending; ids unique.
    std::vector<CompiledNode> nodes{};
    // Every node index once, each node after every node it reads (cables and
    // modulations), reads out of a unit delay excepted; among the nodes ready
    // at one time the lowest id first.
    std::vector<std::uint32_t> evaluation_order{};
    // The indices of the unit delay nodes, ascending.
    std::vector<std::uint32_t> unit_delays{};
    // The index of the node whose first two outputs are the voice's sample.
    std::uint32_t output_node = 0;
    SlotCounts slots{};
    RenderQuality quality = RenderQuality::X1;
    // Controls are smoothed in binary64 (the patch's precise control law).
    bool binary64_smoothers = false;
    NumericPrecision signal_precision = NumericPrecision::LegacyF32;
    NumericPrecision parameter_precision = NumericPrecision::LegacyF32;
    // The law of the parameter columns (the patch's saved parameter law).
    NumericPrecision target_precision = NumericPrecision::LegacyF32;
    // The law of cable gains, modulation amounts and macros: binary64 makes
    // binary64 inputs gather and modulations sum in double-double.
    NumericPrecision mapping_precision = NumericPrecision::LegacyF32;

    // The index of the node with this id: a halving search of the sorted
    // nodes.
    [[nodiscard]] std::optional<std::size_t> find_node(NodeId id) const noexcept;
    // Whether some node renders through the checked path.
    [[nodiscard]] bool has_checked_source() const noexcept;
    // Whether some node is a musical clock: voices then follow the transport.
    [[nodiscard]] bool has_musical_clock() const noexcept;

    friend bool operator==(const CompiledProgram&, const CompiledProgram&) = default;
};

// One macro: its identity, its lane in the macro row and its initial value.
struct CompiledMacro {
    std::uint32_t id = 0;
    std::uint8_t lane = 0;
    MappingValue value = MappingValue::binary32(0.0f);
    friend bool operator==(const CompiledMacro&, const CompiledMacro&) = default;
};

struct MacroRouteEntry {
    ParameterValue depth = ParameterValue::binary32(0.0f);
    std::uint64_t node = 0;     // node index
    std::uint64_t position = 0; // catalog position
    friend constexpr bool operator==(const MacroRouteEntry&, const MacroRouteEntry&) = default;
};

// The routes of one macro, sorted by (node, position); routes to one
// parameter keep the patch's order.
struct MacroRouteList {
    std::uint8_t lane = 0;
    std::vector<MacroRouteEntry> entries{};
    friend bool operator==(const MacroRouteList&, const MacroRouteList&) = default;
};

// Where cable k of an input reads in a timed graph: its source's region
// in the transport ring and its delay (0 reads the signal slot).
struct CableTap {
    std::uint64_t ring_base = 0;
    std::uint16_t delay = 0;
    friend constexpr bool operator==(const CableTap&, const CableTap&) = default;
};

// The timed plan of one node input: one tap per cable and the delay of
// the gate it reads when unconnected.
struct TimedInput {
    std::vector<CableTap> taps{};
    std::uint16_t gate_delay = 0;
    friend bool operator==(const TimedInput&, const TimedInput&) = default;
};

// One signal a timed graph keeps a history of: after its node has run, the
// value of `signal_slot` is written at `ring_base` + the ring's position.
struct HistoryEntry {
    std::uint64_t signal_slot = 0;
    std::uint64_t ring_base = 0;
    friend constexpr bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The timing plan of a graph with a timed loop (a transport ring). No patch
// document asks for one yet: a compiled patch has none.
struct TransportMetadata {
    std::uint64_t ring_length = 0;
    std::uint64_t region_length = 0; // a power of two
    std::optional<std::uint64_t> gate_history_base{};
    std::uint16_t return_ring_length = 0;
    // One list per node, in node order: the histories written after the
    // node ran (for a unit delay, after it published its value).
    std::vector<std::vector<HistoryEntry>> history{};
    // One list per node, in node order: the timed plan of its inputs.
    std::vector<std::vector<TimedInput>> inputs{};
    friend bool operator==(const TransportMetadata&, const TransportMetadata&) = default;
};

// How a voice's graph samples return to output frames: the two legacy
// oversamplers (the tap count of their final FIR and a second value it does
// not use), or the decimating return with a gain delay in graph samples.
struct LegacyOutputLayout {
    std::uint32_t final_taps = 79;
    std::uint32_t unused = 0;
    friend constexpr bool operator==(const LegacyOutputLayout&,
                                     const LegacyOutputLayout&) = default;
};
struct DecimatingOutputLayout {
    std::uint32_t gain_delay = 0;
    friend constexpr bool operator==(const DecimatingOutputLayout&,
                                     const DecimatingOutputLayout&) = default;
};
using OutputLayout = std::variant<LegacyOutputLayout, DecimatingOutputLayout>;

// The latency word of the host: with `OversamplingOnly` the latency is the
// oversampling chain's alone; otherwise the latency count, in 1/32 graph
// samples, adds to it.
enum class LatencyMode : std::uint32_t {
    WithCount = 0,
    OversamplingOnly = 2,
};

// A wavetable of the patch as its nodes read it: the mixture (the validated
// template a moment-law wavetable source integrates) when one was prepared
// for it. Compilation prepares none yet; the host's wavetable preparation
// fills it.
struct PreparedWavetable {
    WavetableId id{};
    std::shared_ptr<const wavetable::WavetableTemplate> mixture{};

    [[nodiscard]] bool has_mixture() const noexcept { return mixture != nullptr; }

    friend bool operator==(const PreparedWavetable&, const PreparedWavetable&) = default;
};

struct CompiledPatch {
    static constexpr std::size_t key_count = 128;
    static constexpr std::size_t maximum_wavetables = 16;

    // The canonical copy validation returned: what the scene writer writes.
    ModularPatch document{};
    CompiledProgram program{};
    // In the patch's wavetable order.
    std::vector<PreparedWavetable> wavetables{};
    // Sorted by id; lane = the macro's place in the patch.
    std::vector<CompiledMacro> macros{};
    // One list per macro, in lane order.
    std::vector<MacroRouteList> routes{};
    // The frequency in Hz of every key; 0 for a key the tuning leaves
    // unmapped.
    std::array<double, key_count> key_frequencies{};
    // The tuning's base reference frequency in Hz.
    double reference_hz = 440.0;
    // Equal temperament: polyphonic voices take their pitch from the note
    // number rather than the key table.
    bool key_pitch = true;
    GlideModeRecord play_mode{};
    VoiceSettings voice{};
    PhaseLawAccuracy voice_envelope_law = PhaseLawAccuracy::LegacyF32;
    std::optional<TransportMetadata> transport{};
    OutputLayout output_layout{};
    LatencyMode latency_mode = LatencyMode::OversamplingOnly;
    std::uint32_t latency_count = 0;
    // The resource pool the compiled patch and its document were admitted
    // to; 0 until admission.
    std::uint64_t patch_identity = 0;
    std::uint64_t document_identity = 0;
    // The identities of the resources prepared for the patch; none until
    // its sources are prepared.
    PreparedPayloads payloads{};

    // The node index and catalog slot of a parameter, or nothing when the
    // node or the parameter does not exist: `GraphLookup::resolve_parameter`.
    [[nodiscard]] std::optional<ParameterAddress> find_parameter(const ParameterKey& key) const;
    // The macro with this id (a halving search of the sorted macros).
    [[nodiscard]] const CompiledMacro* find_macro(std::uint32_t id) const noexcept;
    // The macro row at the macros' initial values, in the mapping law.
    [[nodiscard]] MacroSelection initial_macros() const noexcept;

    // Whether every identity of every prepared resource is `pool` (and not
    // 0), walking the lists in order and stopping at the first that is not;
    // an empty mixture slot is skipped, and no resources pass.
    [[nodiscard]] static bool resources_owned_by(const PreparedPayloads& payloads,
                                                 std::uint64_t pool) noexcept;
    // Admitted to `pool`, or UnadmittedAssets when a prepared resource is
    // not `pool`'s, else UnadmittedPreparation when the patch's identity is
    // 0 or not `pool`, or the document's is not `pool`.
    [[nodiscard]] static std::expected<void, AdmissionError>
    admission_state(const CompiledPatch& patch, std::uint64_t pool) noexcept;
    // Whether some wavetable has a prepared mixture.
    [[nodiscard]] bool has_prepared_mixture() const noexcept;
    // A prepared mixture's bounds hold only in the default floating-point
    // mode (round to nearest, no flush-to-zero, no denormals-are-zero, every
    // exception masked), so a patch with one is refused in any other, as
    // the invalid patch "wavetable mixture preparation:
    // UnsupportedArithmetic". Only reads the processor's control word, and
    // only when there is a mixture.
    [[nodiscard]] std::expected<void, PatchError> check_mixture_arithmetic() const;

    friend bool operator==(const CompiledPatch&, const CompiledPatch&) = default;
};

} // namespace synth_core::modular
