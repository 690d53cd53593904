// Every entry the kit keeps in the per-id memory, as one table: the word its
// id is made from (the word alone, or the word under its owner's id), whether
// it is persisted, and what it holds. All are temporary but the language
// selection; each is created by its first writer and read with a default
// while absent.
#pragma once

#include <quira_kit/host/id.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace quira_kit {

enum class KitEntry : std::uint8_t {
    LanguageSelection,  // text: the chosen language's code
    LanguageActive,     // byte: the language in force
    Theme,              // the context-wide theme, rewritten only when it changes
    WindowControlsRect, // pass number and rectangle of the window buttons
    ModalEntrance,      // ModalEntranceStamp, under the modal
    SheetEntrance,      // SheetEntranceStamp, under the dialog sheet
    Hover,              // HoverTrack, under a link row
    Transition,         // TransitionState, under a widget
    Cycle,              // f64 start, under a cycling widget; removed when it stops
    CopyTime,           // f64 time of the last copy, under a copy button
    FooterHeight,       // f32 measured footer height, under a dialog sheet
    ScrimArmed,         // bool: a press that may dismiss, under a scrim
    Decision,           // DecisionCode held over a discarded pass, under a dialog
    Shake,              // f64 start of a dialog sheet's shake, under the sheet
    CardHovered,        // bool: the card was hovered last frame, under the card
    AutoIdCount,        // AutoIdCount: automatic ids handed out this pass, under a scope
    ModalFooterHeight,  // f32 measured footer height, under a modal
    ModalBody,          // the body's scroll state and content height, under a modal
    DialogArea,         // ModalAreaState and the modal popup, under a modal or dialog sheet
    DialogBodyScroll,   // the body's scroll state and content height, under a dialog sheet
};

struct KitEntryRow {
    KitEntry entry;
    std::string_view word;
    bool under_owner; // the id is the owner's id combined with the word
    bool persisted;
};

inline constexpr std::array<KitEntryRow, 20> kit_entries{{
    {KitEntry::LanguageSelection, "quira.language.selection", false, true},
    {KitEntry::LanguageActive, "quira.language.active", false, false},
    {KitEntry::Theme, "quira-theme", false, false},
    {KitEntry::WindowControlsRect, "velmor-window-controls-rect", false, false},
    {KitEntry::ModalEntrance, "quira-modal-enter", true, false},
    {KitEntry::SheetEntrance, "dk-entrance", true, false},
    {KitEntry::Hover, "dk-hover", true, false},
    {KitEntry::Transition, "quira-transition", true, false},
    {KitEntry::Cycle, "quira-cycle", true, false},
    {KitEntry::CopyTime, "dk-copy-t0", true, false},
    {KitEntry::FooterHeight, "dk-footer-h", true, false},
    {KitEntry::ScrimArmed, "scrim-armed", true, false},
    {KitEntry::Decision, "decision", true, false},
    {KitEntry::Shake, "dk-shake", true, false},
    {KitEntry::CardHovered, "hovered", true, false},
    {KitEntry::AutoIdCount, "quira-auto-id", true, false},
    {KitEntry::ModalFooterHeight, "footer-height", true, false},
    {KitEntry::ModalBody, "modal-body", true, false},
    {KitEntry::DialogArea, "dialog", true, false},
    {KitEntry::DialogBodyScroll, "dk-body-scroll", true, false},
}};

// The id of a context-wide entry; asking it of an entry that lives under an
// owner is a program fault.
[[nodiscard]] Id entry_id(KitEntry entry);
// The id of an entry under `owner`; asking it of a context-wide entry is a
// program fault.
[[nodiscard]] Id entry_id(KitEntry entry, Id owner);

} // namespace quira_kit
