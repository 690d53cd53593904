// Short spellings for document test tables (x muted, o open, f(n) fretted),
// readable GoogleTest output for positions, and the text of a check result.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>

namespace lutmora_engine {

inline void PrintTo(const StringFret& position, std::ostream* out) {
    switch (position.kind) {
    case StringFret::Kind::Mute:
        *out << 'x';
        return;
    case StringFret::Kind::Open:
        *out << 'o';
        return;
    case StringFret::Kind::Fret:
        *out << static_cast<int>(position.fret);
        return;
    }
}

namespace notation {

inline constexpr StringFret x = StringFret::mute();
inline constexpr StringFret o = StringFret::open();
[[nodiscard]] constexpr StringFret f(std::uint8_t fret) {
    return StringFret::fretted(fret);
}

// A shape with a symbol (empty for none) and six positions.
[[nodiscard]] inline Shape shape(std::string symbol, const Frets& frets) {
    Shape s;
    if (!symbol.empty()) {
        s.chord = std::move(symbol);
    }
    s.frets = frets;
    return s;
}

// "ok", or the failure's display sentence.
template <typename T, typename E>
[[nodiscard]] std::string outcome(const std::expected<T, E>& result) {
    if (result) {
        return "ok";
    }
    return result.error().message();
}

} // namespace notation
} // namespace lutmora_engine
