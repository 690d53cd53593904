// An interface action as the dump writes it: its kind, and its payload
// fields named after the action's own (a play target's kind by name, a
// string position as "Mute", "Open" or its fret). Documents, intents,
// snapshots, previews and export options are left out: their actions show
// their kind and their plain fields only.
#pragma once

#include "scene.hpp"

#include "records/ui_action.hpp"

#include <string_view>

namespace viewbench {

[[nodiscard]] std::string_view action_kind(const lutmora::state::UiAction& action) noexcept;
[[nodiscard]] Json action_json(const lutmora::state::UiAction& action);

} // namespace viewbench
