// The row under the board that moves the board's window along the neck,
// opens the move-or-transpose dialog, summarizes the draft's positions and
// sounding notes, warns when a hand-made shape has no playable fingering,
// and shows the colour legend of chord-tone roles.
#pragma once

#include "records/ui_action.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/language.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lutmora::views {

// "← Frets": first − len when first > len, else 1.
[[nodiscard]] constexpr std::uint8_t frets_back(std::uint8_t first, std::uint8_t len) noexcept {
    return first > len ? static_cast<std::uint8_t>(first - len) : std::uint8_t{1};
}

// "Frets →": min(first + len, max(25 − capo − len, 1)).
[[nodiscard]] std::uint8_t frets_forward(std::uint8_t first, std::uint8_t len,
                                         std::uint8_t capo) noexcept;

// The last fret the window label names: min(24 − capo, first + len − 1).
[[nodiscard]] std::uint8_t window_last_fret(std::uint8_t first, std::uint8_t len,
                                            std::uint8_t capo) noexcept;

// "Frets {first}–{last} · open strings always available".
[[nodiscard]] std::string window_label(quira_kit::Language language, std::uint8_t first,
                                       std::uint8_t len, std::uint8_t capo);

// "{opens} open · {muted} muted · {span} fret span", the span the highest
// minus the lowest fretted fret (0 without a fretted string).
[[nodiscard]] std::string positions_summary(quira_kit::Language language,
                                            const lutmora_engine::Frets& frets);

// Each sounding string's pitch ("E2"), lowest string first, joined by two
// spaces; empty when nothing sounds.
[[nodiscard]] std::string sounding_notes(const lutmora_engine::Document& document,
                                         const lutmora_engine::Frets& frets);

struct MoveShapeColours {
    quira_kit::Color muted;
    quira_kit::Color warning;
};

// The row, left to right in a wrapping row: "Move shape…" (queues
// `OpenTransformations`), "← Frets", the window label, "Frets →" (both
// move `first_fret` in place), then with draft positions the summary, the
// sounding notes and the reach warning, and outside the compact layout the
// legend.
void move_shape(quira_kit::Host& host, std::uint8_t& first_fret, std::uint8_t len,
                const lutmora_engine::Document& document, const MoveShapeColours& colours,
                bool compact, std::vector<state::UiAction>& actions);

} // namespace lutmora::views
