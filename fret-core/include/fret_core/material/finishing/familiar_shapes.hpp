// The well-known open-position fingerings of common chords in standard
// tuning, looked up by chord symbol.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fret_core {

// A chord name and its standard fingering, string index 0 first.
struct FamiliarShape {
    std::string_view name;
    StringStates frets;
};

namespace familiar_shapes {

inline constexpr std::size_t entry_count = 18;

// The fingerings are those of "E Standard" without a capo; nothing else
// gives them a meaning.
inline constexpr std::array<FamiliarShape, entry_count> entries = [] {
    constexpr StringState x = StringState::muted();
    constexpr StringState o = StringState::open();
    constexpr auto f = [](std::uint8_t fret) {
        return StringState::fretted(fret);
    };
    return std::array<FamiliarShape, entry_count>{{
        {"C", {x, f(3), f(2), o, f(1), o}},
        {"Am", {x, o, f(2), f(2), f(1), o}},
        {"A", {x, o, f(2), f(2), f(2), o}},
        {"G", {f(3), f(2), o, o, o, f(3)}},
        {"E", {o, f(2), f(2), f(1), o, o}},
        {"Em", {o, f(2), f(2), o, o, o}},
        {"D", {x, x, o, f(2), f(3), f(2)}},
        {"Dm", {x, x, o, f(2), f(3), f(1)}},
        {"F", {f(1), f(3), f(3), f(2), f(1), f(1)}},
        {"B", {x, f(2), f(4), f(4), f(4), f(2)}},
        {"Bm", {x, f(2), f(4), f(4), f(3), f(2)}},
        {"G7", {f(3), f(2), o, o, o, f(1)}},
        {"Cmaj7", {x, f(3), f(2), o, o, o}},
        {"D7", {x, x, o, f(2), f(1), f(2)}},
        {"Dm7", {x, x, o, f(2), f(1), f(1)}},
        {"E7", {o, f(2), o, f(1), o, o}},
        {"A7", {x, o, f(2), o, f(2), o}},
        {"C7", {x, f(3), f(2), f(3), f(1), o}},
    }};
}();

// The fingering of the entry whose name equals `text` under ASCII case
// folding (equal lengths, A-Z compared as a-z, every other byte exactly), or
// nothing. The text is not trimmed or parsed: "C maj7" and "Cadd9" find
// nothing.
[[nodiscard]] std::optional<StringStates> find(std::string_view text) noexcept;

} // namespace familiar_shapes
} // namespace fret_core
