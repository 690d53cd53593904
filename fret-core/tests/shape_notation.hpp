// Short spellings of string states for test tables (x muted, o open, f(n)
// fretted), and readable GoogleTest output for them.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <cstdint>
#include <ostream>

namespace fret_core {

inline void PrintTo(const StringState& state, std::ostream* out) {
    switch (state.tag) {
    case StringState::Tag::Muted:
        *out << 'x';
        return;
    case StringState::Tag::Open:
        *out << '0';
        return;
    case StringState::Tag::Fretted:
        *out << static_cast<int>(state.fret);
        return;
    }
}

namespace notation {

inline constexpr StringState x = StringState::muted();
inline constexpr StringState o = StringState::open();
[[nodiscard]] constexpr StringState f(std::uint8_t fret) {
    return StringState::fretted(fret);
}

} // namespace notation
} // namespace fret_core
