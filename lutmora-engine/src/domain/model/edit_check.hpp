// What the edits share: the checks they run on their result, as edit
// refusals; the selected step they work on; the draft described from its
// frets.
#pragma once

#include <lutmora_engine/domain/model/document.hpp>
#include <lutmora_engine/domain/model/edit_error.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

namespace lutmora_engine::detail {

// `Document::validate` with its failure carried as an edit refusal.
[[nodiscard]] inline EditResult check_document(const Document& document) {
    if (auto checked = document.validate(); !checked) {
        return std::unexpected(EditError::of(std::move(checked.error())));
    }
    return {};
}

// `document` itself once it passes the check.
[[nodiscard]] inline std::expected<Document, EditError> checked_document(Document document) {
    if (auto checked = check_document(document); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return document;
}

// The selected step's index; none without a selection or with one past the
// progression (which only the document check may report).
[[nodiscard]] inline std::optional<std::size_t> selected_step(const Document& document) {
    if (!document.cursor || *document.cursor >= document.steps.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*document.cursor);
}

// The draft's description follows what `frets` sound: the chord named from
// them (the current symbol preferred), their pitch classes as material, the
// fifth they leave out; melody and bass targets no longer apply, and the
// fingering counts as authored. The frets themselves are not stored.
void describe_draft_from_frets(Document& document, Frets frets);

} // namespace lutmora_engine::detail
