// The custom tuning editor's rows, fields and footer.
#include "views/authoring/tuning_editor.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/selectable.hpp"

#include <harmony_core/note/note_name.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <string>

namespace lutmora::views {
namespace {

using lutmora_engine::Document;
using lutmora_engine::OpenPitches;

constexpr float note_drop_down_width = 65.0f;

// Looks at the draft first, then at each step's shape, and stops at the first authored fingering
// found. A project with no steps is decided by the draft alone.
bool any_authored_hand(const Document& document) {
    if (document.draft.authored_fingering) {
        return true;
    }
    return std::ranges::any_of(document.steps, [](const lutmora_engine::Step& step) {
        return step.shape.authored_fingering.has_value();
    });
}

// Only one button changes data here: "E Standard" writes straight into `pitches`, while the other
// three just set a flag in the returned requests for the caller to act on. Without `offer_reload`
// the reload button is not drawn and its flag keeps its default.
EditorFooterRequests footer(quira_kit::Host& host, bool can_apply, bool offer_reload,
                            OpenPitches& pitches) {
    EditorFooterRequests requests;
    const quira_kit::Rect rect =
        wrapping_row(host, "tuning-footer", [&](quira_kit::RowLayout& row) {
            row.item([&] {
                requests.apply =
                    text_button(i18n::tr_ctx(host, "Apply tuning"), quira_kit::ButtonTone::Primary,
                                editor_apply_icon, "tuning-apply")
                        .add_enabled(host, can_apply)
                        .clicked;
            });
            if (offer_reload) {
                row.item([&] {
                    requests.reload = text_button(i18n::tr_ctx(host, "Reload current target"),
                                                  quira_kit::ButtonTone::Secondary,
                                                  editor_reload_icon, "tuning-reload")
                                          .ui(host)
                                          .clicked;
                });
            }
            row.item([&] {
                // The preset's name is the same in every language.
                if (text_button("E Standard", quira_kit::ButtonTone::Secondary,
                                quira_kit::IconKind::NoIcon, "tuning-e-standard")
                        .ui(host)
                        .clicked) {
                    // The rows above and `can_apply` were both worked out before this click, so
                    // the new pitches show in them from the next draw on.
                    pitches = e_standard_pitches;
                }
            });
            row.item([&] {
                requests.cancel =
                    text_button(i18n::tr_ctx(host, "Cancel"), quira_kit::ButtonTone::Ghost,
                                editor_cancel_icon, "tuning-cancel")
                        .ui(host)
                        .clicked;
            });
        });
    record_rect(host, "tuning-footer-rect", rect);
    return requests;
}

} // namespace

// Both bounds are inclusive: 24 and 96 pass, 23 and 97 fail. Each pitch is judged on its own and
// never compared with its neighbours, which is why unisons and re-entrant orders pass.
bool tuning_pitches_valid(const OpenPitches& pitches) noexcept {
    return std::ranges::all_of(pitches, [](std::uint8_t pitch) {
        return pitch >= lowest_open_pitch && pitch <= highest_open_pitch;
    });
}

// Octave 2 with class 4 gives 24 + 4 + 12 = 40, which is E2. The clamp runs on the int before the
// narrowing, since a sum outside 0 to 255 would otherwise wrap to an unrelated pitch. Octave 7
// with class 11 gives 107, which the clamp keeps but `tuning_pitches_valid` rejects.
std::uint8_t tuning_row_pitch(int octave, int pitch_class) noexcept {
    return static_cast<std::uint8_t>(std::clamp(octave * 12 + pitch_class + 12, 0, 127));
}

// Each row splits its pitch into a note class and an octave, lets the two controls edit those
// local copies, and joins them again through `tuning_row_pitch`. The range is not enforced here;
// `tuning_editor_body` checks it after the rows have run.
void tuning_notes_editor(quira_kit::Host& host, OpenPitches& pitches) {
    Grid grid(host, GridSpec{"tuning-pitches", 4, 60.0f, ImVec2(14.0f, 6.0f)});
    for (std::size_t index = 0; index < pitches.size(); ++index) {
        std::uint8_t& pitch = pitches[index];
        // Pitch 40 splits into class 40 % 12 = 4 and octave 40 / 12 - 1 = 2. The class is
        // therefore 0 to 11, as `name` needs.
        std::uint8_t pitch_class = pitch % 12;
        // A pitch below 12 would give octave -1, which the unsigned type would turn into 65535, so
        // it is held at 0.
        std::uint16_t octave = static_cast<std::uint16_t>(std::max(pitch / 12 - 1, 0));
        bool moved = false;
        grid.cell([&] {
            // Index 0 is string 6 and index 5 is string 1. The subtraction is unsigned, so it
            // relies on there being no more than six pitches.
            row_label(host, i18n::tr_format(host, "String {number}",
                                            {{"number", std::to_string(6 - index)}}));
        });
        grid.cell([&] {
            const auto name = [](std::uint8_t value) {
                // The lookup result is dereferenced without a check, so only values that are pitch
                // classes may be passed: here the remainder by 12 and the loop counter below
                // `pitch_class_count`.
                return harmony_core::pitch_name(*harmony_core::pitch_class_from_byte(value));
            };
            drop_down(
                host, "tuning-note-" + std::to_string(index), note_drop_down_width,
                name(pitch_class), [&] {
                    for (std::uint8_t value = 0; value < harmony_core::pitch_class_count; ++value) {
                        // `|=` keeps a change reported by an earlier entry when later ones report
                        // none. Unlike `||` it also evaluates its right side each time, so the
                        // remaining entries are still drawn after a change.
                        moved |= selectable_value(host, pitch_class, value, name(value)).changed;
                    }
                });
        });
        grid.cell([&] {
            ImGui::SetNextItemWidth(90.0f);
            // Accumulates onto the note's result for the same reason; the octave control must be
            // drawn even in a frame where the note has already moved.
            moved |= drag_u16(host, "tuning-octave-" + std::to_string(index), octave,
                              DragSettings{0.25f, 1.0, 7.0, {}, i18n::tr_ctx(host, "Octave ")})
                         .changed;
        });
        // A row writes its pitch only when its note or octave moved, so a
        // pitch that arrived outside the octaves offered stays as it is
        // (and the range warning names it).
        if (moved) {
            // Moving one control keeps the other's value: pitch 40 with its octave raised from 2
            // to 3 becomes 36 + 4 + 12 = 52.
            pitch = tuning_row_pitch(octave, pitch_class);
        }
        // Comes after the write, so the label already shows the pitch chosen in this frame.
        grid.cell([&] { row_label(host, pitch_with_octave(pitch)); });
    }
    grid.finish();
}

// Title, capo and hands are read from `target`, the project the edit is based on. Being stale only
// adds a notice here: the rows stay editable, and it is `tuning_editor_fields` that withholds
// "Apply tuning".
void tuning_editor_body(quira_kit::Host& host, const Document& target, bool stale,
                        OpenPitches& pitches) {
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    editing_target_title(host, target);
    wrapped_label(host,
                  i18n::tr_format(host, "Capo for this edit: {capo}",
                                  {{"capo", std::to_string(target.capo)}}),
                  LabelWrap::Wrap);
    if (stale) {
        stale_editor_notice(host);
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Set each string's note and octave. Unisons and reentrant "
                                     "tunings are preserved."),
                  LabelWrap::Wrap);
    tuning_notes_editor(host, pitches);
    // Checked after the rows, so the warning appears or goes in the same frame as the edit that
    // caused it.
    if (!tuning_pitches_valid(pitches)) {
        coloured_label(host, i18n::tr_ctx(host, "Choose open-string pitches from C1 through C7."),
                       theme.warning, LabelWrap::Wrap);
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Authored fingerings keep their fret positions. Other named "
                                     "harmonies are revoiced. Conflicts with kept shapes or voice "
                                     "targets must be resolved first."),
                  LabelWrap::Wrap);
    if (any_authored_hand(target)) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "Authored hands stay with unchanged fret positions. "
                                         "Revoiced shapes return to automatic suggestions."),
                      LabelWrap::Wrap);
    }
}

// The body runs before the footer because it may change `pitches`; the validity passed on then
// covers this frame's edits.
EditorFooterRequests tuning_editor_fields(quira_kit::Host& host, const Document& target,
                                          const Document& current, bool stale,
                                          OpenPitches& pitches) {
    editor_fields_scroll(host, "tuning-fields",
                         [&] { tuning_editor_body(host, target, stale, pitches); });
    // A stale target blocks applying and offers the reload. A draft that differs from the current
    // one offers the reload but does not by itself block applying.
    return footer(host, tuning_pitches_valid(pitches) && !stale,
                  stale || target.draft != current.draft, pitches);
}

} // namespace lutmora::views
