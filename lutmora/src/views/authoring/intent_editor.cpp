/*
 * Draws an editing form over a voicing intent, with a document snapshot as the target that
 * supplies the capo, chord and current positions. The field rows write straight into the intent
 * passed in, while the footer returns apply, reload and cancel as flags for the caller to act on.
 * The fields run before the footer, so an edit and a footer click in one pass see the same intent.
 * The melody is held as a pitch class and an optional exact pitch, and settle_melody keeps the two
 * in agreement. The scroll area remembers its content height between frames to fit the window to
 * the fields.
 */
#include "views/authoring/intent_editor.hpp"

#include "views/authoring/intent_bar.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/drag_value.hpp"
#include "views/hover_texts.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/rect_records.hpp"
#include "views/runtime.hpp"
#include "views/selectable.hpp"

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/note_name.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace lutmora::views {
namespace {

namespace action = state::action;
using lutmora_engine::Document;
using lutmora_engine::StringFret;
using lutmora_engine::VoicingIntent;

constexpr quira_kit::IconKind keep_current_icon = static_cast<quira_kit::IconKind>(47);
constexpr quira_kit::IconKind apply_icon = editor_apply_icon;
constexpr quira_kit::IconKind reload_icon = editor_reload_icon;
constexpr quira_kit::IconKind intent_cancel_icon = editor_cancel_icon;

// An empty pin leaves the string free, whereas a pin holding a mute or an open string is a real
// constraint with its own text.
std::string pin_text(quira_kit::Host& host, const std::optional<StringFret>& pin) {
    if (!pin) {
        return std::string(i18n::tr_ctx(host, "Free"));
    }
    return string_fret_text(host, *pin);
}

// The pitch-class drop-down of a target: "Any" (none) and the twelve
// classes, their names untranslated.
void pitch_target(quira_kit::Host& host, std::string_view widget_id,
                  std::optional<harmony_core::PitchClass>& target) {
    // The closed text is built before the list runs, so it shows the value from before a choice
    // made in this pass.
    const std::string closed = target ? std::string(harmony_core::pitch_name(*target))
                                      : std::string(i18n::tr_ctx(host, "Any"));
    drop_down(host, widget_id, 100.0f, closed, [&] {
        // An empty optional is offered as an ordinary choice, so picking "Any" clears the target
        // through the same path as picking a note.
        std::optional<harmony_core::PitchClass> none;
        selectable_value(host, target, none, i18n::tr_ctx(host, "Any"));
        // The values stay below pitch_class_count, which the dereference of `pc` relies on.
        for (std::uint8_t value = 0; value < harmony_core::pitch_class_count; ++value) {
            const std::optional<harmony_core::PitchClass> pc =
                harmony_core::pitch_class_from_byte(value);
            selectable_value(host, target, pc, harmony_core::pitch_name(*pc));
        }
    });
}

void held_strings(quira_kit::Host& host, const Document& target, VoicingIntent& intent) {
    // The list of frets ends at the highest one usable with the target's capo, so a pin cannot be
    // picked beyond it.
    const std::uint8_t last = lutmora_engine::highest_usable_fret(target.capo);
    // The grid has three columns, so each string has to fill three cells, even when one of them
    // has nothing to show.
    Grid grid(host, GridSpec{"held-strings", 3, 110.0f, ImVec2(14.0f, 6.0f)});
    for (std::size_t row = 0; row < lutmora_engine::string_count; ++row) {
        grid.cell([&] { plain_label(host, held_string_label(host, target, row)); });
        grid.cell([&] {
            // The row number makes the id unique; without it the drop-downs of all six strings
            // would share one.
            const std::string id = "fixed-" + std::to_string(row);
            // A reference into the intent, so that a choice in the list is stored at once without
            // copying back.
            std::optional<StringFret>& pin = intent.fixed[row];
            drop_down(host, id, 110.0f, pin_text(host, pin), [&] {
                const std::optional<StringFret> free;
                selectable_value(host, pin, free, i18n::tr_ctx(host, "Free"));
                selectable_value(host, pin, std::optional(StringFret::mute()),
                                 i18n::tr_ctx(host, "Muted"));
                selectable_value(host, pin, std::optional(StringFret::open()),
                                 i18n::tr_ctx(host, "Open"));
                // Starts at 1 because fret 0 is not a fretted position here: the open string is
                // its own kind and is offered above.
                for (std::uint8_t fret = 1; fret <= last; ++fret) {
                    const std::optional<StringFret> at = StringFret::fretted(fret);
                    selectable_value(host, pin, at, pin_text(host, at));
                }
            });
        });
        grid.cell([&] {
            // Without positions there is nothing to keep, but the blank label still fills the
            // third cell so the next string starts on its own line.
            if (!target.draft.frets) {
                plain_label(host, " ");
                return;
            }
            // The button has the same text in each row and no id of its own, so the row number on
            // the id stack tells the six apart.
            ImGui::PushID(static_cast<int>(row));
            if (text_button(i18n::tr_ctx(host, "Keep current"), quira_kit::ButtonTone::Ghost,
                            keep_current_icon, {})
                    .ui(host)
                    .clicked) {
                // Copies the position as it is, so a muted string becomes pinned as muted, not
                // free.
                intent.fixed[row] = (*target.draft.frets)[row];
            }
            ImGui::PopID();
        });
    }
    grid.finish();
}

void melody_row(quira_kit::Host& host, const Document& target, VoicingIntent& intent) {
    wrapping_row(host, "melody-target-row", [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, i18n::tr_ctx(host, "Melody")); });
        row.item([&] { pitch_target(host, "melody-target", intent.top); });
        row.item([&] {
            // The box has no state of its own: it is ticked exactly when the intent holds an exact
            // pitch.
            bool exact = intent.top_midi.has_value();
            if (checkbox(host, i18n::tr_ctx(host, "Exact octave"), exact, "melody-exact-octave")
                    .changed) {
                // Ticking derives the pitch from the target's sounding notes; unticking drops the
                // exact pitch but leaves the pitch class as the melody.
                if (exact) {
                    check_exact_octave(intent, target);
                } else {
                    intent.top_midi.reset();
                }
            }
        });
        // Tested after the checkbox has run, so the octave field appears or goes in the same pass
        // as the click.
        if (intent.top_midi) {
            row.item([&] {
                // The inverse of the sum in settle_melody: pitch 64 gives 64 / 12 - 1 = 4.
                std::uint16_t octave = static_cast<std::uint16_t>(*intent.top_midi / 12 - 1);
                ImGui::SetNextItemWidth(80.0f);
                drag_u16(host, "melody-octave", octave, DragSettings{0.25f, 1.0, 8.0, {}});
                // Runs on each pass, not just after a drag, so a note picked in the drop-down
                // above moves the exact pitch too: from E4 (64), picking G gives 4 * 12 + 7 + 12 =
                // 67. If "Any" was picked while an octave is set, the pitch class is filled in
                // again from the exact pitch.
                settle_melody(intent, octave);
            });
        }
    });
}

void bass_row(quira_kit::Host& host, VoicingIntent& intent) {
    wrapping_row(host, "bass-target-row", [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, i18n::tr_ctx(host, "Bass")); });
        row.item([&] { pitch_target(host, "bass-target", intent.bass); });
        row.item([&] {
            // The drag field edits a 16-bit value, so the byte is widened here and narrowed below;
            // the range of 1 to 6 makes that lossless.
            std::uint16_t strings = intent.min_strings;
            ImGui::SetNextItemWidth(200.0f);
            drag_u16(
                host, "intent-min-strings", strings,
                DragSettings{0.25f, 1.0, 6.0, i18n::tr_ctx(host, " sounding strings minimum")});
            intent.min_strings = static_cast<std::uint8_t>(strings);
        });
    });
}

// Omissions are stored as semitones above the root, not as pitch classes, so a stored 7 refers to
// the fifth whatever the root is. A stored interval that this chord lacks gets no checkbox and
// stays in the list.
void omit_row(quira_kit::Host& host, const harmony_core::Chord& chord, VoicingIntent& intent) {
    wrapping_row(host, "omit-tones-row", [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, i18n::tr_ctx(host, "Omit from harmony:")); });
        const int root = static_cast<int>(chord.root());
        for (const harmony_core::PitchClass pc : chord.pitch_classes()) {
            // Adding 12 before the remainder keeps the result from going negative. With root G (7)
            // and tone D (2), (2 - 7 + 12) % 12 = 7, which is labelled as the fifth.
            const auto interval =
                static_cast<std::uint8_t>((static_cast<int>(pc) - root + 12) % 12);
            row.item([&] {
                std::string label(harmony_core::pitch_name(pc));
                if (interval == 0) {
                    label += i18n::tr_ctx(host, " (root)");
                } else if (interval == 7) {
                    // Matches the perfect fifth alone; a diminished fifth (6) or an augmented one
                    // (8) shows just its note name.
                    label += i18n::tr_ctx(host, " (fifth)");
                }
                bool omit = std::ranges::find(intent.omitted_intervals, interval) !=
                            intent.omitted_intervals.end();
                ImGui::PushID(interval);
                if (checkbox(host, label, omit, "omit-" + std::to_string(interval)).changed) {
                    toggle_omitted(intent, interval, omit);
                }
                ImGui::PopID();
            });
        }
    });
}

// Apply, reload and cancel are reported to the caller, while reset is carried out here on the
// intent being edited and needs no request.
IntentFooterRequests footer(quira_kit::Host& host, bool stale, bool target_moved,
                            VoicingIntent& intent) {
    IntentFooterRequests requests;
    const quira_kit::Rect rect =
        wrapping_row(host, "intent-footer", [&](quira_kit::RowLayout& row) {
            row.item([&] {
                requests.apply =
                    text_button(i18n::tr_ctx(host, "Apply intent"), quira_kit::ButtonTone::Primary,
                                apply_icon, "intent-apply")
                        .add_enabled(host, !stale)
                        .clicked;
            });
            // A moved target alone offers the reload but does not disable "Apply intent"; being
            // stale does both.
            if (stale || target_moved) {
                row.item([&] {
                    requests.reload =
                        text_button(i18n::tr_ctx(host, "Reload current target"),
                                    quira_kit::ButtonTone::Secondary, reload_icon, "intent-reload")
                            .ui(host)
                            .clicked;
                });
            }
            row.item([&] {
                if (text_button(i18n::tr_ctx(host, "Reset intent"),
                                quira_kit::ButtonTone::Secondary, reload_icon, "intent-reset")
                        .ui(host)
                        .clicked) {
                    // Puts all fields back to their defaults, including the minimum string count
                    // and the switches. The rows above were already drawn in this pass, so they
                    // show it on the next.
                    intent = VoicingIntent{};
                }
            });
            row.item([&] {
                requests.cancel =
                    text_button(i18n::tr_ctx(host, "Cancel"), quira_kit::ButtonTone::Ghost,
                                intent_cancel_icon, "intent-cancel")
                        .ui(host)
                        .clicked;
            });
        });
    record_rect(host, "intent-footer-rect", rect);
    return requests;
}

} // namespace

std::string editing_target_title_text(quira_kit::Host& host, const Document& snapshot) {
    const std::string shape = i18n::shape_label(host, snapshot, snapshot.draft);
    // The cursor is checked against the number of steps before use, and one past the end is titled
    // as a sketch. Cursor 2 in a document of five steps reads "Editing step 3".
    if (snapshot.cursor && *snapshot.cursor < snapshot.steps.size()) {
        return i18n::tr_format(
            host, "Editing step {number}: {shape}",
            {{"number", std::to_string(*snapshot.cursor + 1)}, {"shape", shape}});
    }
    return i18n::tr_format(host, "Editing sketch: {shape}", {{"shape", shape}});
}

void editing_target_title(quira_kit::Host& host, const Document& snapshot) {
    wrapped_label(host, editing_target_title_text(host, snapshot), LabelWrap::Wrap);
}

void stale_editor_notice(quira_kit::Host& host) {
    coloured_label(host,
                   i18n::tr_ctx(host,
                                "This editor is out of date. Reload the current target before "
                                "applying."),
                   quira_kit::Theme::current(host).warning, LabelWrap::Wrap);
}

// The fretted case leaves the switch and is formatted after it, so the function returns text on
// every path and the switch can do without a default.
std::string string_fret_text(quira_kit::Host& host, const StringFret& position) {
    switch (position.kind) {
    case StringFret::Kind::Mute:
        return std::string(i18n::tr_ctx(host, "Muted"));
    case StringFret::Kind::Open:
        return std::string(i18n::tr_ctx(host, "Open"));
    case StringFret::Kind::Fret:
        break;
    }
    return i18n::tr_format(host, "Fret {number}", {{"number", std::to_string(position.fret)}});
}

// Moves the cursor down by half the difference between frame and text height, so a label lines up
// with the text of the fields beside it: a frame of 20 and a line of 14 shift it by 3. A line
// taller than the frame is not moved up.
void row_label(quira_kit::Host& host, std::string_view text) {
    // Taken before the shift, because the row height below is counted from the unshifted top.
    const float top = ImGui::GetCursorScreenPos().y;
    const float frame = ImGui::GetFrameHeight();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                         std::max(0.0f, (frame - ImGui::GetTextLineHeight()) / 2.0f));
    plain_label(host, text);
    // As high as the frames, so rows of labels only keep the same pitch.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, top + frame);
}

// Splits a MIDI pitch into note and octave, with 60 as C4: 64 has class 4 and octave 64 / 12 - 1 =
// 4, giving "E4". The division is done in int, so pitches below 12 give octave -1 and do not wrap.
// The remainder lies between 0 and 11, which the dereference needs.
std::string pitch_with_octave(std::uint8_t pitch) {
    return std::string(harmony_core::pitch_name(*harmony_core::pitch_class_from_byte(pitch % 12))) +
           std::to_string(pitch / 12 - 1);
}

void editor_fields_scroll(quira_kit::Host& host, std::string_view id,
                          const std::function<void()>& body) {
    // The upper limit of the area's height follows the window but stays between 120 and 490: a
    // content height of 600 allows 410, and one of 900 would give 710 and is cut to 490.
    const float most =
        std::clamp(quira_kit::window_content_rect(host).height() - 190.0f, 120.0f, 490.0f);
    // The key is derived from the area's id, so editors with different ids keep separate heights.
    const quira_kit::Id height_id = quira_kit::Id::of(id).with("content-height");
    // The height comes from an earlier pass, because the fields' size is known only after they are
    // drawn. The first time there is none and the upper limit is used.
    const std::optional<float> measured = host.memory().get<float>(height_id);
    // ImGui needs a null-terminated name, which a string view does not guarantee.
    const std::string name(id);
    ImGui::BeginChild(name.c_str(), ImVec2(0.0f, std::min(most, measured.value_or(most))), false);
    body();
    // Has to be read before EndChild, while the cursor still belongs to the child. It stands one
    // item spacing below the last field, so that gap is taken off. The floor of 1 matters because
    // ImGui reads a child height of 0 as "take the remaining space".
    const float content = std::max(1.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::EndChild();
    ImGui::Separator();
    host.memory().store(height_id, content);
    // An empty measurement differs from any height, so the first pass comes in here as well. Once
    // the height settles the branch is skipped, and with it the repaint request. By now the child
    // is closed, so the resize applies to the window around it.
    if (measured != content) {
        // The window fits its height to the fields again (its width stays),
        // which takes the toolkit a frame after this one.
        ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), 0.0f));
        host.request_repaint();
        // The discard is limited to the first pass, so fields whose height keeps changing cannot
        // have the same frame redone again and again.
        if (host.pass_index() == 0) {
            host.request_discard("an editor's fields fit their content");
        }
    }
}

// Row 0 is string 6, so the number counts down as rows go up: row 0 with an open pitch of 40 reads
// "String 6 · E2". The row must be below the string count, since it indexes the open pitches
// directly.
std::string held_string_label(quira_kit::Host& host, const Document& document, std::size_t row) {
    const std::uint8_t pitch = document.sounding_open_pitches()[row];
    return i18n::tr_format(
        host, "String {number} \u00b7 {pitch}",
        {{"number", std::to_string(6 - row)}, {"pitch", pitch_with_octave(pitch)}});
}

// Restores the rule that an exact pitch and the pitch class name the same note. Without an exact
// pitch there is nothing to align, and the intent is left alone.
void settle_melody(VoicingIntent& intent, int octave) noexcept {
    if (!intent.top_midi) {
        return;
    }
    // A chosen pitch class wins over the old exact pitch, which supplies the class when none is
    // set.
    const int pitch_class =
        intent.top ? static_cast<int>(*intent.top) : static_cast<int>(*intent.top_midi % 12);
    // Octave 4 with E (4) gives 48 + 4 + 12 = 64. The clamp keeps the result a valid MIDI pitch:
    // octave 9 with B (11) would be 131 and becomes 127.
    const int midi = std::clamp(octave * 12 + pitch_class + 12, 0, 127);
    intent.top_midi = static_cast<std::uint8_t>(midi);
    // Read back from the clamped pitch, not from the class used above, so the two agree even after
    // a clamp: 127 sets the class to G.
    intent.top = harmony_core::pitch_class_from_byte(static_cast<std::uint8_t>(midi % 12));
}

// Picks the starting octave from the highest sounding note of the target, while a melody class
// already chosen is kept. With 64 on top and G chosen the result is 67; with no class chosen it
// stays 64 and the class becomes E.
void check_exact_octave(VoicingIntent& intent, const Document& target) noexcept {
    std::optional<std::uint8_t> highest;
    if (target.draft.frets) {
        for (const std::optional<std::uint8_t>& pitch :
             target.sounding_pitches(*target.draft.frets)) {
            // Strings without a pitch are skipped, so they cannot pull the maximum down or count
            // as a note.
            if (pitch) {
                highest = std::max(highest.value_or(0), *pitch);
            }
        }
    }
    // Without positions, or with nothing sounding, the start is 64 (E4). The value has to be set
    // before settle_melody, which does nothing on an empty one.
    intent.top_midi = highest.value_or(64);
    settle_melody(intent, *intent.top_midi / 12 - 1);
}

// Erasing first means an interval is never listed twice, and removing one that is absent does no
// harm. Sorting makes the list independent of click order: 7 and then 4 is stored as 4, 7.
void toggle_omitted(VoicingIntent& intent, std::uint8_t interval, bool omit) {
    std::erase(intent.omitted_intervals, interval);
    if (omit) {
        intent.omitted_intervals.push_back(interval);
        std::ranges::sort(intent.omitted_intervals);
    }
}

void intent_editor_body(quira_kit::Host& host, const Document& target, bool stale,
                        VoicingIntent& intent) {
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    editing_target_title(host, target);
    // A stale editor shows the notice but its fields remain editable; the block on applying sits
    // in the footer.
    if (stale) {
        stale_editor_notice(host);
    }
    wrapped_label(host,
                  i18n::tr_ctx(host, "Keep the sound and positions you want while exploring other "
                                     "voices."),
                  LabelWrap::Wrap);
    coloured_label(host,
                   i18n::tr_ctx(host,
                                "Held strings may add notes outside the target harmony. Those "
                                "notes remain explicit in the realized shape."),
                   theme.text_muted, LabelWrap::Wrap);
    held_strings(host, target, intent);
    ImGui::Separator();
    melody_row(host, target, intent);
    bass_row(host, intent);
    // The omit row needs the chord's tones, so it is left out when the target has no symbol or one
    // that does not parse. The omissions already in the intent are kept in that case.
    if (target.draft.chord) {
        if (const auto chord = harmony_core::parse_chord_symbol(*target.draft.chord)) {
            omit_row(host, *chord, intent);
        }
    }
    if (target.draft.authored_fingering) {
        wrapped_label(host,
                      i18n::tr_ctx(host, "Authored hands stay with unchanged fret positions. "
                                         "Revoiced shapes return to automatic suggestions."),
                      LabelWrap::Wrap);
    }
    checkbox(host, i18n::tr_ctx(host, "Allow muted strings inside the shape"),
             intent.allow_inner_mutes, "intent-inner-mutes");
    // This edits the intent being worked on and takes effect with the rest of it, unlike the
    // switch in the intent bar, which sends its change as an action at once.
    const quira_kit::ButtonResponse keep =
        checkbox(host, i18n::tr_ctx(host, "Keep this shape during phrase arranging"),
                 intent.keep_shape, "intent-keep-shape-arranging");
    tuning_hover_text(host, keep, i18n::tr_ctx(host, keep_shape_hover));
}

// The footer is drawn outside the scroll area, so its buttons stay in view while the fields
// scroll. The whole drafts are compared, so any difference between them, not just one in the
// intent, offers the reload.
IntentFooterRequests intent_editor_fields(quira_kit::Host& host, const Document& target,
                                          const Document& current, bool stale,
                                          VoicingIntent& intent) {
    editor_fields_scroll(host, "intent-fields",
                         [&] { intent_editor_body(host, target, stale, intent); });
    return footer(host, stale, target.draft != current.draft, intent);
}

} // namespace lutmora::views
