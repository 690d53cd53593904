// Why a performance recording or a replacement recording was refused, and
// the sentences that say so.
#pragma once

#include <synth_core/synth/common/replacement_error.hpp>
#include <synth_core/synth/scene/scene_error.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core::output {

// In display order, 0 to 13.
enum class PerformanceRecordingErrorKind : std::uint8_t {
    SampleRate,            // outside 8000 ..= 384000
    CapacityExceeded,      // more than 16384 commands
    WriterActive,          // the recording writer is still active
    UnreadCommands,        // the queue still holds commands
    InvalidTake,           // take metadata, frame order or execution order
    ExplicitGap,           // the take records a gap
    PortableLimit,         // beyond the portable command or byte limit
    InvalidFile,           // invalid or truncated performance file
    UnsupportedVersion,    // unsupported performance file version
    ReplayRateMismatch,    // the replay engine's rate differs from the take's
    ReplayBeyondTake,      // a replay block past the take or its frame clock
    ReplayNeedsSlots,      // a replay block needs more command slots
    ReplacementRefused,    // a saved graph replacement was refused
    RenderingStoppedEarly, // rendering stopped after a committed prefix
};

struct PerformanceRecordingError {
    PerformanceRecordingErrorKind kind = PerformanceRecordingErrorKind::SampleRate;

    // "recording capacity exceeds16384 commands", …
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PerformanceRecordingError&,
                           const PerformanceRecordingError&) = default;
};

// In display order, 0 to 6; the last four wrap the error of another part.
enum class ReplacementRecordingErrorKind : std::uint8_t {
    SnapshotBudget,      // snapshot capacity or byte budget out of range
    IdentitiesExhausted, // the recording identity counter is at its end
    SampleRateDiffers,   // the prepared engine runs at another rate
    Scene,               // carries a SceneError
    Effect,              // carries an EffectGraphError
    Performance,         // carries a PerformanceRecordingError
    Replacement,         // carries a ReplacementError
};

struct ReplacementRecordingError {
    using Cause = std::variant<std::monostate, SceneError, fx_core::EffectGraphError,
                               PerformanceRecordingError, ReplacementError>;

    ReplacementRecordingErrorKind kind = ReplacementRecordingErrorKind::SnapshotBudget;
    Cause cause{};

    [[nodiscard]] static ReplacementRecordingError of(ReplacementRecordingErrorKind kind) {
        return {kind, {}};
    }
    [[nodiscard]] static ReplacementRecordingError performance(PerformanceRecordingErrorKind kind) {
        return {ReplacementRecordingErrorKind::Performance, PerformanceRecordingError{kind}};
    }

    // The own sentences, or exactly the wrapped error's display. A wrapping
    // kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ReplacementRecordingError&,
                           const ReplacementRecordingError&) = default;
};

} // namespace synth_core::output
