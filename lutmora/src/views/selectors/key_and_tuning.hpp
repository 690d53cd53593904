// The musical context panel's two parts: the key, tuning and capo row, and
// the key's chord palette.
#pragma once

#include "views/board_palette.hpp"
#include "views/panel_context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::views {

// The capo field moves a quarter fret per point of drag, within 0 to 12.
inline constexpr float capo_drag_speed = 0.25f;

// The row, left to right: "KEY", the tonic and mode drop-downs ("tonic",
// "mode"; a change queues `SetKey`), the tuning drop-down ("tuning", the
// open strings described in its hover text) and the capo field ("capo"): a
// preset chosen queues `SetTuning` with it and the capo; a capo change alone
// queues `SetCustomTuning` with the same six pitches under a custom tuning,
// else `SetTuning` with the preset in use. Then, unless compact, how many
// open strings lie in the key; and the "Sevenths" switch of the palette.
void key_and_tuning(PanelContext& context);

// The tuning and capo rule of the row, after its capo field: a preset chosen
// this frame queues `SetTuning` with it and `capo`; else a capo other than
// the document's queues `SetCustomTuning` with the document's custom pitches
// and `capo` under a custom tuning, `SetTuning` with the preset in use and
// `capo` otherwise; else nothing.
void queue_tuning_actions(const lutmora_engine::Document& document,
                          const std::optional<std::string>& chosen_preset, std::uint8_t capo,
                          std::vector<state::UiAction>& actions);

// One button per diatonic chord of the key ("key-palette-0" … "-6"; seventh
// chords while the sevenths switch is on): the Roman numeral in its
// functional colour and the symbol; the draft's chord drawn selected; a click
// queues `SetChordSymbol` with the symbol. Unless compact, the palette's
// hint ("key-palette-hint") follows the buttons on their line, or on a line
// of its own when the line has no room for it.
inline constexpr float palette_numeral_size = 12.5f;
inline constexpr float palette_symbol_size = 13.0f;
inline constexpr float palette_min_width = 104.0f;
inline constexpr float palette_min_height = 32.0f;
inline constexpr float compact_palette_min_width = 92.0f;
inline constexpr float compact_palette_min_height = 28.0f;
inline constexpr float palette_selected_mix_dark = 0.24f;
inline constexpr float palette_selected_mix_light = 0.16f;
void key_palette(PanelContext& context, const BoardPalette& board);

} // namespace lutmora::views
