// The Personal shapes window: the name field and the button that saves the
// current shape into the project's library, then one row per saved shape
// with its hand, its context and the buttons that recall or remove it.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace lutmora::views {

// The longest name the field takes, in characters (not bytes).
inline constexpr std::size_t personal_shape_name_limit = 80;

// The name a save goes under: `typed` trimmed, or, when that is blank,
// "{label} {n + 1}" from the draft's label and the library's size.
[[nodiscard]] std::string personal_shape_save_name(std::string_view typed,
                                                   const lutmora_engine::Document& document);

// "{shape} · {tuning} · capo {capo}", the shape labelled under its own
// tuning and capo ("Custom tuning" for a custom one).
[[nodiscard]] std::string personal_shape_context(quira_kit::Host& host,
                                                 const lutmora_engine::SavedShape& saved);

// One library entry: its name, its hand, its context and its buttons.
void personal_shape_row(PanelContext& context, const lutmora_engine::SavedShape& saved);

// The window's content, with the name in `context.workspace`.
void personal_shapes_window(PanelContext& context);

} // namespace lutmora::views
