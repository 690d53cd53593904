// The export dialog's options: the kind, the scope row, the title, the
// playing style and WAV settings, and the destination. They edit the
// dialog's state in place and queue nothing.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/service/export/export_options.hpp>

#include <cstddef>
#include <string_view>

namespace lutmora::views {

// The longest destination that can be typed, in characters.
inline constexpr std::size_t most_destination_characters = 4096;

// Whether a format plays the progression (WAV and MIDI), so that it takes a
// playing style.
[[nodiscard]] constexpr bool plays_sound(lutmora_engine::ExportFormat format) noexcept {
    return format == lutmora_engine::ExportFormat::Wav ||
           format == lutmora_engine::ExportFormat::Midi;
}

// What an export covers: the current shape (for its beats) or the whole
// progression (disabled without steps), and how often it repeats.
void export_scope_row(PanelContext& c, lutmora_engine::ExportOptions& options);

// The whole body, disabled while `locked`.
void export_options_body(PanelContext& c, bool locked);

} // namespace lutmora::views
