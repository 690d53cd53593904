// One node of a compiled patch: everything the storage plan, node storage
// construction and the render paths read of it, fixed by the compiler (see
// compile_patch.hpp for the guarantees).
#pragma once

#include <synth_core/synth/modular/compile/modulation_plan.hpp>
#include <synth_core/synth/modular/compile/node_ports.hpp>
#include <synth_core/synth/modular/compile/node_storage_kind.hpp>
#include <synth_core/synth/modular/compile/parameter_column.hpp>
#include <synth_core/synth/modular/numeric/affine_sum.hpp>
#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace synth_core::modular {

// The run-time state variant a node gets, the one numbering of storage
// kinds wherever one is recorded (storage rows, node states, checkpoint
// copies). The precise and native kinds exist only in binary64 graphs.
enum class StorageKind : std::uint8_t {
    Oscillator = 0,
    SyncOscillator = 1,
    MultiWaveOscillator = 2,
    Wavefolder = 3,
    CombResonator = 4,
    PhaseSource = 5, // "fm_operator" with binary32 FM arithmetic
    NativeFm = 6,    // "fm_operator" with binary64 FM arithmetic
    Additive = 7,
    WavetableSource = 8,
    Lfo = 9,
    Envelope = 10,
    Filter = 11,
    StateVariableFilter = 12,
    LadderFilter = 13,
    PreciseLadderFilter = 14,
    PreciseStateVariableFilter = 15,
    FilterBank = 16,
    WhiteNoise = 17,
    ShapedNoise = 18, // "colored_noise" and "physical_noise"
    SampleHold = 19,
    SampleHoldBank = 20,
    Slew = 21,
    StepSequencer = 22,
    MusicalClock = 23,
    SequentialSwitch = 24,
    ControlSequencer = 25,
    TriggerDelay = 26,
    UnitDelay = 27,
    WideValue = 28, // the hold, bank, switch and unit delay of binary64 graphs
    Utility = 29,   // performance, mixer, vca, math, constant and output
    ContourEnvelope = 30,
    FunctionGenerator = 31,
    NativeFunction = 32,
    SpectralMorph = 33,
    SamplePlayer = 34,
    Granular = 35,
    Unison = 36,
};

inline constexpr std::size_t storage_kind_count = 37;

// How a node renders: ordinarily, or through the checked (staged) path
// because its evaluation can fail at render time (a moment source).
enum class RenderMode : std::uint8_t {
    Ordinary = 0,
    Checked = 2,
};

// The oscillator's phase and tuning law, from its three document laws.
enum class OscillatorNumerics : std::uint8_t {
    LegacyPhase = 0,       // binary32 phase and tuning
    AccuratePhase = 1,     // binary64 phase, binary32 tuning
    Binary64Tuning = 2,    // binary64 phase and tuning, binary32 result
    Binary64Precision = 3, // binary64 throughout
};

// The laws a node was compiled with: its own document laws and the
// patch's signal and parameter laws.
struct NodeLaws {
    PhaseLawAccuracy lfo_phase = PhaseLawAccuracy::LegacyF32;
    NumericPrecision signal = NumericPrecision::LegacyF32;
    NumericPrecision parameter = NumericPrecision::LegacyF32;
    PhaseLawAccuracy envelope = PhaseLawAccuracy::LegacyF32;
    NodeNumerics filter = NodeNumerics::Original;
    NodeNumerics function = NodeNumerics::Original;
    NodeNumerics fm_arithmetic = NodeNumerics::Original;
    PhaseSourceLaw phase_source = PhaseSourceLaw::LegacyPoint;
    OscillatorNumerics oscillator = OscillatorNumerics::LegacyPhase;
    friend constexpr bool operator==(const NodeLaws&, const NodeLaws&) = default;
};

// One input of a node: the cables into it in patch order, and what it reads
// while it has none.
struct InputPlan {
    std::vector<InputCable> cables{};
    DefaultSource default_source = DefaultSource::Zero;
    std::uint8_t default_input = 0; // the input a DefaultSource::Input copies

    [[nodiscard]] bool connected() const noexcept { return !cables.empty(); }
    friend bool operator==(const InputPlan&, const InputPlan&) = default;
};

// The node's outputs: signal slots base to base + count − 1.
struct OutputSpan {
    std::uint32_t base = 0;
    std::uint32_t count = 0;
    friend constexpr bool operator==(const OutputSpan&, const OutputSpan&) = default;
};

struct CompiledNode {
    NodeId id{};
    NodeStorageKind kind{};
    StorageKind storage_kind = StorageKind::Utility;
    RenderMode render_mode = RenderMode::Ordinary;
    NodeLaws laws{};
    // The patch's saved parameter law is binary64: the node's controls ask
    // for compensated smoothers.
    bool binary64_targets = false;
    std::optional<SyncWaveShape> sync_filter{};
    // The node's stochastic identity, else its id: what its voice seeds
    // are made from.
    std::uint32_t seed = 0;
    // The index of the asset the node reads in the patch's wavetable,
    // spectrum or sample list, by its kind.
    std::optional<std::uint32_t> resource{};
    OutputSpan outputs{};
    std::vector<InputPlan> inputs{};
    ModulationPlan modulation{};
    // A gate input of the node has a cable: the voice does not gate it at
    // note start (envelopes, contour, function generator, partial envelopes,
    // sample player, granular).
    bool note_start_exempt = false;
    // The step sequencer's clock input has a cable: it steps on clock edges
    // instead of its own rate.
    bool clock_input = false;
    // The musical clock's sine or cosine output is read: it computes them.
    bool quadrature = false;
    // Authored values over the catalog defaults, one per catalog row.
    ParameterColumn parameters{};

    [[nodiscard]] NodeKindTag tag() const noexcept { return kind.tag(); }
    // Whether input `port` has a cable; a port past the inputs has none.
    [[nodiscard]] bool connected(std::size_t port) const noexcept {
        return port < inputs.size() && inputs[port].connected();
    }

    friend bool operator==(const CompiledNode&, const CompiledNode&) = default;
};

// The storage kind a node of `kind` gets under its laws: the kind's own
// state, its precise or native form where the laws ask for it, and the wide
// value state for the hold, bank, switch and unit delay of binary64 graphs.
[[nodiscard]] StorageKind storage_kind_of(NodeKindTag kind, const NodeLaws& laws) noexcept;

// The enumerator's name: "Oscillator", "NativeFm", …
[[nodiscard]] std::string_view diagnostic_name_of(StorageKind kind) noexcept;

} // namespace synth_core::modular
