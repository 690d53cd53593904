// The save-changes question, asked while a project change (close, new,
// open, a restored snapshot) waits for the unsaved changes to be saved or
// discarded. It keeps nothing between frames and can be left only through
// its buttons: Escape and the backdrop do nothing.
#pragma once

#include "records/ui_action.hpp"

#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace lutmora::views {

inline constexpr std::string_view unsaved_project_id = "unsaved-project";
inline constexpr float unsaved_project_width = 360.0f;

// What was chosen in one frame.
enum class SaveChangesChoice : std::uint8_t { None, Cancel, Discard, Save };

// Shows the question this frame; Discard and Save are disabled while a file
// operation runs (a save already started among them), Cancel never is.
SaveChangesChoice show_save_changes_question(quira_kit::Host& host, bool file_operation_active);

// The action a choice asks for: Cancel drops the pending change, Discard
// carries it out unsaved, Save saves first (the Save command's action).
[[nodiscard]] std::optional<state::UiAction> save_changes_action(SaveChangesChoice choice);

} // namespace lutmora::views
