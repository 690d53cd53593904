// What the edits share: the checks they run on their result, as edit
// refusals; the selected step they work on; the draft's parsed chord.
#pragma once

#include <lutmora_engine/domain/model/document.hpp>
#include <lutmora_engine/domain/model/edit_error.hpp>

#include <harmony_core/catalog/chord.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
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

// The chord `symbol` names; none without a symbol or when it does not parse.
[[nodiscard]] inline std::optional<harmony_core::Chord>
parsed_chord(const std::optional<std::string>& symbol) {
    if (!symbol) {
        return std::nullopt;
    }
    auto chord = harmony_core::parse_chord_symbol(*symbol);
    if (!chord) {
        return std::nullopt;
    }
    return std::move(*chord);
}

} // namespace lutmora_engine::detail
