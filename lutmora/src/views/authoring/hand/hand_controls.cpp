// The hand editor's controls over the working hand.
#include "views/authoring/hand/hand_controls.hpp"

#include "i18n/context.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/selectable.hpp"

#include <base_core/invariant.hpp>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::AuthoredBarre;
using lutmora_engine::AuthoredFingering;
using lutmora_engine::Finger;
using lutmora_engine::StringFret;

constexpr float finger_drop_down_width = 94.0f;
constexpr quira_kit::IconKind hand_remove_icon = static_cast<quira_kit::IconKind>(81);
constexpr quira_kit::IconKind hand_add_icon = static_cast<quira_kit::IconKind>(74);
// The order here is the order of the drop-down, with unknown first so that a finger can be taken
// back.
constexpr std::array<Finger, 6> all_fingers{Finger::unknown, Finger::thumb, Finger::index,
                                            Finger::middle,  Finger::ring,  Finger::little};

// A finger from a count where 0 is the thumb; unknown past the little
// finger.
Finger finger_from_thumb_count(std::uint64_t count) noexcept {
    // The cast relies on the values of Finger running from thumb at 1 to little at 5: count 0
    // becomes 1, the thumb, and count 4 becomes 5, the little finger. Reordering the enum would
    // change the result without any compile error. The bound keeps larger counts from being cast
    // to a value that names no finger.
    return count <= 4 ? static_cast<Finger>(count + 1) : Finger::unknown;
}

// Edits `finger` in place, so the caller passes a reference into the working hand and has nothing
// to copy back. The closed control shows the name of the finger held when the call starts.
void finger_drop_down(quira_kit::Host& host, std::string_view widget_id, Finger& finger) {
    const quira_kit::Language language = i18n::context_language(host);
    drop_down(host, widget_id, finger_drop_down_width, finger_name(language, finger), [&] {
        for (const Finger value : all_fingers) {
            selectable_value(host, finger, value, finger_name(language, value));
        }
    });
}

// A byte field dragged a quarter step per point within `min` to `max`; a
// value that arrived out of range stays until dragged, so the hand check
// can name it.
void byte_drag(quira_kit::Host& host, const std::string& widget_id, std::uint8_t& field,
               std::uint8_t min, std::uint8_t max) {
    // The drag works on 16 bits, so the byte is widened into a local and written back only when
    // the drag reports a change. That condition is what leaves an out-of-range value untouched
    // until the user drags it.
    std::uint16_t value = field;
    ImGui::SetNextItemWidth(56.0f);
    if (drag_u16(host, widget_id, value, DragSettings{0.25f, double(min), double(max), {}})
            .changed) {
        // Clamping comes before narrowing: with a maximum of 24, a value of 300 becomes 24,
        // whereas a bare cast would wrap it to 44. std::clamp needs `min` to be no greater than
        // `max`, so the caller's `last` has to be at least 1.
        field = static_cast<std::uint8_t>(std::clamp<std::uint16_t>(value, min, max));
    }
}

// The barre's row; true when its Remove was clicked.
bool authored_barre_editor(quira_kit::Host& host, std::size_t index, AuthoredBarre& barre,
                           std::uint8_t last) {
    // The zero-based index goes into each widget id so that rows do not share state; the visible
    // label adds 1.
    const std::string id = "authored-barre-" + std::to_string(index);
    bool remove = false;
    wrapping_row(host, id + "-row", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            row_label(host, i18n::tr_format(host, "Barre {number}",
                                            {{"number", std::to_string(index + 1)}}));
        });
        row.item([&] { finger_drop_down(host, id + "-finger", barre.finger); });
        row.item([&] { row_label(host, i18n::tr_ctx(host, "Fret")); });
        row.item([&] { byte_drag(host, id + "-fret", barre.fret, 1, last); });
        row.item([&] { row_label(host, i18n::tr_ctx(host, "From string")); });
        // The ends of a barre are stored as string numbers 1 to 6, not as the 0 to 5 indexes used
        // for `hand.fingers`, so they are edited without conversion.
        row.item([&] { byte_drag(host, id + "-from", barre.from_string, 1, 6); });
        row.item([&] { row_label(host, i18n::tr_ctx(host, "To string")); });
        row.item([&] { byte_drag(host, id + "-to", barre.to_string, 1, 6); });
        row.item([&] {
            // The click is only reported. The caller owns the vector and erases later, because
            // `barre` refers to an element of it while this row is being drawn.
            remove = text_button(i18n::tr_ctx(host, "Remove"), quira_kit::ButtonTone::Danger,
                                 hand_remove_icon, id + "-remove")
                         .ui(host)
                         .clicked;
        });
    });
    return remove;
}

// Reads the clip of whichever ImGui window is current, so it has to be called while the control
// being recorded is still inside that window.
quira_kit::Rect current_clip() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    return quira_kit::Rect{list->GetClipRectMin(), list->GetClipRectMax()};
}

} // namespace

void hand_mode_choice(quira_kit::Host& host, std::optional<AuthoredFingering>& hand) {
    wrapping_row(host, "hand-mode", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            if (selectable_label(host, !hand, i18n::tr_ctx(host, "Automatic finger suggestions"),
                                 "hand-mode-automatic")
                    .clicked) {
                // Drops the working hand at once, fingers and barres included. The second choice
                // is evaluated after this, so it already sees the hand as gone in the same frame.
                hand.reset();
            }
        });
        row.item([&] {
            if (selectable_label(host, hand.has_value(), i18n::tr_ctx(host, "Authored hand"),
                                 "hand-mode-authored")
                    .clicked &&
                !hand) {
                // Reached only when there is no hand, so clicking the choice that is already
                // selected does not wipe the fingers and barres entered so far.
                hand = AuthoredFingering{};
            }
        });
    });
}

void authored_finger_strings(quira_kit::Host& host, AuthoredFingering& hand,
                             const lutmora_engine::Frets& positions) {
    // The grid has four columns, and each pass of the loop must fill exactly four cells or the
    // later rows would shift sideways.
    Grid grid(host, GridSpec{"authored-finger-strings", 4, 60.0f, ImVec2(14.0f, 6.0f)});
    for (std::size_t row = 0; row < lutmora_engine::string_count; ++row) {
        const StringFret& position = positions[row];
        grid.cell([&] {
            // Row 0 is the lowest string and shows as String 6; row 5 shows as String 1. The same
            // row indexes `positions` and `hand.fingers`, so the two arrays must keep this order.
            row_label(host, i18n::tr_format(host, "String {number}",
                                            {{"number", std::to_string(6 - row)}}));
        });
        grid.cell([&] { row_label(host, string_fret_text(host, position)); });
        // An open string gets a note and a dash in place of the finger cells, which keeps the
        // count at four before the loop moves on. A finger already stored for that string is not
        // changed here.
        if (position.kind == StringFret::Kind::Open) {
            grid.cell(
                [&] { row_label(host, i18n::tr_ctx(host, "Open string · no finger contact")); });
            grid.cell([&] { row_label(host, "\u2014"); });
            continue;
        }
        grid.cell([&] {
            row_label(host, position.kind == StringFret::Kind::Mute
                                ? i18n::tr_ctx(host, "Muting finger")
                                : i18n::tr_ctx(host, "Fretting finger"));
        });
        grid.cell([&] {
            finger_drop_down(host, "authored-string-finger-" + std::to_string(row),
                             hand.fingers[row]);
        });
    }
    grid.finish();
}

void authored_barre_rows(quira_kit::Host& host, std::vector<AuthoredBarre>& barres,
                         std::uint8_t last) {
    // Removal waits until the loop is over, since erasing inside it would shift the elements still
    // to be drawn. If several rows reported a click, the last one would win.
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < barres.size(); ++i) {
        const std::string id = "authored-barre-" + std::to_string(i);
        child_scope(host, ScopeBuilder{id, {}, true}, [&] {
            ImGui::Separator();
            if (authored_barre_editor(host, i, barres[i], last)) {
                removal = i;
            }
        });
    }
    if (removal) {
        barres.erase(barres.begin() + static_cast<std::ptrdiff_t>(*removal));
    }
    // The limit is tested after the erase, so a hand that held 32 barres and just lost one can
    // take a new one in the same frame.
    if (text_button(i18n::tr_ctx(host, "Add barre"), quira_kit::ButtonTone::Secondary,
                    hand_add_icon, "authored-add-barre")
            .add_enabled(host, barres.size() < max_authored_barres)
            .clicked) {
        barres.push_back(new_authored_barre);
    }
}

AuthoredFingering
authored_hand_from_realization(const fret_core::FingeringRealization& realization) {
    AuthoredFingering hand;
    for (const fret_core::FingerStop& stop : realization.stops) {
        // Without this check the subtraction below could index outside the six fingers. String 6
        // lands at index 0 and string 1 at index 5. Strings with no stop keep the default finger,
        // and a second stop on the same string would replace the first.
        LUTMORA_INVARIANT(stop.string >= 1 && stop.string <= 6,
                          "a realized stop lies on a string numbered 1 through 6");
        hand.fingers[6 - stop.string] = finger_from_thumb_count(stop.finger);
    }
    if (realization.barre) {
        const fret_core::RealizedBarre& barre = *realization.barre;
        // Barre fingers share the stop numbering from 1 to 4, so 1 becomes 2, the index finger.
        // The difference is 0: for a stop it means the thumb, while for a barre it gives unknown,
        // which is why finger_from_thumb_count is not used here.
        const Finger finger = barre.finger >= 1 && barre.finger <= 4
                                  ? static_cast<Finger>(barre.finger + 1)
                                  : Finger::unknown;
        hand.barres.push_back({barre.fret, barre.from_string, barre.to_string, finger});
    }
    return hand;
}

std::optional<AuthoredFingering> suggested_authored_hand(const lutmora_engine::Frets& positions) {
    // The frets are first converted to the string state that fret_core works on. An empty result
    // is passed on as no hand, and hand_editor_body uses that to disable its suggestion button.
    const std::optional<fret_core::FingeringRealization> best =
        fret_core::realization::sort_and_dedupe(lutmora_engine::to_string_state(positions), 1);
    if (!best) {
        return std::nullopt;
    }
    return authored_hand_from_realization(*best);
}

// The button lambdas write into `requests` by reference while the row is laid out, so the struct
// is complete once wrapping_row returns. A reload that is not offered leaves its request at the
// default and records no rectangle.
EditorFooterRequests hand_editor_footer(quira_kit::Host& host, bool can_apply, bool offer_reload) {
    EditorFooterRequests requests;
    const quira_kit::Rect rect = wrapping_row(host, "hand-footer", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            const quira_kit::ButtonResponse apply =
                text_button(i18n::tr_ctx(host, "Apply hand"), quira_kit::ButtonTone::Primary,
                            editor_apply_icon, "hand-apply")
                    .add_enabled(host, can_apply);
            // Recorded whether or not the button is enabled, and taken inside the row so that the
            // clip belongs to the window the button was drawn in.
            record_rect_pair(host, "hand-apply-rect", apply.rect, current_clip());
            requests.apply = apply.clicked;
        });
        if (offer_reload) {
            row.item([&] {
                const quira_kit::ButtonResponse reload =
                    text_button(i18n::tr_ctx(host, "Reload current target"),
                                quira_kit::ButtonTone::Secondary, editor_reload_icon, "hand-reload")
                        .ui(host);
                record_rect_pair(host, "hand-reload-rect", reload.rect, current_clip());
                requests.reload = reload.clicked;
            });
        }
        row.item([&] {
            const quira_kit::ButtonResponse cancel =
                text_button(i18n::tr_ctx(host, "Cancel"), quira_kit::ButtonTone::Ghost,
                            editor_cancel_icon, "hand-cancel")
                    .ui(host);
            record_rect_pair(host, "hand-cancel-rect", cancel.rect, current_clip());
            requests.cancel = cancel.clicked;
        });
    });
    // The rectangle of the whole row is known only after its items are laid out, so it is recorded
    // last.
    record_rect_pair(host, "hand-footer-rect", rect, current_clip());
    return requests;
}

} // namespace lutmora::views
