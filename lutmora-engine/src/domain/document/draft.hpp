// What edits of every floor ask of the draft: the selected step it mirrors,
// and its description from the frets it holds.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>

#include <cstddef>
#include <optional>

namespace lutmora_engine::detail {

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
