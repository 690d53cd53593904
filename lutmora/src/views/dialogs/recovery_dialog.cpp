// The recovery window, the dismissal confirmation and the close-error
// question.
#include "views/dialogs/recovery_dialog.hpp"

#include "i18n/context.hpp"
#include "views/controls.hpp"
#include "views/dialogs/decision_modal.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/runtime.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/modal/area.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/theme/theme.hpp>

#include <base_core/utf8.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>

namespace lutmora::views {
namespace {

using quira_kit::Button;
using quira_kit::ButtonTone;
using quira_kit::Host;
using quira_kit::IconKind;
using quira_kit::Language;
using state::RecoveryView;

// The bounds between the wordings of recovery_age_text, in milliseconds like the clock values it
// compares.
constexpr std::uint64_t minute_ms = 60'000;
constexpr std::uint64_t hour_ms = 3'600'000;
constexpr std::uint64_t day_ms = 86'400'000;

// The margin is applied on all four sides by group_frame, so a row's content is 12 points narrower
// than its outline.
constexpr float row_margin = 6.0f;
constexpr float row_radius = 4.0f;
constexpr float row_outline = 1.0f;

// The warnings' section remembers whether it is open under its English
// title, so a change of language leaves it as it was.
constexpr std::string_view warnings_title = "Files needing attention";

std::string_view tr(Host& host, std::string_view text) {
    return i18n::tr(i18n::context_language(host), text);
}

// The toolkit's group frame: `content` 6 points inside an outline across
// the area's width.
void group_frame(Host& host, const std::function<void()>& content) {
    // The outline's height is known only once the content is laid out. So the content runs first,
    // shifted in by the margin, and the frame is worked out from the rectangle it took.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // At least 13 points (two margins of 6 and 1 more), so the inner width set below never drops
    // under 1 in a very narrow area.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * row_margin + 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + row_margin, start.y + row_margin));
    ScopeBuilder inside;
    inside.width = width - 2.0f * row_margin;
    const quira_kit::Rect inner = child_scope(host, inside, content);
    const quira_kit::Rect frame{start, ImVec2(start.x + width, inner.max.y + row_margin)};
    // The cursor goes back to the corner and one Dummy claims the whole frame. Without it the next
    // row would start right under the content, on top of the bottom margin and the outline.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(frame.width(), frame.height()));
    const quira_kit::Theme theme = quira_kit::Theme::for_ui(host, ImGui::GetCurrentWindow());
    host.painter()
        .owned_by("recovery-row")
        .stroke_rect(frame, quira_kit::CornerRadii::all(row_radius), row_outline, theme.border,
                     quira_kit::StrokeAlign::Inside);
}

// Gathers the settings both row buttons share. Whether a button is enabled is decided when it is
// drawn, through add_enabled.
Button row_button(std::string_view text, ButtonTone tone, IconKind icon,
                  std::string_view widget_id) {
    Button button;
    button.text = text;
    button.tone = tone;
    button.leading_icon = icon;
    button.widget_id = widget_id;
    return button;
}

// One framed row: title, age, and the two buttons. Restore queues its action at once, while
// Dismiss only marks the candidate and leaves the action to the confirmation.
void snapshot_row(Host& host, const lutmora_engine::recovery::RecoveryCandidate& candidate,
                  const RecoveryView& view, bool buttons_enabled, RecoveryDialogState& state,
                  std::vector<state::UiAction>& actions) {
    const Language language = i18n::context_language(host);
    // Every row uses the same widget ids, so the session name keeps the rows apart for ImGui. The
    // begin and end form is used because it needs no terminating null.
    ImGui::PushID(candidate.session_name.data(),
                  candidate.session_name.data() + candidate.session_name.size());
    group_frame(host, [&] {
        wrapped_label(host, recovery_snapshot_title(language, candidate.source_path),
                      LabelWrap::Truncate, "recovery-snapshot-title");
        small_label(host, recovery_age_text(language, view.now_unix_ms, candidate.saved_at_unix_ms),
                    "recovery-snapshot-age");
        const Button restore = row_button(tr(host, "Restore"), ButtonTone::Primary,
                                          IconKind::Refresh, "recovery-restore");
        if (restore.add_enabled(host, buttons_enabled).clicked) {
            // Only the session name travels with the action; the row itself restores nothing and
            // stays listed until the view changes.
            actions.emplace_back(state::action::RestoreRecoverySnapshot{candidate.session_name});
        }
        ImGui::SameLine();
        const Button dismiss = row_button(tr(host, "Dismiss"), ButtonTone::Ghost, IconKind::Delete,
                                          "recovery-dismiss");
        if (dismiss.add_enabled(host, buttons_enabled).clicked) {
            // show_recovery_dialog tests this entry after drawing the window, so the confirmation
            // already appears in the frame of the click.
            state.pending_dismissal = candidate; // replaces any earlier one
        }
    });
    ImGui::PopID();
}

void warnings_section(Host& host, const std::vector<std::string>& warnings) {
    // The title is passed twice: translated as the text to show, and in English as the key of the
    // open state.
    if (!collapsing_section(host, tr(host, warnings_title), warnings_title, "recovery-warnings")) {
        return;
    }
    for (const std::string& warning : warnings) {
        wrapped_label(host, warning, LabelWrap::Wrap, "recovery-warning");
    }
    // Reached only while the section is open, so the reassurance is folded away together with the
    // warnings it belongs to.
    wrapped_label(host, tr(host, "Existing recovery files have been preserved."), LabelWrap::Wrap);
}

void recovery_window(Host& host, const RecoveryView& view, RecoveryDialogState& state,
                     bool buttons_enabled, std::vector<state::UiAction>& actions) {
    const std::string_view title = tr(host, "Recovery snapshots");
    // ImGui builds the window's identity from the part after "###" alone. The translated title can
    // therefore change with the language without creating a new window that has lost its place and
    // size.
    const std::string window_name = std::string(title) + "###" + std::string(recovery_window_id);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The height follows the content (its list scrolls past 320 points); the
    // width starts at 440 and keeps what the user made of it.
    const ImGuiWindow* last = ImGui::FindWindowByName(window_name.c_str());
    // No window is found before the first Begin, which gives the starting width of 440. Later
    // frames pass the window's own full width back, so setting the size every frame doesn't undo
    // the user's resizing.
    const float width = last != nullptr ? last->SizeFull.x : recovery_window_width;
    // A height of 0 asks ImGui to fit that axis to the content. The condition is Always because
    // the list can grow or shrink in any frame.
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    // First shown centred across, in the upper part of the window, growing
    // downwards as the list arrives.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, std::max(display.y * 0.12f, 56.0f)),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.0f));
    // Begin clears this when the title bar's close button is clicked; it is looked at after End.
    bool open = true;
    if (ImGui::Begin(window_name.c_str(), &open)) {
        describe_window_title(host,
                              quira_kit::Rect{ImGui::GetCurrentWindow()->TitleBarRect().Min,
                                              ImGui::GetCurrentWindow()->TitleBarRect().Max},
                              recovery_window_id, title);
        wrapped_label(
            host,
            tr(host, "Restore unsaved work into a new project, then save it when you are ready."),
            LabelWrap::Wrap);
        // Snapshots, notice and warnings share one scroll area, so a long warning list can't push
        // the window past the height limit. The width is kept at 1 or more for a window with no
        // room left.
        quira_kit::body_scroll(
            host, quira_kit::Id::of(recovery_window_id).with("list"),
            std::max(ImGui::GetContentRegionAvail().x, 1.0f), recovery_list_max_height, [&] {
                const auto& candidates = view.status.candidates;
                for (const auto& candidate : candidates) {
                    snapshot_row(host, candidate, view, buttons_enabled, state, actions);
                }
                // An empty list doesn't end the body: a notice or warnings may still follow, and
                // they can be what explains why nothing is listed.
                if (candidates.empty()) {
                    plain_label(host, tr(host, "No available recovery snapshots."));
                }
                if (view.notice) {
                    ImGui::Separator();
                    wrapped_label(host, *view.notice, LabelWrap::Wrap, "recovery-notice");
                }
                if (!view.status.warnings.empty()) {
                    warnings_section(host, view.status.warnings);
                }
            });
    }
    // ImGui wants End for each Begin, even one that returned false for a collapsed window, so it
    // stands outside the condition.
    ImGui::End();
    // Closing the window leaves a pending dismissal alone, so its confirmation stays on screen
    // without the window behind it.
    if (!open) {
        state.open = false;
    }
}

// Asks before a snapshot leaves the list. The caller must have checked that `pending_dismissal`
// holds a value, since the Dismiss case reads the session name from it.
void dismissal_confirmation(Host& host, RecoveryDialogState& state, bool dismiss_enabled,
                            std::vector<state::UiAction>& actions) {
    const DecisionModal modal{
        .id = dismiss_recovery_id,
        .width = dismiss_recovery_width,
        .question = tr(host, "Dismiss this recovery snapshot?"),
        .explanation = tr(host, "It will leave the recovery list. Its file will stay on disk."),
        .dismissable = true,
    };
    // The order fixes the numbers in the switch below. Cancel has to come first because Escape and
    // the backdrop answer like the first button, and a stray click must not dismiss the snapshot.
    const std::array<DecisionButton, 2> buttons{{
        {.text = tr(host, "Cancel"),
         .widget_id = "dismiss-recovery-cancel",
         .icon = IconKind::Close,
         .tone = ButtonTone::Secondary},
        {.text = tr(host, "Dismiss"),
         .widget_id = "dismiss-recovery-confirm",
         .icon = IconKind::Delete,
         .tone = ButtonTone::Danger,
         .enabled = dismiss_enabled},
    }};
    // 1 is Cancel, Escape or the backdrop, 2 is Dismiss, and 0 means the question is still open
    // and is asked again next frame.
    switch (show_decision_modal(host, modal, buttons)) {
    case 1:
        state.pending_dismissal.reset();
        break;
    case 2:
        // The frame clears the pending entry once the request was sent, and
        // keeps it (with the refusal as the notice) when it was refused.
        actions.emplace_back(
            state::action::DismissRecoverySnapshot{state.pending_dismissal->session_name});
        break;
    default:
        break;
    }
}

// Runs `content` with its widgets enabled even where the caller's area is
// disabled (the workspace disables its whole area while it closes). The
// toolkit's windows take the item flags in force when they begin, so the
// modal opened inside inherits the lifted flag.
void enabled_even_in_disabled_area(const std::function<void()>& content) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Outside a disabled area there is nothing to lift, and the saved alpha used below would not
    // belong to the current area.
    if ((g.CurrentItemFlags & ImGuiItemFlags_Disabled) == 0) {
        content();
        return;
    }
    const float dimmed_alpha = g.Style.Alpha;
    // ImGui dims a disabled area by lowering the style's alpha and keeps the earlier value in this
    // backup. Clearing the flag alone would leave the modal usable but still drawn faded.
    g.Style.Alpha = g.DisabledAlphaBackup;
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, false);
    content();
    // Both changes are undone before returning, so the caller's disabled area goes on, and later
    // ends, with the flag and the dimmed alpha it had set up.
    ImGui::PopItemFlag();
    g.Style.Alpha = dimmed_alpha;
}

// Offers to go on or to close despite the failure. The question isn't dismissable, so the buttons
// are the only answers, and it comes back each frame for as long as the view carries the error.
void close_error_question(Host& host, const std::string& error,
                          std::vector<state::UiAction>& actions) {
    const DecisionModal modal{
        .id = recovery_close_error_id,
        .width = recovery_close_error_width,
        .question = tr(host, "Recovery could not finish"),
        .explanation = error,
        .dismissable = false,
    };
    const std::array<DecisionButton, 2> buttons{{
        {.text = tr(host, "Keep open"),
         .widget_id = "recovery-keep-open",
         .icon = IconKind::ArrowLeft,
         .tone = ButtonTone::Secondary},
        {.text = tr(host, "Close"),
         .widget_id = "recovery-close",
         .icon = IconKind::Close,
         .tone = ButtonTone::Danger},
    }};
    // Keep open queues a restart of recovery and Close accepts the failure. Until one of them is
    // clicked the result is 0 and nothing is queued.
    switch (show_decision_modal(host, modal, buttons)) {
    case 1:
        actions.emplace_back(state::action::RestartRecovery{});
        break;
    case 2:
        actions.emplace_back(state::action::AcceptRecoveryFailure{});
        break;
    default:
        break;
    }
}

} // namespace

// A source of "songs/Waltz.abc" gives "Waltz.abc". One of "songs/" has an empty last component and
// falls through to the untitled text, as does a snapshot without a source.
std::string recovery_snapshot_title(Language language, const std::optional<std::string>& source) {
    if (source) {
        const std::string name = std::filesystem::path(*source).filename().string();
        if (!name.empty()) {
            return base_core::replace_ill_formed_utf8(name);
        }
    }
    return std::string(i18n::tr(language, "Untitled project"));
}

// Each limit belongs to the larger unit: 59,999 ms is still less than a minute, 60,000 ms is 1
// min, 3,600,000 ms is 1 h and 86,400,000 ms is 1 d.
std::string recovery_age_text(Language language, std::optional<std::uint64_t> now_unix_ms,
                              std::uint64_t saved_at_unix_ms) {
    // Tested before the subtraction because both times are unsigned: a save time 1 ms ahead of the
    // clock would otherwise wrap into an enormous age.
    if (!now_unix_ms || *now_unix_ms < saved_at_unix_ms) {
        return std::string(i18n::tr(language, "Unsaved snapshot"));
    }
    const std::uint64_t elapsed = *now_unix_ms - saved_at_unix_ms;
    if (elapsed < minute_ms) {
        return std::string(i18n::tr(language, "Unsaved snapshot \u00b7 less than a minute ago"));
    }
    // Divisions drop the remainder, so an age is never rounded up. 3,599,999 ms gives 3599 seconds
    // and 59 min, and 5,400,000 ms gives 5400 seconds and 1 h.
    const std::uint64_t seconds = elapsed / 1000;
    // The whole sentence is looked up with its {count} placeholder and the number is filled in by
    // tr_format, so a translation can place the number where its language needs it.
    const auto counted = [&](std::string_view template_text, std::uint64_t count) {
        return i18n::tr_format(language, template_text, {{"count", std::to_string(count)}});
    };
    if (elapsed < hour_ms) {
        return counted("Unsaved snapshot \u00b7 {count} min ago", seconds / 60);
    }
    if (elapsed < day_ms) {
        return counted("Unsaved snapshot \u00b7 {count} h ago", seconds / 3600);
    }
    return counted("Unsaved snapshot \u00b7 {count} d ago", elapsed / day_ms);
}

void show_recovery_dialog(Host& host, const std::optional<RecoveryView>& view,
                          RecoveryDialogState& state, bool actions_enabled,
                          std::vector<state::UiAction>& actions) {
    if (!view) {
        return;
    }
    // One flag serves Restore and both Dismiss buttons, so a confirmation already on screen also
    // loses its Dismiss while the service is busy, though its Cancel keeps working.
    const bool buttons_enabled = actions_enabled && !view->status.busy;
    if (state.open) {
        recovery_window(host, *view, state, buttons_enabled, actions);
    }
    // Doesn't depend on `state.open`: the confirmation needs only the pending entry.
    if (state.pending_dismissal) {
        dismissal_confirmation(host, state, buttons_enabled, actions);
    }
    if (view->close_error) {
        // The failure is met while closing, and the application can end or
        // go on only once it is answered.
        enabled_even_in_disabled_area(
            [&] { close_error_question(host, *view->close_error, actions); });
    }
}

} // namespace lutmora::views
