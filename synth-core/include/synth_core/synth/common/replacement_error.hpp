// The refusal of track replacement: enabling it, preparing a replacement
// source, or committing a replacement group.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/effect_control_error.hpp>
#include <synth_core/synth/common/mapping_continuation_error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

// Variants in their numbered order, from 0.
struct ReplacementError {
    // 0: the group's effect control batch was refused.
    struct EffectControls {
        EffectControlError error;
        friend bool operator==(const EffectControls&, const EffectControls&) = default;
    };
    // 1
    struct IncompatibleEffects {
        friend bool operator==(const IncompatibleEffects&, const IncompatibleEffects&) = default;
    };
    // 2
    struct SourceProgramRefused {
        friend bool operator==(const SourceProgramRefused&, const SourceProgramRefused&) = default;
    };
    // 3
    struct Mapping {
        MappingContinuationError error;
        friend bool operator==(const Mapping&, const Mapping&) = default;
    };
    // 4: a storage refusal.
    struct Admission {
        AdmissionError error;
        friend bool operator==(const Admission&, const Admission&) = default;
    };
    // 5
    struct BackgroundWorkers {
        friend bool operator==(const BackgroundWorkers&, const BackgroundWorkers&) = default;
    };
    // 6: the latency reservation or the tail capacity is out of range.
    struct InvalidParameters {
        friend bool operator==(const InvalidParameters&, const InvalidParameters&) = default;
    };
    // 7: enabling after rendering, while sounding, or with shared telemetry.
    struct EnabledTooLate {
        friend bool operator==(const EnabledTooLate&, const EnabledTooLate&) = default;
    };
    // 8
    struct MissingTrack {
        std::uint64_t track = 0;
        friend bool operator==(const MissingTrack&, const MissingTrack&) = default;
    };
    // 9
    struct LatencyAboveCeiling {
        float latency = 0.0f;
        float reservation = 0.0f;
        friend bool operator==(const LatencyAboveCeiling&, const LatencyAboveCeiling&) = default;
    };
    // 10
    struct WrongEngine {
        friend bool operator==(const WrongEngine&, const WrongEngine&) = default;
    };
    // 11
    struct StaleGeneration {
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
        friend bool operator==(const StaleGeneration&, const StaleGeneration&) = default;
    };
    // 12
    struct GenerationExhausted {
        friend bool operator==(const GenerationExhausted&, const GenerationExhausted&) = default;
    };
    // 13
    struct MpeInputUnsupported {
        friend bool operator==(const MpeInputUnsupported&, const MpeInputUnsupported&) = default;
    };
    // 14
    struct MissingWorkModel {
        friend bool operator==(const MissingWorkModel&, const MissingWorkModel&) = default;
    };
    // 15
    struct NoFreeTailSlot {
        friend bool operator==(const NoFreeTailSlot&, const NoFreeTailSlot&) = default;
    };
    // 16
    struct Superseded {
        friend bool operator==(const Superseded&, const Superseded&) = default;
    };
    // 17
    struct GroupSize {
        std::uint64_t count = 0;
        std::uint64_t capacity = 0;
        friend bool operator==(const GroupSize&, const GroupSize&) = default;
    };
    // 18
    struct RepeatedTrack {
        std::uint64_t track = 0;
        friend bool operator==(const RepeatedTrack&, const RepeatedTrack&) = default;
    };
    // 19
    struct IncompatibleRetainedState {
        friend bool operator==(const IncompatibleRetainedState&,
                               const IncompatibleRetainedState&) = default;
    };

    std::variant<EffectControls, IncompatibleEffects, SourceProgramRefused, Mapping, Admission,
                 BackgroundWorkers, InvalidParameters, EnabledTooLate, MissingTrack,
                 LatencyAboveCeiling, WrongEngine, StaleGeneration, GenerationExhausted,
                 MpeInputUnsupported, MissingWorkModel, NoFreeTailSlot, Superseded, GroupSize,
                 RepeatedTrack, IncompatibleRetainedState>
        value;

    friend bool operator==(const ReplacementError&, const ReplacementError&) = default;
};

// The display sentence, e.g. "track 4 does not exist" or "instrument latency
// 100.5 exceeds reserved native ceiling 100"; Mapping and Admission display
// as the error they carry.
[[nodiscard]] std::string message(const ReplacementError& error) noexcept;

// The variant name with its fields in parentheses, e.g. "MissingTrack(4)",
// "Admission(UnsupportedInstrument)".
[[nodiscard]] std::string debug_form(const ReplacementError& error) noexcept;

} // namespace synth_core
