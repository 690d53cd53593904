// A source's refusal during a staged render: where it failed and why.
#pragma once

#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace synth_core {

// Why a wavetable mixture could not be prepared; display and debug forms are
// the names.
enum class WavetableMixtureError : std::uint8_t {
    InvalidRate,
    UnsupportedArithmetic,
    HarmonicPreparation,
    TaylorPreparation,
    ReaderPreparation,
    NonfiniteBounds,
};

[[nodiscard]] std::string_view message(WavetableMixtureError error) noexcept;
[[nodiscard]] std::string_view debug_form(WavetableMixtureError error) noexcept;

// Why the source programs refused a block: their event block did not fit
// the room left, external input addressed a track they reserve, or their
// cursor refused the prefix the engine applied. Debug forms are the names.
enum class SourceProgramRefusal : std::uint8_t {
    EventCapacity,
    ExternalCommand,
    CursorCommit,
};

// "source program event block exceeds the shared callback budget", …
[[nodiscard]] std::string_view message(SourceProgramRefusal refusal) noexcept;
[[nodiscard]] std::string_view debug_form(SourceProgramRefusal refusal) noexcept;

// What made a source refuse a frame.
struct RenderFaultCause {
    // A Moment20 source could not render its sample within its guarantees.
    struct Phase {
        phase_reconstruction::MomentSourceError error;
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    struct WavetablePreparation {
        WavetableMixtureError error = WavetableMixtureError::InvalidRate;
        friend bool operator==(const WavetablePreparation&, const WavetablePreparation&) = default;
    };
    struct NonfiniteSample {
        friend bool operator==(const NonfiniteSample&, const NonfiniteSample&) = default;
    };
    struct WorkOverflow {
        friend bool operator==(const WorkOverflow&, const WorkOverflow&) = default;
    };
    struct SourceRejected {
        friend bool operator==(const SourceRejected&, const SourceRejected&) = default;
    };
    struct SourceProgram {
        SourceProgramRefusal refusal = SourceProgramRefusal::EventCapacity;
        friend bool operator==(const SourceProgram&, const SourceProgram&) = default;
    };

    std::variant<Phase, WavetablePreparation, NonfiniteSample, WorkOverflow, SourceRejected,
                 SourceProgram>
        value;

    friend bool operator==(const RenderFaultCause&, const RenderFaultCause&) = default;
};

// The phase error's own message, "wavetable mixture preparation:
// UnsupportedArithmetic", "nonfinite instrument source sample", "source
// program refused the block: " and the refusal, …
[[nodiscard]] std::string message(const RenderFaultCause& cause) noexcept;

// "Phase(" and the phase error's debug form and ")",
// "WavetablePreparation(UnsupportedArithmetic)", "SourceProgram(CursorCommit)"
// or the variant's name.
[[nodiscard]] std::string debug_form(const RenderFaultCause& cause) noexcept;

// A source's refusal: the voice, graph node and lane that failed, where known.
struct InstrumentRenderFault {
    std::optional<std::uint8_t> voice;
    std::optional<std::uint32_t> node;
    std::optional<std::uint8_t> lane;
    RenderFaultCause cause;

    friend bool operator==(const InstrumentRenderFault&, const InstrumentRenderFault&) = default;
};

// "instrument render failed", then " at voice N", " at node N", " at lane N"
// for each one present, then ": " and the cause.
[[nodiscard]] std::string message(const InstrumentRenderFault& fault) noexcept;

// "InstrumentRenderFault { voice: Some(3), node: None, lane: None, cause: … }".
[[nodiscard]] std::string debug_form(const InstrumentRenderFault& fault) noexcept;

} // namespace synth_core
