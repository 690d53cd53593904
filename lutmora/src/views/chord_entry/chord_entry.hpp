// The chord entry row: the chord text field, the root, colour and bass
// drop-downs and, while the text names another chord than the draft's, the
// commit button. Typing queues nothing; a commit, a picker choice or "Auto
// bass" queues one action. The row never changes the project.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/ui_action.hpp"
#include "views/selectors/chord_edit.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::views {

// The chord field holds at most this many bytes: it is parsed every frame,
// and a pasted megabyte would stall the window.
inline constexpr std::size_t chord_text_limit = 256;

// What the row is drawn with for one frame.
struct ChordEntryInputs {
    std::string& text; // the field's text, kept by the workspace
    std::optional<harmony_core::PitchClass> root;
    std::optional<harmony_core::PitchClass> bass; // none: the automatic bass
    std::optional<std::string_view> suffix;       // the draft chord's quality suffix
    const std::optional<harmony_core::Chord>& draft_chord;
    const lutmora_engine::Document& document;
    const DocumentToken& token;
    bool step_selected = false;
    std::vector<state::UiAction>& actions;
};

// Whether the commit button is offered for `text` against the draft: the
// trimmed text is not empty, and it names another chord than the draft's
// (display names compared when both parse) or, when either does not parse,
// it differs from the draft's chord text byte for byte.
[[nodiscard]] bool chord_text_offers_commit(std::string_view text,
                                            const std::optional<harmony_core::Chord>& draft_chord,
                                            const std::optional<std::string>& draft_text);

// `text` cut to at most `chord_text_limit` bytes, never inside a UTF-8
// sequence.
[[nodiscard]] std::string_view capped_chord_text(std::string_view text) noexcept;

// Draws the row in a wrapping left-to-right row at the area's cursor.
void chord_entry(quira_kit::Host& host, const ChordEntryInputs& inputs);

} // namespace lutmora::views
