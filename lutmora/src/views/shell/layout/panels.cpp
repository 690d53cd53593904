// The panels' bodies and the two scroll areas.
#include "views/shell/layout/panels.hpp"

#include "i18n/context.hpp"
#include "views/chord_entry/chord_entry_panel.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/performance/fretboard_stage.hpp"
#include "views/selectors/key_and_tuning.hpp"
#include "views/shell/layout/regions.hpp"
#include "views/transport/transport.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/divider.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace lutmora::views {
namespace {

using quira_kit::Host;
using quira_kit::Rect;

// Files a plain area under `id` as a panel, so the scroll areas, the strip and the status parts
// land in the registry with the same enabled state as the surroundings they are drawn in.
void register_area(Host& host, std::string_view id, const Rect& rect) {
    register_workspace_widget(host, id, quira_kit::WidgetKind::Panel, rect);
}

// A spinner of one line's height: three quarters of a circle turning once a
// second.
void coloured_spinner(Host& host, quira_kit::Color colour) {
    constexpr float side = 14.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect rect = Rect::from_size(at, ImVec2(side, side));
    // Advances ImGui's cursor and, with the next call, makes the square the last item, which lets
    // the caller's `SameLine` set the label beside it. Id 0 keeps it from taking input.
    ImGui::ItemSize(ImVec2(side, side));
    ImGui::ItemAdd(ImRect(rect.min, rect.max), 0);
    // The fraction of the current second is the phase: at 12.25 s `turn` is 0.25, a quarter turn.
    // Whole seconds are dropped before narrowing to float, so a long running time does not make
    // the motion coarse.
    const float turn = static_cast<float>(std::fmod(host.input_time(), 1.0));
    constexpr int points = 18;
    std::array<ImVec2, points> arc{};
    // Half the side is 7, so the radius is 5.5; a stroke 2 wide then reaches 6.5 and stays inside
    // the 14-point square.
    const float radius = side * 0.5f - 1.5f;
    for (int i = 0; i < points; ++i) {
        // 18 points have 17 gaps between them, hence `points - 1`: the first lies at `turn` and
        // the last exactly 0.75 of a circle further on.
        const float angle = 2.0f * std::numbers::pi_v<float> *
                            (turn + 0.75f * static_cast<float>(i) / (points - 1));
        arc[static_cast<std::size_t>(i)] = ImVec2(rect.centre().x + radius * std::cos(angle),
                                                  rect.centre().y + radius * std::sin(angle));
    }
    quira_kit::area_painter(host, loading_spinner_id).polyline(arc, false, 2.0f, colour);
    register_workspace_widget(host, loading_spinner_id, quira_kit::WidgetKind::ProgressIndicator,
                              rect);
    // The angle moves on only when a frame is drawn, so each frame asks for the next; otherwise
    // the arc would stand still until some other event caused a repaint.
    host.request_repaint();
}

// The step strip's scroll area: horizontal only, as large as its content
// (within what is available and at least the smallest scrolled size where
// the content has it), the content's size taken from the last frame.
void step_scroll(PanelContext& context) {
    Host& host = context.host;
    const quira_kit::Id size_id = quira_kit::Id::of(step_scroll_id).with("content-size");
    // With nothing stored yet the wanted size is zero; the area then opens at its 1-point minimum,
    // and the measurement made inside it gives the next frame its real size.
    const ImVec2 content = host.memory().get<ImVec2>(size_id).value_or(ImVec2(0.0f, 0.0f));
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // With 300 wanted, a room of 200 gives 200 and a room of 40 gives 64, overflowing rather than
    // shrinking further. With only 30 wanted the result is 30, since the floor never exceeds the
    // content.
    const auto side = [](float wanted, float room) {
        return std::max(std::min(wanted, room), std::min(min_scrolled_side, wanted));
    };
    ImVec2 size(side(content.x, std::max(available.x, 0.0f)),
                side(content.y, std::max(available.y, 0.0f)));
    // The horizontal bar takes its height from inside the child, so the child grows by that much.
    // Content of 900 by 80 in a room of 600 by 200 gets 600 by 80 plus the bar, and the tiles keep
    // their full height.
    if (content.x > size.x) {
        size.y += ImGui::GetStyle().ScrollbarSize;
    }
    // ImGui reads a zero child size as "all the room that is left", so an empty measurement must
    // not reach `BeginChild` as zero.
    size = ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // `data()` serves as a C string only because the id views a whole literal, which ends in a
    // null; a view of part of a string would not.
    const bool shown =
        ImGui::BeginChild(step_scroll_id.data(), size, false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (shown) {
        step_tiles(context);
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Both cursor positions shift with the scroll offset, so their difference is the content's
        // full size wherever the area is scrolled to.
        const ImVec2 measured(
            std::max(0.0f, window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x),
            std::max(0.0f, window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y));
        // Stored only on a change, with one more frame to lay out by the new size. Asking without
        // this test would repaint forever.
        if (measured.x != content.x || measured.y != content.y) {
            host.memory().store(size_id, measured);
            host.request_repaint();
        }
    }
    // ImGui wants `EndChild` after every `BeginChild`, also when that returned false.
    ImGui::EndChild();
    register_area(host, step_scroll_id, Rect::from_size(at, size));
}

} // namespace

// The three parts add up to the width. For 600 and a text of 400 the result is right 300, gap 8,
// left 292; for a width of 10 and a text of 20 it is right 5, gap 5, left 0.
StatusSplit status_split(float inner_width, float performance_width) noexcept {
    const float width = std::max(0.0f, inner_width);
    StatusSplit split;
    split.right = std::min(std::max(0.0f, performance_width), width * 0.5f);
    split.gap = split.right > 0.0f ? std::min(8.0f, width - split.right) : 0.0f;
    split.left = std::max(0.0f, width - split.right - split.gap);
    return split;
}

void status_bar_content(Host& host, const Rect& area, std::string_view status_text,
                        std::string_view performance_text, quira_kit::Color colour) {
    // An empty text counts as zero wide, so `status_split` drops the gap too and the status text
    // gets the whole bar.
    const float performance_width =
        performance_text.empty() ? 0.0f
                                 : quira_kit::measure_text(host, quira_kit::TextFace::Monospace,
                                                           status_text_size, performance_text)
                                       .extent.x;
    const StatusSplit split = status_split(area.width(), performance_width);
    const Rect left{area.min, ImVec2(area.min.x + split.left, area.max.y)};
    const Rect right{ImVec2(area.max.x - split.right, area.min.y), area.max};
    register_area(host, status_left_id, left);
    status_text_cell(host, StatusCell::Left, status_text, left, colour);
    // Registered even without a text, then with zero width at the right edge, so the id is present
    // in each frame that draws the bar.
    register_area(host, status_performance_id, right);
    if (!performance_text.empty()) {
        status_text_cell(host, StatusCell::Performance, performance_text, right, colour);
    }
}

void musical_context_content(PanelContext& context, const BoardPalette& board) {
    key_and_tuning(context);
    part_gap(context, context.compact ? 4.0f : 9.0f);
    key_palette(context, board);
}

void chord_entry_content(PanelContext& context) {
    chord_entry_panel(context);
}

void progression_content(PanelContext& context) {
    const ImVec2 strip_at = ImGui::GetCursorScreenPos();
    progression_strip(context);
    // The far corner is that of the last item `progression_strip` submitted, so nothing may be
    // drawn between the two calls. The maximum with the start keeps the rectangle from turning
    // inside out.
    register_area(context.host, progression_strip_id,
                  Rect{strip_at, ImVec2(std::max(strip_at.x, ImGui::GetItemRectMax().x),
                                        std::max(strip_at.y, ImGui::GetItemRectMax().y))});
    if (!context.document.steps.empty()) {
        part_gap(context, 6.0f);
        step_scroll(context);
    }
    part_gap(context, 4.0f);
    quira_kit::divider(context.host, quira_kit::Theme::current(context.host), 1.0f);
    part_gap(context, 3.0f);
    transport_row(context);
}

// Works on the state alone, without drawing; a reset puts the default `PlayTarget` in place of the
// stale one.
bool check_play_target(WorkspaceState& state, bool has_arrangement, std::size_t step_count) {
    const PlayTarget target = state.play_target;
    bool reset = false;
    switch (target.kind) {
    case PlayTargetKind::HarmonyCandidate:
        reset = !state.harmony_preview.has_value();
        break;
    case PlayTargetKind::CurrentArrangement:
    case PlayTargetKind::SuggestedArrangement:
        reset = !has_arrangement;
        break;
    case PlayTargetKind::Step:
        // Steps count from 0: with 3 steps, target 2 stands and target 3 is reset. With no steps
        // every step target is reset.
        reset = target.step >= step_count;
        break;
    case PlayTargetKind::Sketch:
    case PlayTargetKind::Progression:
        break;
    }
    if (reset) {
        state.play_target = PlayTarget{};
    }
    return reset;
}

void transport_row(PanelContext& context) {
    // Runs before `transport` so that the row is drawn with a target that still exists. The result
    // can be dropped because the reset is already in the workspace state.
    check_play_target(context.workspace, context.input.phrase_arrangement.has_value(),
                      context.document.steps.size());
    transport(context);
}

namespace {

// The one key shared by `central_content`, which records the height, and `central_min_height`,
// which reads it; both must go through here to agree.
quira_kit::Id central_min_id() {
    return quira_kit::Id::of(central_id).with("content-min-height");
}

} // namespace

std::optional<float> central_min_height(Host& host) {
    return host.memory().get<float>(central_min_id());
}

void central_content(PanelContext& context, const BoardPalette& board) {
    Host& host = context.host;
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    // Taken before the loading line and the notice, so that their height counts in the least
    // height worked out at the end.
    const float top = ImGui::GetCursorScreenPos().y;
    if (!context.input.preferences_loaded) {
        coloured_spinner(host, theme.text_muted);
        ImGui::SameLine();
        plain_label(host, i18n::tr_ctx(host, "Loading preferences…"),
                    "lutmora-preferences-loading");
    }
    // A refusal is answered here, under the chord entry and above the board
    // where the user acted (a refused Play beside Play), as well as in the
    // status line's faint text.
    const std::optional<std::string>& notice = context.input.notice;
    if (notice && !context.input.notice_at_transport) {
        ImGui::PushStyleColor(ImGuiCol_Text,
                              ImGui::ColorConvertU32ToFloat4(quira_kit::to_imgui(theme.warning)));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The notice goes in as an argument, not as the format, so a percent sign in it is printed
        // as it is.
        ImGui::TextWrapped("%s", notice->c_str());
        ImGui::PopStyleColor();
        register_workspace_widget(host, workspace_notice_id, quira_kit::WidgetKind::Label,
                                  Rect{at, ImGui::GetItemRectMax()}, *notice);
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // With less than 64 points left the child still gets 64 and runs past the region's edge, where
    // it is clipped.
    const bool shown = ImGui::BeginChild(
        workspace_scroll_id.data(),
        ImVec2(std::max(size.x, min_scrolled_side), std::max(size.y, min_scrolled_side)), false,
        ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    // Keeps its default extent when the child is not shown; the floor of 64 below still applies
    // then.
    StageExtent stage;
    if (shown) {
        stage = fretboard_stage(context, board);
    }
    ImGui::EndChild();
    register_area(host, workspace_scroll_id,
                  Rect::from_size(at, ImVec2(std::max(size.x, min_scrolled_side),
                                             std::max(size.y, min_scrolled_side))));
    // The lines above the workbench plus the stage's own minimum, not the height it happens to
    // have now. With 24 points of lines, a stage minimum of 300 gives 324, and one of 40 gives 24
    // + 64 = 88.
    const float least = (at.y - top) + std::max(stage.min_height, min_scrolled_side);
    keep_measured(host, central_min_id(), least, "the central area's least height changed");
}

} // namespace lutmora::views
