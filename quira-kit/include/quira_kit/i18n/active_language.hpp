// The kit's active language, kept in the GUI context's per-id memory and so
// shared by every window of the context: the byte under
// "quira.language.active" (temporary) and the code under
// "quira.language.selection" (persisted with the toolkit's memory; nothing
// reads it back). Until the first `set_language` there is none, and every
// reader falls back to English.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/i18n/language.hpp>

#include <optional>

namespace quira_kit {

// The language last set, or none.
[[nodiscard]] std::optional<Language> active_language(const Host& host);

// Stores the code (persisted), then the byte. The new language shows from
// the next frame on; the caller asks for a repaint.
void set_language(Host& host, Language language);

// The dialog texts of the active language; English when none is set. Never
// falls back entry by entry.
[[nodiscard]] const DialogTexts& dialog_texts(const Host& host);

} // namespace quira_kit
