// The identity of one node parameter: the same identity whatever node kind
// carries it, plain or one member of a bank; its two text forms; and the key
// of one parameter of one node of a patch.
#pragma once

#include <synth_core/synth/modular/patch/patch_write_error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace synth_core::modular {

// Identities of a patch's nodes and assets.
enum class NodeId : std::uint32_t {};
enum class WavetableId : std::uint32_t {};
enum class SpectrumId : std::uint32_t {};
enum class SampleId : std::uint32_t {};

// The 213 parameter ids. 0 to 170 are plain identities (the numbered names
// `band01`, `center07`, `step32` are plain ids with fixed names); 171 to 212
// are indexed: one member of a bank. The enumerator is the diagnostic name.
enum class ParameterId : std::uint8_t {
    Ratio = 0,
    Coarse,
    Fine,
    Level,
    PulseWidth,
    Position,
    PhaseModDepth,
    Phase,
    Retrigger,
    Rate,
    Offset,
    Attack,
    Decay,
    Sustain,
    Release,
    Cutoff,
    Resonance,
    Feedback,
    Damping,
    ResonanceDecay,
    KeyTracking,
    Drive,
    Saturation,
    PassbandCompensation,
    Slope,
    OutputGain,
    InputGain,
    LowpassGain,
    BandpassGain,
    HighpassGain,
    Quality,
    Spacing,
    Mix,
    LowCutoff,
    HighCutoff,
    Band01,
    Band02,
    Band03,
    Band04,
    Band05,
    Band06,
    Band07,
    Band08,
    Band09,
    Band10,
    Band11,
    Band12,
    Band13,
    Band14,
    Center01,
    Center02,
    Center03,
    Center04,
    Center05,
    Center06,
    Center07,
    Center08,
    Center09,
    Center10,
    Center11,
    Center12,
    Gain1,
    Gain2,
    Gain3,
    Gain4,
    Gain,
    Bias,
    Curve,
    Scale,
    Value,
    Pan,
    Length,
    Duty,
    Step01,
    Step02,
    Step03,
    Step04,
    Step05,
    Step06,
    Step07,
    Step08,
    Step09,
    Step10,
    Step11,
    Step12,
    Step13,
    Step14,
    Step15,
    Step16,
    Step17,
    Step18,
    Step19,
    Step20,
    Step21,
    Step22,
    Step23,
    Step24,
    Step25,
    Step26,
    Step27,
    Step28,
    Step29,
    Step30,
    Step31,
    Step32,
    Delay,
    Hold,
    AttackCurve,
    DecayCurve,
    ReleaseCurve,
    MorphPosition,
    MorphCvAmount,
    MorphStart,
    MorphEnd,
    Speed,
    SampleStart,
    SampleEnd,
    SampleOffset,
    LoopMode,
    Crossfade,
    CrossfadeCurve,
    Freeze,
    PositionCvAmount,
    GrainSize,
    GrainPositionSpread,
    GrainPitchSpread,
    GrainPanSpread,
    GrainGainSpread,
    GrainSizeSpread,
    GrainTimingSpread,
    GrainReverseChance,
    GrainWindowShape,
    GrainWindowWidth,
    GrainWindowSkew,
    GrainBoundaryMode,
    RandomSeed,
    ScanRate,
    UnisonDetune,
    UnisonSpread,
    UnisonPhaseSpread,
    UnisonNormalization,
    RiseTime,
    FallTime,
    RiseRate,
    FallRate,
    InitialValue,
    ReferenceFrequency,
    TimeScale,
    LoopStart,
    LoopEnd,
    SustainPoint,
    ReleaseStart,
    InitialStep,
    Direction,
    Threshold,
    Hysteresis,
    Offset1,
    Offset2,
    Offset3,
    Coupling,
    FollowerRatio,
    FollowerCoarse,
    FollowerFine,
    FollowerPhase,
    SyncClockRatio,
    SyncClockCoarse,
    SyncClockFine,
    SyncClockPhase,
    SyncMode,
    SyncPhase,
    SyncStrength,
    PartialRatio = 171,
    PartialLevel,
    PartialPhase,
    PartialEnvelopeAmount,
    PartialDelay,
    PartialAttack,
    PartialHold,
    PartialDecay,
    PartialSustain,
    PartialRelease,
    PartialAttackCurve,
    PartialDecayCurve,
    PartialReleaseCurve,
    PartialEnvelopeRetrigger,
    UnisonRatio,
    UnisonFine,
    UnisonLevel,
    UnisonPan,
    UnisonPhase,
    UnisonPulseWidth,
    SegmentTime,
    SegmentValue,
    SegmentCurve,
    ChannelGain,
    StageValue1,
    StageValue2,
    StageValue3,
    StageTimeScale,
    StageDuty,
    StageMode,
    TriggerDelayMs,
    TriggerWidthMs,
    TriggerThreshold,
    TriggerHysteresis,
    TriggerPolicy,
    TriggerLevel,
    CaptureMode,
    CaptureThreshold,
    CaptureHysteresis,
    CaptureGain,
    CaptureOffset,
    CaptureResetValue,
};

struct NodeParameter {
    ParameterId id = ParameterId::Ratio;
    // The zero-based member of a bank for an indexed id; carries no meaning
    // for a plain id.
    std::uint8_t index = 0;

    static constexpr std::size_t identity_count = 213;
    static constexpr ParameterId first_indexed = ParameterId::PartialRatio;

    [[nodiscard]] constexpr bool is_indexed() const noexcept { return id >= first_indexed; }

    // The bound an indexed identity's index must stay strictly below: 64 for
    // partial (171 to 184) and function segment (191 to 193) parameters, 16
    // for unison oscillator parameters (185 to 190) and the switch channel
    // gain (194), 32 for sequencer stage, trigger and capture lane
    // parameters (195 to 212). None for a plain identity.
    [[nodiscard]] constexpr std::optional<std::uint8_t> bound() const noexcept {
        const auto raw = static_cast<std::uint8_t>(id);
        if (!is_indexed()) {
            return std::nullopt;
        }
        if (raw <= 184 || (raw >= 191 && raw <= 193)) {
            return 64;
        }
        if (raw <= 190 || raw == 194) {
            return 16;
        }
        return 32;
    }

    // A plain identity, or an indexed one whose index is below its bound.
    [[nodiscard]] constexpr bool within_bound() const noexcept {
        const std::optional<std::uint8_t> limit = bound();
        return !limit || index < *limit;
    }

    // The fixed snake_case name of a plain id, or the prefix of an indexed
    // one ("partial_ratio_").
    [[nodiscard]] std::string_view name() const noexcept;

    // The name a document uses: the plain name, or the prefix followed by
    // the one-based member number with at least two digits (index 0 of
    // `partial_ratio_` is "partial_ratio_01"). An indexed identity at or
    // above its bound is refused with "indexed parameter exceeds its bound".
    [[nodiscard]] std::expected<std::string, PatchWriteError> text_form() const;

    // The name printed for diagnosis: CamelCase ("PhaseModDepth"), an
    // indexed id with its raw zero-based index ("PartialRatio(0)"); ids 201
    // and 202 print as "TriggerDelayMs" and "TriggerWidthMs".
    [[nodiscard]] std::string diagnostic_form() const;

    // Equal ids, and for an indexed id equal indexes; a plain id's index
    // byte is ignored.
    friend constexpr bool operator==(const NodeParameter& a, const NodeParameter& b) noexcept {
        return a.id == b.id && (!a.is_indexed() || a.index == b.index);
    }
};

// One parameter of one node of a patch.
struct ParameterKey {
    NodeId node{};
    NodeParameter parameter{};

    // "ParameterKey { node: NodeId(3), parameter: Ratio }".
    [[nodiscard]] std::string diagnostic_form() const;

    friend constexpr bool operator==(const ParameterKey&, const ParameterKey&) noexcept = default;
};

} // namespace synth_core::modular
