// The 38 node kinds of a modular patch: a tag (the kind's identity wherever
// the modular subsystem names a kind) and the kind's payload.
#pragma once

#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

namespace synth_core::modular {

// The kind tags 0 to 37, the variant positions of ModularNodeKind.
enum class NodeKindTag : std::uint8_t {
    // The numbers are positional: tag() casts the variant's index straight to this enum, so each
    // enumerator must equal the place of its alternative in ModularNodeKind::value. Inserting or
    // reordering here without the same change there makes tag() report a different kind.
    Performance = 0,
    Oscillator = 1,
    SyncOscillator = 2,
    MultiWaveOscillator = 3,
    Wavefolder = 4,
    CombResonator = 5,
    Unison = 6,
    FmOperator = 7,
    Additive = 8,
    Wavetable = 9,
    Lfo = 10,
    Envelope = 11,
    Filter = 12,
    StateVariableFilter = 13,
    LadderFilter = 14,
    FilterBank = 15,
    Mixer = 16,
    Vca = 17,
    Math = 18,
    Noise = 19,
    ColoredNoise = 20,
    PhysicalNoise = 21,
    SampleHold = 22,
    SampleHoldBank = 23,
    TriggerDelay = 24,
    Slew = 25,
    StepSequencer = 26,
    MusicalClock = 27,
    SequentialSwitch = 28,
    ControlSequencer = 29,
    UnitDelay = 30,
    Constant = 31,
    Output = 32,
    ContourEnvelope = 33,
    FunctionGenerator = 34,
    SpectralMorph = 35,
    SamplePlayer = 36,
    Granular = 37,
};

// Grows with the enum and the variant when a kind is added. The assertion after ModularNodeKind
// compares it with the variant's size; the number of enumerators is not checked against it.
inline constexpr std::size_t node_kind_count = 38;

// A node kind with its payload. Two kinds are equal when their tags and
// every payload field are equal.
struct ModularNodeKind {
    // A kind without settings still gets its own empty type, so that it has a variant position of
    // its own. The defaulted equality makes two such payloads equal at once, and it cannot be
    // dropped as redundant: comparing the variant needs an equality on every alternative.
    struct Performance {
        friend bool operator==(const Performance&, const Performance&) = default;
    };
    struct Oscillator {
        OscillatorShape waveform{OscillatorShape::Sine};
        friend bool operator==(const Oscillator&, const Oscillator&) = default;
    };
    struct SyncOscillator {
        OscillatorShape waveform{OscillatorShape::Sine};
        friend bool operator==(const SyncOscillator&, const SyncOscillator&) = default;
    };
    struct MultiWaveOscillator {
        friend bool operator==(const MultiWaveOscillator&, const MultiWaveOscillator&) = default;
    };
    struct Wavefolder {
        friend bool operator==(const Wavefolder&, const Wavefolder&) = default;
    };
    struct CombResonator {
        // Whole hertz, 0 to 65535. It counts in equality, so two comb resonators that differ only
        // here are different kinds by == yet share one tag.
        std::uint16_t minimum_frequency_hz{0};
        CombFeedbackLaw mode{CombFeedbackLaw::Feedback};
        friend bool operator==(const CombResonator&, const CombResonator&) = default;
    };
    struct Unison {
        OscillatorShape waveform{OscillatorShape::Sine};
        // A plain byte with no range check here. The indexed unison parameters of NodeParameter
        // accept member indexes 0 to 15 only.
        std::uint8_t oscillators{0};
        friend bool operator==(const Unison&, const Unison&) = default;
    };
    struct FmOperator {
        friend bool operator==(const FmOperator&, const FmOperator&) = default;
    };
    struct Additive {
        // The matching partial parameters are indexed from zero with a bound of 64, so index 63,
        // written with the suffix 64, is the last member they can address.
        std::uint8_t partials{0};
        friend bool operator==(const Additive&, const Additive&) = default;
    };
    struct Wavetable {
        // Value-initialised to id 0, which cannot be told apart from an id 0 set on purpose.
        // WavetableId, SpectrumId and SampleId are separate enum types, so one does not convert
        // silently to another.
        WavetableId bank{};
        friend bool operator==(const Wavetable&, const Wavetable&) = default;
    };
    struct Lfo {
        LfoShape shape{LfoShape::Sine};
        friend bool operator==(const Lfo&, const Lfo&) = default;
    };
    struct Envelope {
        friend bool operator==(const Envelope&, const Envelope&) = default;
    };
    struct Filter {
        FilterMode mode{FilterMode::Lowpass};
        friend bool operator==(const Filter&, const Filter&) = default;
    };
    struct StateVariableFilter {
        friend bool operator==(const StateVariableFilter&, const StateVariableFilter&) = default;
    };
    struct LadderFilter {
        // A different type from the FilterMode of Filter, so a mode cannot be passed between the
        // two payloads without an explicit conversion.
        EdgeFilterMode mode{EdgeFilterMode::Lowpass};
        friend bool operator==(const LadderFilter&, const LadderFilter&) = default;
    };
    struct FilterBank {
        friend bool operator==(const FilterBank&, const FilterBank&) = default;
    };
    struct Mixer {
        friend bool operator==(const Mixer&, const Mixer&) = default;
    };
    struct Vca {
        friend bool operator==(const Vca&, const Vca&) = default;
    };
    struct Math {
        MathOperation operation{MathOperation::Add};
        friend bool operator==(const Math&, const Math&) = default;
    };
    struct Noise {
        friend bool operator==(const Noise&, const Noise&) = default;
    };
    struct ColoredNoise {
        std::uint8_t sections{0};
        friend bool operator==(const ColoredNoise&, const ColoredNoise&) = default;
    };
    struct PhysicalNoise {
        std::uint8_t sections{0};
        friend bool operator==(const PhysicalNoise&, const PhysicalNoise&) = default;
    };
    struct SampleHold {
        friend bool operator==(const SampleHold&, const SampleHold&) = default;
    };
    struct SampleHoldBank {
        std::uint8_t channels{0};
        friend bool operator==(const SampleHoldBank&, const SampleHoldBank&) = default;
    };
    struct TriggerDelay {
        std::uint8_t channels{0};
        friend bool operator==(const TriggerDelay&, const TriggerDelay&) = default;
    };
    struct Slew {
        CurveLaw mode{CurveLaw::Linear};
        friend bool operator==(const Slew&, const Slew&) = default;
    };
    struct StepSequencer {
        friend bool operator==(const StepSequencer&, const StepSequencer&) = default;
    };
    struct MusicalClock {
        friend bool operator==(const MusicalClock&, const MusicalClock&) = default;
    };
    struct SequentialSwitch {
        // The per-channel gain, ChannelGain, has a bound of 16, half that of the trigger and
        // capture lane parameters.
        std::uint8_t channels{0};
        friend bool operator==(const SequentialSwitch&, const SequentialSwitch&) = default;
    };
    struct ControlSequencer {
        std::uint8_t steps{0};
        friend bool operator==(const ControlSequencer&, const ControlSequencer&) = default;
    };
    struct UnitDelay {
        friend bool operator==(const UnitDelay&, const UnitDelay&) = default;
    };
    struct Constant {
        friend bool operator==(const Constant&, const Constant&) = default;
    };
    struct Output {
        friend bool operator==(const Output&, const Output&) = default;
    };
    struct ContourEnvelope {
        friend bool operator==(const ContourEnvelope&, const ContourEnvelope&) = default;
    };
    struct FunctionGenerator {
        // The segment time, value and curve parameters are indexed with a bound of 64, while this
        // byte itself can hold up to 255.
        std::uint8_t segments{0};
        FunctionMode mode{FunctionMode::OneShot};
        friend bool operator==(const FunctionGenerator&, const FunctionGenerator&) = default;
    };
    struct SpectralMorph {
        std::uint8_t partials{0};
        SpectrumId bank{};
        SpectralInterpolation interpolation{SpectralInterpolation::Polar};
        friend bool operator==(const SpectralMorph&, const SpectralMorph&) = default;
    };
    struct SamplePlayer {
        SampleId sample{};
        friend bool operator==(const SamplePlayer&, const SamplePlayer&) = default;
    };
    struct Granular {
        SampleId sample{};
        std::uint8_t grains{0};
        friend bool operator==(const Granular&, const Granular&) = default;
    };

    // The order of the alternatives is the numbering of NodeKindTag: Performance at 0, Granular at
    // 37. A default-constructed kind holds the first alternative, so it is a Performance. The
    // payload types are all distinct, which lets code select one by type as well as by position.
    std::variant<Performance, Oscillator, SyncOscillator, MultiWaveOscillator, Wavefolder,
                 CombResonator, Unison, FmOperator, Additive, Wavetable, Lfo, Envelope, Filter,
                 StateVariableFilter, LadderFilter, FilterBank, Mixer, Vca, Math, Noise,
                 ColoredNoise, PhysicalNoise, SampleHold, SampleHoldBank, TriggerDelay, Slew,
                 StepSequencer, MusicalClock, SequentialSwitch, ControlSequencer, UnitDelay,
                 Constant, Output, ContourEnvelope, FunctionGenerator, SpectralMorph, SamplePlayer,
                 Granular>
        value{};

    // Derived from the active alternative instead of being stored, so it cannot disagree with the
    // payload after value is reassigned. With a CombResonator held, index() is 5 and the result is
    // NodeKindTag::CombResonator. Positions 0 to 37 fit the enum's byte without loss.
    [[nodiscard]] NodeKindTag tag() const noexcept {
        return static_cast<NodeKindTag>(value.index());
    }
    // Looks at the tag alone: a sine oscillator and one with another waveform both answer true for
    // Oscillator, though == tells them apart.
    [[nodiscard]] bool is(NodeKindTag kind) const noexcept { return tag() == kind; }
    // The written "type": "oscillator", "comb_resonator", …
    [[nodiscard]] std::string_view type_text() const noexcept;
    // The enumerator's name: "Oscillator", "CombResonator", …
    [[nodiscard]] std::string_view diagnostic_name() const noexcept;

    // Defers to the variant's comparison, which checks the positions first and then the payloads
    // of the shared alternative. Unison with 4 oscillators differs from Unison with 5, and from
    // every Oscillator whatever the waveform. A new payload field joins in automatically.
    friend bool operator==(const ModularNodeKind&, const ModularNodeKind&) = default;
};
// Stops the build when an alternative is added or removed without updating node_kind_count.
static_assert(std::variant_size_v<decltype(ModularNodeKind::value)> == node_kind_count);
// Pins the last position only. Swapping two earlier alternatives still passes both assertions, so
// their order has to be compared with NodeKindTag by hand.
static_assert(std::is_same_v<std::variant_alternative_t<37, decltype(ModularNodeKind::value)>,
                             ModularNodeKind::Granular>);

// The written "type" and the diagnostic name of a tag.
[[nodiscard]] std::string_view type_text_of(NodeKindTag tag) noexcept;
// Takes a bare tag, so a kind can be named without building a payload for it.
[[nodiscard]] std::string_view diagnostic_name_of(NodeKindTag tag) noexcept;

} // namespace synth_core::modular
