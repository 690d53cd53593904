// The check every edit runs on its result, with the failure carried as an
// edit refusal.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/entries/edit_error.hpp>

#include <expected>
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

} // namespace lutmora_engine::detail
