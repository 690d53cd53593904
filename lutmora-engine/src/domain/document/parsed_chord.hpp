// An optional chord symbol read as a chord, where a symbol that does not
// parse counts as no chord at all.
#pragma once

#include <harmony_core/catalog/chord.hpp>

#include <optional>
#include <string_view>
#include <utility>

namespace lutmora_engine::detail {

// The chord `symbol` names; none without a symbol or when it does not parse.
// A stored `std::optional<std::string>` converts to the view.
[[nodiscard]] inline std::optional<harmony_core::Chord>
parsed_chord(std::optional<std::string_view> symbol) {
    if (!symbol) {
        return std::nullopt;
    }
    auto chord = harmony_core::parse_chord_symbol(*symbol);
    if (!chord) {
        return std::nullopt;
    }
    return std::move(*chord);
}

} // namespace lutmora_engine::detail
