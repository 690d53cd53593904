// The chord entry panel.
#include "views/chord_entry/chord_entry_panel.hpp"

#include "views/chord_entry/chord_entry.hpp"

namespace lutmora::views {

std::optional<std::uint64_t> selected_step(const lutmora_engine::Document& document) {
    // The cursor is an index and may be stale or past the end: with three steps, 2 selects the
    // last one and 3 selects none.
    if (document.cursor && *document.cursor < document.steps.size()) {
        return document.cursor;
    }
    return std::nullopt;
}

bool sync_chord_entry_text(std::optional<ChordEntryMemory>& memory, std::string& text,
                           const lutmora_engine::Document& document, const DocumentToken& token) {
    ChordEntryMemory now{selected_step(document), token, document.draft.chord};
    // Must compare before `memory` is overwritten below. Typed text is not part of the comparison,
    // so an uncommitted edit survives from frame to frame until the step, token or draft symbol
    // changes.
    const bool reseed = memory ? memory->token != now.token || memory->step != now.step ||
                                     memory->chord != now.chord
                               : text.empty();
    if (reseed) {
        text = now.chord.value_or(std::string());
    }
    memory = std::move(now);
    return reseed;
}

ChordEntryDefaults chord_entry_defaults(const lutmora_engine::Document& document) {
    ChordEntryDefaults defaults;
    if (document.draft.chord) {
        auto parsed = harmony_core::parse_chord_symbol(*document.draft.chord);
        if (parsed) {
            // Root and bass are read before the chord is moved out of `parsed`.
            defaults.root = parsed->root();
            defaults.bass = parsed->bass();
            defaults.chord = std::move(*parsed);
        }
    }
    // Comes last so that the intent's bass replaces a slash bass, and outside the parse so that it
    // holds without a chord.
    if (document.draft_intent.bass) {
        defaults.bass = document.draft_intent.bass;
    }
    return defaults;
}

void chord_entry_panel(PanelContext& context) {
    WorkspaceState& workspace = context.workspace;
    sync_chord_entry_text(workspace.chord_entry_memory, workspace.chord_entry_text,
                          context.document, context.input.document_token);
    const ChordEntryDefaults defaults = chord_entry_defaults(context.document);
    std::optional<std::string_view> suffix;
    if (defaults.chord) {
        suffix = defaults.chord->quality().suffix;
    }
    // The inputs hold references to `defaults.chord` and the workspace text, so both must outlive
    // this call. The fields are filled by position; root and bass share a type, so swapping them
    // would still compile.
    chord_entry(context.host,
                ChordEntryInputs{workspace.chord_entry_text, defaults.root, defaults.bass, suffix,
                                 defaults.chord, context.document, context.input.document_token,
                                 selected_step(context.document).has_value(), context.actions});
}

} // namespace lutmora::views
