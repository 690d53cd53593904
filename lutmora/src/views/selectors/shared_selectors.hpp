// Two small selectors other views reuse, the note target selector (with
// "Any") and the transport's playing-style selector, and the joining of
// label parts with a middle dot.
#pragma once

#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/theme.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lutmora::views {

inline constexpr float target_selector_width = 100.0f;

// The label, then a combo box 100 points wide under the id `id_salt`
// reading "Any" for 12 and the note name otherwise; its list is the target
// note list. The combo box's response, `changed` when a choice changed
// `value`.
quira_kit::ButtonResponse target_selector(quira_kit::Host& host, std::string_view id_salt,
                                          std::string_view label, std::uint8_t& value);

// "Style" in the theme's muted text colour, then the three style buttons
// inside a frame with an inner margin of 2 and corners of 7, filled with the
// theme's canvas colour and outlined by a 1-point line in its border
// colour. True when a click changed `style`.
inline constexpr float style_frame_margin = 2.0f;
inline constexpr float style_frame_radius = 7.0f;
bool style_selector(quira_kit::Host& host, const quira_kit::Theme& theme,
                    lutmora_engine::PlayingStyle& style);

// The parts joined with " · " between them; empty for no parts.
[[nodiscard]] std::string join_middle_dot(std::span<const std::string_view> parts);
[[nodiscard]] std::string join_middle_dot(std::span<const std::string> parts);

} // namespace lutmora::views
