// Why a string performance could not be compiled, and the sentence that says
// so. Nothing partial is ever returned beside it.
#pragma once

#include <rhythm_core/timeline/preview_error.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sequencer_core {

enum class StringPerformanceErrorKind : std::uint8_t {
    InvalidSource = 0,          // a source off the instrument, or a stroke without its source
    MixedContext = 1,           // a source of another physical context
    InvalidInput = 2,           // carries the InvalidInputReason
    Bounds = 3,                 // too many passes, steps or strokes, or too long
    TieWithoutAttack = 4,       // carries the TieLocation
    ReturnTieWithoutSource = 5, // carries the string index
    DetuneInMidi = 6,           // MIDI notes cannot carry a detune
    Timeline = 7,               // carries the TimelinePreviewError
};

enum class InvalidInputReason : std::uint8_t {
    DuplicateAttack,
    InvalidStroke,
    InvalidStepClock,
    RepeatStepCount,
    FreshEntryReturnTie,
    LoopNotStationary,
    InvalidLoopEnding,
    LoopDeclaredEnd,
};

// Zero-based indices of a tie that found nothing to continue.
struct TieLocation {
    std::size_t pass = 0;
    std::size_t step = 0;
    std::size_t string = 0;

    friend bool operator==(const TieLocation&, const TieLocation&) = default;
};

struct StringPerformanceError {
    using Cause = std::variant<std::monostate, InvalidInputReason, TieLocation, std::size_t,
                               rhythm_core::TimelinePreviewError>;

    StringPerformanceErrorKind kind = StringPerformanceErrorKind::InvalidSource;
    Cause cause{};

    [[nodiscard]] static StringPerformanceError plain(StringPerformanceErrorKind kind) noexcept {
        return {kind, {}};
    }
    [[nodiscard]] static StringPerformanceError invalid_input(InvalidInputReason reason) noexcept {
        return {StringPerformanceErrorKind::InvalidInput, reason};
    }
    [[nodiscard]] static StringPerformanceError
    tie_without_attack(std::size_t pass, std::size_t step, std::size_t string) noexcept {
        return {StringPerformanceErrorKind::TieWithoutAttack, TieLocation{pass, step, string}};
    }
    [[nodiscard]] static StringPerformanceError
    return_tie_without_source(std::size_t string) noexcept {
        return {StringPerformanceErrorKind::ReturnTieWithoutSource, string};
    }
    [[nodiscard]] static StringPerformanceError
    timeline(rhythm_core::TimelinePreviewError error) noexcept {
        return {StringPerformanceErrorKind::Timeline, error};
    }

    // The display sentence, such as "invalid performance input: duplicate
    // attack frame on one physical string" or "tie has no matching prior
    // physical attack at pass 0, step 1, string 2"; a timeline failure shows
    // the timeline's own sentence. A kind without its cause is a program
    // fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const StringPerformanceError&, const StringPerformanceError&) = default;
};

// The fixed reason of an InvalidInput failure, such as "repeat step count
// differs".
[[nodiscard]] std::string_view reason_text(InvalidInputReason reason) noexcept;

} // namespace sequencer_core
