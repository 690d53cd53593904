// Which shape a performance message is about, and the first broken rule of a
// string performance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lutmora_engine {

// The draft (shown "Sketch") or a step by its index from 0 (shown "Step "
// and the index plus one).
struct EditTarget {
    enum class Kind : std::uint8_t { Draft, Step };

    Kind kind = Kind::Draft;
    std::size_t index = 0; // meaningful for `Step` only

    [[nodiscard]] static constexpr EditTarget draft() noexcept { return {Kind::Draft, 0}; }
    [[nodiscard]] static constexpr EditTarget step(std::size_t at) noexcept {
        return {Kind::Step, at};
    }

    [[nodiscard]] std::string text() const;

    [[nodiscard]] friend constexpr bool operator==(EditTarget a, EditTarget b) noexcept {
        return a.kind == b.kind && (a.kind != Kind::Step || a.index == b.index);
    }
};

enum class PerformanceErrorKind : std::uint8_t {
    InvalidTarget,
    InvalidInstrument,
    IsolatedSketchTie,
    MissingReturnTie,
    ReturnTieWithoutTie,
    TieNeedsPositions,
    TieOnSilentString,
    ChokeBreaksTie,
    TiedEndsDiffer,
    SketchPerformanceMismatch,
};

// The sentence of a kind alone, such as "A Choke breaks this string's
// earlier source."
[[nodiscard]] std::string_view message(PerformanceErrorKind kind) noexcept;

struct PerformanceError {
    EditTarget location{};
    std::size_t string = 0; // string index, 0 = lowest string
    PerformanceErrorKind kind = PerformanceErrorKind::InvalidTarget;

    // The location, " / string ", the shown string number (6 − index, 0 for
    // an index of 6 or more), ": ", the kind's sentence and " Release the tie
    // explicitly before changing its source."
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PerformanceError&, const PerformanceError&) = default;
};

} // namespace lutmora_engine
