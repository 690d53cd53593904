// The printed form of the movement-cost weights.
#include <fret_core/phrase/plan/weights.hpp>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace fret_core::phrase {
namespace {

// Renders a `Weights` value as one line of text, in the form `Weights { voice_semitone: 1,
// voice_entry_exit: 2, ... }`. The table pairs each printed name with a pointer to its member and
// `to_string` walks it in order, so a weight without a row here is missing from the text.
struct WeightField {
    std::string_view name;
    std::uint16_t Weights::*member;
};

// Declaration order, which is also the printed order.
constexpr std::array<WeightField, 11> weight_fields = {{
    {"voice_semitone", &Weights::voice_semitone},
    {"voice_entry_exit", &Weights::voice_entry_exit},
    {"bass_semitone", &Weights::bass_semitone},
    {"top_semitone", &Weights::top_semitone},
    {"hand_fret", &Weights::hand_fret},
    {"pressed_fret", &Weights::pressed_fret},
    {"press_coordinate", &Weights::press_coordinate},
    {"changed_string", &Weights::changed_string},
    {"static_span", &Weights::static_span},
    {"static_fingers", &Weights::static_fingers},
    {"static_barre", &Weights::static_barre},
}};

} // namespace

std::string to_string(const Weights& weights) {
    std::string text = "Weights { ";
    // Empty for the first field and a comma from then on, so no separator leads or trails the
    // list.
    std::string_view separator;
    for (const WeightField& field : weight_fields) {
        text += fmt::format("{}{}: {}", separator, field.name, weights.*field.member);
        separator = ", ";
    }
    text += " }";
    return text;
}

} // namespace fret_core::phrase
