// Why a source program publication was refused, or how a published one
// ended: the replacement refusals of its group first, then the program's
// own.
#pragma once

#include <synth_core/synth/common/replacement_error.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace synth_core {

// In display order after the replacement refusals.
enum class SourceProgramErrorKind : std::uint8_t {
    Replacement, // carries the group's ReplacementError
    InvalidCallbackLimits,
    RateMismatch,
    DistinctTracks,
    OutsideOwnedTracks,
    LegacySequences,
    TimelineInvalid,
    RecordingRefused,
    WrongEngine,
    GenerationDiffers, // carries expected and actual
    GenerationExhausted,
    EventCapacity,
    ExternalCommand,
    CursorCommit,
    NotEnabled,
    OutputStopped,
    Superseded,
};

struct SourceProgramError {
    SourceProgramErrorKind kind = SourceProgramErrorKind::NotEnabled;
    std::optional<ReplacementError> replacement;
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;

    [[nodiscard]] static SourceProgramError of(SourceProgramErrorKind kind) noexcept {
        return SourceProgramError{kind, std::nullopt, 0, 0};
    }
    [[nodiscard]] static SourceProgramError from(ReplacementError error) noexcept {
        return SourceProgramError{SourceProgramErrorKind::Replacement, std::move(error), 0, 0};
    }
    [[nodiscard]] static SourceProgramError generation_differs(std::uint64_t expected,
                                                               std::uint64_t actual) noexcept {
        return SourceProgramError{SourceProgramErrorKind::GenerationDiffers, std::nullopt, expected,
                                  actual};
    }

    // "source program generation differs: expected 3, actual 4", a
    // replacement refusal's own sentence, …
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SourceProgramError&, const SourceProgramError&) = default;
};

} // namespace synth_core
