// The status chip: a tinted pill in monospace text with an optional icon
// and, for something running now, a pulsing dot.
#pragma once

#include <quira_kit/components/text_role.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <string_view>

namespace quira_kit {

class Host;

// Paints a chip of its own size at the area's cursor (22 high, at least 28
// wide, no click sense). `icon` NoIcon shows none; `pulse_phase` is in
// cycles (one pulse per unit); the dot shows only when `live`.
void status_chip(Host& host, const Theme& theme, IconKind icon, std::string_view text,
                 TextRole tone, double pulse_phase, bool live);

// The chip's width for a text `text_width` wide.
[[nodiscard]] float status_chip_width(float text_width, bool icon, bool live) noexcept;

} // namespace quira_kit
