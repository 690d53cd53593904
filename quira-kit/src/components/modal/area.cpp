// The modal area over ImGui's popup stack, and the layout pieces of a sheet.
#include <quira_kit/components/modal/area.hpp>

#include <quira_kit/animation/dialog_memory.hpp>
#include <quira_kit/components/card/frame.hpp>

#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/host/host.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quira_kit {
namespace {

// The content height of a scroll area as its last frame laid it out.
struct ScrollContentHeight {
    float value = 0.0f;
};

// The area window draws no background or decoration of its own; it only carries the backdrop and
// the sheet. Its position and size are set anew on each pass, so nothing is saved for it.
constexpr ImGuiWindowFlags area_flags = ImGuiWindowFlags_Modal | ImGuiWindowFlags_NoDecoration |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoScrollWithMouse;

// Another modal occupies `level` of the popup stack: one shown beside this
// one rather than inside it. Replacing it would close it, and it would
// replace this one in turn, frame after frame.
bool level_held_by_modal(const ImGuiContext& g, int level) {
    // The level counts from zero, so a stack of that size or smaller has nothing there. An entry
    // whose window is still null has been opened but not begun, and is not taken for a modal.
    if (g.OpenPopupStack.Size <= level) {
        return false;
    }
    const ImGuiWindow* held = g.OpenPopupStack[level].Window;
    return held != nullptr && (held->Flags & ImGuiWindowFlags_Modal) != 0;
}

float placed(float centre, float size, float offset, float low, float high) {
    // The low edge is applied last and so wins when the size does not fit. With a centre of 400,
    // offset 8 and a range of 0 to 800, a size of 300 lands at 258, while a size of 900 gives -100
    // and is then moved to 0. Rounding keeps the sheet on whole pixels.
    const float wanted = centre - size / 2.0f + offset;
    return std::round(std::max(low, std::min(wanted, high - size)));
}

Backdrop backdrop_widget(Host& host, ImGuiWindow* layer, const Rect& content, Id id) {
    Backdrop backdrop;
    backdrop.layer = layer;
    ButtonResponse& response = backdrop.response;
    response.rect = content;
    response.id = id.value();
    const ImRect box(content.min, content.max);
    // Never a keyboard stop, and overlapped by everything drawn after it.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    response.visible = ImGui::ItemAdd(box, response.id);
    if (response.visible) {
        response.clicked = ImGui::ButtonBehavior(box, response.id, &response.hovered,
                                                 &response.held, ImGuiButtonFlags_AllowItemOverlap);
        ImGui::SetItemAllowOverlap();
    }
    ImGui::PopItemFlag();
    (void)host;
    return backdrop;
}

void fade_list(ImDrawList* list, int from, float t) {
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        ImU32& col = list->VtxBuffer[i].col;
        const auto alpha = static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xFF);
        const auto faded = static_cast<ImU32>(alpha * t + 0.5f);
        col = (col & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
    }
}

// A child window has its own draw list, so fading only the parent's vertices would leave nested
// scroll areas opaque.
void fade_window(ImGuiWindow* window, float t) {
    fade_list(window->DrawList, 0, t);
    for (ImGuiWindow* child : window->DC.ChildWindows) {
        fade_window(child, t);
    }
}

} // namespace

bool non_modal_popup_open(Host& host) {
    const ImGuiContext& g = *host.context();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        // A popup that was opened but not yet begun has no window, and counts as a non-modal one
        // until its window exists.
        if (popup.Window == nullptr || (popup.Window->Flags & ImGuiWindowFlags_Modal) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<ModalArea> ModalArea::begin(Host& host, Id area_id, float sheet_width,
                                          ImVec2 offset) {
    ImGuiContext& g = *host.context();
    const Rect content = window_content_rect(host);
    // An empty return leaves no popup begun and no style pushed, so end must be called only on an
    // area that was handed out.
    if (content.is_empty()) {
        return std::nullopt;
    }
    ModalArea area;
    area.id_ = area_id;
    area.content_ = content;
    area.stored_ = host.memory().get<ModalAreaState>(area_id);
    // Asked before OpenPopupEx below, because this area's own new entry has no window yet and
    // would count as a popup. The stored flag adds a popup that was open when the last pass ended,
    // so the key or click that has just closed it is not also taken by the modal.
    area.popup_open_ = non_modal_popup_open(host) || (area.stored_ && area.stored_->popup_open);

    const ImGuiID popup = area_id.value();
    if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
        // The size of the begin stack is the level this popup would open at. A modal shown inside
        // another's body therefore gets a deeper level and does not collide with it.
        if (level_held_by_modal(g, g.BeginPopupStack.Size)) {
            return std::nullopt; // shown once the other modal has closed
        }
        ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    }
    ImGui::SetNextWindowPos(content.min);
    ImGui::SetNextWindowSize(ImVec2(content.width(), content.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.0f);
    // ImGui gives a modal popup the window border and rounding, and clips
    // its contents inside that border.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const bool open = ImGui::BeginPopupEx(popup, area_flags);
    // ImGui reads these values while beginning the window. Popping them before the open test
    // balances the five pushes on both paths and gives the content its normal style back.
    ImGui::PopStyleVar(5);
    if (!open) {
        return std::nullopt;
    }
    ImGuiWindow* layer = ImGui::GetCurrentWindow();
    // ImGui keeps a new window hidden while it measures it. The flag makes end ask for the pass
    // that becomes visible.
    area.sizing_ = layer->Hidden;
    area.top_ = ImGui::GetTopMostPopupModal() == layer;

    ImGui::SetCursorScreenPos(content.min);
    // Submitted before the sheet, so the sheet's own widgets come later and can take the pointer
    // from it.
    area.backdrop_ = backdrop_widget(host, layer, content, area_id.with("backdrop"));

    // The width is known from the caller, but the height is only known from the previous pass. In
    // an area from 0 to 600 with no offset, a stored height of 200 puts the top at 200; with
    // nothing stored the top is at 300, the centre.
    const float height = area.stored_ ? area.stored_->size.y : 0.0f;
    const ImVec2 centre = content.centre();
    area.origin_ = ImVec2(placed(centre.x, sheet_width, offset.x, content.min.x, content.max.x),
                          placed(centre.y, height, offset.y, content.min.y, content.max.y));
    ImGui::SetCursorScreenPos(area.origin_);
    return area;
}

void ModalArea::end(Host& host, ImVec2 next_size) {
    ModalAreaState state = stored_.value_or(ModalAreaState{});
    // Compares with the size this pass was placed by. With nothing stored yet there is nothing to
    // have moved from.
    const bool moved =
        stored_ && (std::fabs(next_size.x - stored_->size.x) > area_settle_tolerance ||
                    std::fabs(next_size.y - stored_->size.y) > area_settle_tolerance);
    // Counts consecutive passes whose size changed, and stops asking for repaints at the limit, so
    // content that never settles cannot keep the window repainting through this path. One steady
    // pass starts the count again.
    if (!moved) {
        state.settles = 0;
    } else if (state.settles < area_max_settles) {
        ++state.settles;
        host.request_repaint();
    }
    if (sizing_) {
        host.request_repaint(); // the pass that shows the area
    }
    state.size = next_size;
    // Taken at the end of the pass, so popups opened by the body are included for the next begin.
    state.popup_open = non_modal_popup_open(host);
    // A modal shown inside this one's body this pass now lies above it.
    top_ = ImGui::GetTopMostPopupModal() == backdrop_.layer;
    // ImGui lets Escape cancel a held press before any widget runs; on the
    // sheet Escape is the modal's, and a click released in the same frame
    // still counts.
    ImGuiContext& g = *host.context();
    if (g.ActiveId != 0 && g.ActiveIdWindow != nullptr &&
        g.ActiveIdWindow->RootWindow == backdrop_.layer) {
        g.ActiveIdUsingNavInputMask |= 1u << ImGuiNavInput_Cancel;
    }
    host.memory().store(id_, state);
    ImGui::EndPopup();
}

FadeMark fade_mark() {
    // Remembers how much the window has drawn so far, so that fade_since touches only what is
    // added afterwards. Use both in the same frame and on the same window, since ImGui starts the
    // buffers over each frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    return FadeMark{window, window->DrawList->VtxBuffer.Size, window->DC.ChildWindows.Size};
}

void fade_since(const FadeMark& mark, float t) {
    // A strength that is not finite leaves the drawing as it is rather than hiding it.
    if (!std::isfinite(t) || mark.window == nullptr) {
        return;
    }
    const float strength = std::clamp(t, 0.0f, 1.0f);
    if (strength >= 1.0f) {
        return;
    }
    fade_list(mark.window->DrawList, mark.vertices, strength);
    // Children added before the mark keep their strength; later ones are faded whole, with the
    // windows nested in them.
    for (int i = mark.children; i < mark.window->DC.ChildWindows.Size; ++i) {
        fade_window(mark.window->DC.ChildWindows[i], strength);
    }
}

ImVec2 sheet_size_within(const Rect& area, float max_width, std::optional<float> max_height,
                         ImVec2 floor) noexcept {
    const auto limited = [](float wanted, float available, float least) {
        // NaN stands for no limit and takes all the space available. The floor can raise the
        // result but not past that space: a wanted 200 with a floor of 320 gives 320 when 800 is
        // available, and 250 when only 250 is.
        const float chosen = std::isnan(wanted) ? available : std::min(wanted, available);
        return std::max(chosen, std::min(available, least));
    };
    return ImVec2(limited(max_width, area.width(), floor.x),
                  limited(max_height.value_or(std::numeric_limits<float>::quiet_NaN()),
                          area.height(), floor.y));
}

Rect sheet_surface(Host& host, const Theme& theme, const SheetSurface& surface,
                   const std::function<void()>& content) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The shadow needs the sheet's final rectangle, which is known only after the content has been
    // laid out, yet it must lie underneath. The content therefore goes to channel 1, the shadow to
    // channel 0 afterwards, and merging puts channel 0 first.
    ImDrawListSplitter shadow_slot;
    shadow_slot.Split(draw_list, 2);
    shadow_slot.SetCurrentChannel(draw_list, 1);
    // Splitting separates draw commands and indices but not vertices, so a vertex count marks the
    // sheet correctly inside a channel.
    const FadeMark faded = fade_mark();
    BandStyle style;
    style.width = surface.width;
    style.fill = theme.raised;
    style.radii = CornerRadii::all(surface.radius);
    style.owner = surface.sheet_owner;
    const Rect rect = band(host, style, content);
    // Fades before the shadow is painted, because the shadow takes its strength from the lift and
    // would otherwise be dimmed twice.
    fade_since(faded, surface.opacity);
    shadow_slot.SetCurrentChannel(draw_list, 0);
    // The sheet hides its shadow's middle once it is fully faded in.
    const bool covered = style.fill.a == 255 && surface.opacity >= 1.0f;
    paint_shadow_shape(host.painter().owned_by(std::string(surface.shadow_owner)),
                       modal_shadow(rect, surface.radius, theme.dark, surface.lift), covered);
    shadow_slot.Merge(draw_list);
    // The border is drawn over the content and after the fade, so it is given the opacity itself.
    paint_modal_sheet(host.painter().owned_by(std::string(surface.sheet_owner)), rect,
                      surface.radius, theme, surface.opacity);
    return rect;
}

float remember_footer_height(Host& host, Id id, const Rect& frame, float floor,
                             std::optional<float> remembered) {
    const float measured = std::max(frame.height() + 1.0f, floor);
    // When nothing is remembered the comparison is with the floor, which is the height the caller
    // laid out with in that case. A frame of 60 with a floor of 50 measures as 61.
    if (remember_measured_height(host.memory(), id, remembered.value_or(floor), measured)) {
        host.request_repaint();
    }
    return measured;
}

float scroll_height(float content_height, float max_height) noexcept {
    // Keeps the limit at 1 or more, since clamp needs its upper bound not to be below the lower.
    // Content of 500 under a limit of 300 gives 300; empty or NaN content gives 1.
    const float limit = std::isnan(max_height) ? 1.0f : std::max(max_height, 1.0f);
    const float wanted = std::isnan(content_height) ? 1.0f : content_height;
    return std::clamp(wanted, 1.0f, limit);
}

// The child's height must be chosen before its content runs, so it comes from the height stored
// last time, and the first pass is 1 pixel high. The result carries this pass's height together
// with the newly measured content height, from which the caller can work out the next one.
ScrollLayout body_scroll(Host& host, Id id, float width, float max_height,
                         const std::function<void()>& content) {
    const std::optional<ScrollContentHeight> stored = host.memory().get<ScrollContentHeight>(id);
    ScrollLayout layout;
    layout.content_height = stored ? stored->value : 0.0f;
    layout.height = scroll_height(layout.content_height, max_height);
    if (ImGui::BeginChild(id.value(), ImVec2(std::max(width, 1.0f), layout.height), false,
                          ImGuiWindowFlags_NoBackground)) {
        content();
        const ImGuiWindow* child = ImGui::GetCurrentWindow();
        // Both positions shift with the scroll offset, so their difference is the full content
        // height wherever the area is scrolled to. When the child is clipped this is skipped and
        // the stored height stays.
        layout.content_height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
        host.memory().store(id, ScrollContentHeight{layout.content_height});
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    return layout;
}

void register_modal_sheet(Host& host, std::string_view widget_id, std::string_view label,
                          const Rect& sheet, Id id) {
    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Panel;
    widget.label = std::string(label);
    widget.rect = sheet;
    widget.imgui_id = id.value();
    host.widgets().add(std::move(widget));
}

} // namespace quira_kit
