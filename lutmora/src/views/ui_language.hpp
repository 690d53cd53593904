// The interface language of a GUI context: one byte in the host's per-id
// memory under the id of "lutmora-language", temporary for the run. The
// byte is the kit's `Language` value; the application stores only English
// and Simplified Chinese, once a frame, before anything is drawn.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/language.hpp>

#include <optional>

namespace lutmora::views {

// The language stored under "lutmora-language", or none: nothing stored
// yet (before the first frame sets it), the byte 10 or any other byte that
// is no language, or an entry of another type under that id. Every reader
// treats none as English.
[[nodiscard]] std::optional<quira_kit::Language> ui_language(const quira_kit::Host& host);

// Stores the language's byte under "lutmora-language", replacing the byte
// stored before.
void set_ui_language(quira_kit::Host& host, quira_kit::Language language);

} // namespace lutmora::views
