// The voicing card: one six-string shape as a small clickable chord
// diagram, captioned (112 × 114, in the shape strip) or compact (102 × 98,
// in previews and comparisons). It paints itself in one pass and reports
// the pointer back; the view that draws it queues what a click means.
#pragma once

#include "views/board_palette.hpp"

#include <lutmora_engine/domain/document/string_fret.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// The frets a diagram shows: `lowest` the lowest fretted fret (1 when none
// is fretted), `first` the first row's fret, `rows` how many fret rows.
struct CardFrets {
    std::uint8_t lowest = 1;
    std::uint8_t first = 1;
    std::uint8_t rows = 4;
    friend bool operator==(const CardFrets&, const CardFrets&) = default;
};
[[nodiscard]] CardFrets card_frets(const lutmora_engine::Frets& frets) noexcept;

// A caption of more than 7 characters cut to its first 6 and "…".
[[nodiscard]] std::string card_caption(std::string_view caption);
// "x 3 2 0 1 0": the six positions, lowest string first.
[[nodiscard]] std::string card_footer(const lutmora_engine::Frets& frets);
// The string that is the lowest sounding one: the first not muted.
[[nodiscard]] std::optional<std::size_t> lowest_sounding_string(const lutmora_engine::Frets& frets);

struct VoicingCardSpec {
    std::optional<std::string_view> caption; // none: the compact card
    const lutmora_engine::Frets& frets;
    bool selected = false;
    std::string_view widget_id; // registered under it, labelled by the footer
};

// Draws the card at the area's cursor with the hover text "Select this
// voicing"; the response of the card's whole rectangle.
quira_kit::ButtonResponse voicing_card(quira_kit::Host& host, const VoicingCardSpec& card);

inline constexpr float captioned_card_width = 112.0f;

} // namespace lutmora::views
