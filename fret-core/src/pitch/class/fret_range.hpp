// The frets a shape stops: the reach of the fretting hand.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <algorithm>
#include <cstdint>

namespace fret_core {

// The lowest and highest fret over the `Fretted` strings, and how many
// strings are fretted; both frets are 0 when none is. Open and muted strings
// play no part, so an open string beside stops at fret 7 adds nothing.
struct FretRange {
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
    std::uint8_t fretted = 0;

    [[nodiscard]] constexpr bool any() const noexcept { return fretted != 0; }
    // Highest minus lowest stopped fret.
    [[nodiscard]] constexpr int width() const noexcept { return highest - lowest; }

    // The range with one more string placed.
    [[nodiscard]] constexpr FretRange with(StringState state) const noexcept {
        if (!state.is_fretted()) {
            return *this;
        }
        const std::uint8_t fret = state.fret;
        if (!any()) {
            return {fret, fret, 1};
        }
        return {std::min(lowest, fret), std::max(highest, fret),
                static_cast<std::uint8_t>(fretted + 1)};
    }

    // The range of a whole shape.
    [[nodiscard]] static constexpr FretRange of(const StringStates& states) noexcept {
        FretRange range;
        for (const StringState state : states) {
            range = range.with(state);
        }
        return range;
    }

    friend constexpr bool operator==(const FretRange&, const FretRange&) = default;
};

} // namespace fret_core
