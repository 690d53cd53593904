// Short labels of string positions.
#include <lutmora_engine/infra/project/string_fret_label.hpp>

#include <cstddef>
#include <fmt/format.h>

namespace lutmora_engine {

// Gives a string position a short text: "x" for mute, "open" for open, and the decimal number for
// a fret, so fret 12 becomes "12".
std::string short_label(StringFret position) {
    switch (position.kind) {
    case StringFret::Kind::Mute:
        return "x";
    case StringFret::Kind::Open:
        return "open";
    case StringFret::Kind::Fret:
        return fmt::format("{}", position.fret);
    }
    return "x";
}

// Labels keep the order of the strings in frets, one for each.
std::array<std::string, string_count> short_labels(const Frets& frets) {
    std::array<std::string, string_count> labels;
    for (std::size_t s = 0; s < string_count; ++s) {
        labels[s] = short_label(frets[s]);
    }
    return labels;
}

} // namespace lutmora_engine
