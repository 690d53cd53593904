// Frames behind content, and wrapped text.
#include <quira_kit/components/card/frame.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace quira_kit {

// Places content inside padded boxes and wraps text, leaving the layout cursor as if each result
// were one ordinary item. Boxes that depend on the content's height run the content first in an
// upper draw channel, then paint the background in the lower one and merge. WidthLimit narrows the
// window's right edge while the content runs, so widgets that ask for the available width stay
// inside. The function below turns a content width into the outer width framed produces, adding
// the margin and a 1 wide edge on both sides: 170 with a margin of 14 gives 200.
float frame_width_for(float content_width, float margin_x) noexcept {
    return content_width + 2.0f * (margin_x + 1.0f);
}

Rect framed(Host& host, const FrameStyle& style, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    const float edge = 1.0f;
    const ImVec2 origin = window->DC.CursorPos;
    const ImVec2 inset(style.margin.x + edge, style.margin.y + edge);
    const float width = style.content_width.value_or(
        std::max(ImGui::GetContentRegionAvail().x - 2.0f * inset.x, 1.0f));
    const ImVec2 inner(origin.x + inset.x, origin.y + inset.y);

    // The content goes to the upper channel; the frame, known only once the
    // content is laid out, is painted into the lower one.
    ImDrawListSplitter splitter;
    // A splitter local to the call lets content contain further frames, each with its own
    // channels.
    splitter.Split(draw_list, 2);
    splitter.SetCurrentChannel(draw_list, 1);
    ImGui::BeginGroup();
    // The cursor has to be at the inner corner before WidthLimit is made, because the limit counts
    // from the cursor.
    ImGui::SetCursorScreenPos(inner);
    ImGui::BeginGroup();
    {
        const WidthLimit limit(width);
        content();
    }
    ImGui::EndGroup();
    // Measured from the inner group, so that group must be the last item here. With margins of 13
    // and 10, content 40 high gives a frame 40 + 22 = 62 high and 28 wider than the content.
    const float height = std::max(ImGui::GetItemRectMax().y - inner.y, style.content_min_height);
    const Rect frame{origin, ImVec2(inner.x + width + inset.x, inner.y + height + inset.y)};
    // The content ends before the right and bottom padding. Extending the maximum makes the outer
    // group cover the whole frame, so later items clear it and item queries after the call refer
    // to it.
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, frame.max);
    ImGui::EndGroup();

    splitter.SetCurrentChannel(draw_list, 0);
    if (ImGui::IsRectVisible(frame.min, frame.max)) {
        const Painter painter = area_painter(host, style.owner);
        if (style.shadow) {
            paint_soft_shadow(painter, frame, style.radius, *style.shadow, style.fill.a == 255);
        }
        painter.fill_rect(frame, CornerRadii::all(style.radius), style.fill);
        painter.stroke_rect(frame, CornerRadii::all(style.radius), edge, style.stroke,
                            StrokeAlign::Inside);
    }
    // Done even when the frame is out of view, because the content's draw commands still have to
    // return to the main list.
    splitter.Merge(draw_list);
    return frame;
}

// Paints line by line, then submits one item for the whole block. align shares out the free space:
// 0 is left, 0.5 centred, 1 right, so a 60 wide line in a width of 100 starts at 20 when centred.
// Empty text paints nothing but takes the height of one line.
void wrapped_text(Host& host, std::string_view text, float size, Color colour, float width,
                  std::string_view owner, float align) {
    const TextRun run = measure_text(host, TextFace::Proportional, size, text);
    const ImFont* font = run.font;
    const float scale = size / font->FontSize;
    const float line_height = font->FontSize * scale;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 origin = window->DC.CursorPos;
    const Painter painter = area_painter(host, owner);
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    float widest = 0.0f;
    int lines = 0;
    while (at < end) {
        const char* stop = font->CalcWordWrapPositionA(scale, at, end, std::max(width, 1.0f));
        if (stop == at) {
            ++stop; // a glyph wider than the line still takes one
        }
        const char* line_end = stop;
        // Blanks at the end are left out of the line, so they do not count towards its width or
        // shift aligned text.
        while (line_end > at && (line_end[-1] == ' ' || line_end[-1] == '\n')) {
            --line_end;
        }
        const std::string_view line(at, static_cast<std::size_t>(line_end - at));
        if (!line.empty()) {
            const float line_width =
                measure_text(host, TextFace::Proportional, size, line).extent.x;
            const ImVec2 top_left(origin.x + std::max(width - line_width, 0.0f) * align,
                                  origin.y + line_height * static_cast<float>(lines));
            painter.text(top_left, font, size, colour, line);
            widest = std::max(widest, line_width);
        }
        ++lines;
        at = stop;
        // Skips the blanks at the break so they do not indent the next line. It stops after one
        // newline instead of running through several.
        while (at < end && (*at == ' ' || *at == '\n')) {
            if (*at++ == '\n') {
                break;
            }
        }
    }
    // Aligned lines spread over the whole width.
    const ImVec2 box(align > 0.0f ? std::max(width, widest) : widest,
                     line_height * static_cast<float>(std::max(lines, 1)));
    // The lines are already painted, so this only advances the layout and records the area. With
    // an id of 0 it takes no input.
    ImGui::ItemSize(box);
    (void)ImGui::ItemAdd(ImRect(origin, ImVec2(origin.x + box.x, origin.y + box.y)), 0);
}

// Sets the right edge to width beyond the cursor until the object is destroyed. Both rectangles
// are changed because ImGui takes available width from one or the other.
WidthLimit::WidthLimit(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    content_right_ = window->ContentRegionRect.Max.x;
    work_right_ = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = window->DC.CursorPos.x + width;
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x;
}

// Restores the edges on whichever window is current, so content must close any window it opened
// before the limit goes out of scope.
WidthLimit::~WidthLimit() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = content_right_;
    window->WorkRect.Max.x = work_right_;
}

// Like framed, but with a fixed outer width, separate padding on the four sides and no border or
// shadow. The height follows the content. For a width of 400 with 20 and 16 at the sides, the
// content gets 364.
Rect band(Host& host, const BandStyle& style, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    const ImVec2 origin = window->DC.CursorPos;

    // The content goes to the upper channel; the fill, known once the
    // content is laid out, below it.
    ImDrawListSplitter splitter;
    splitter.Split(draw_list, 2);
    splitter.SetCurrentChannel(draw_list, 1);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + style.left, origin.y + style.top));
    ImGui::BeginGroup();
    {
        const WidthLimit limit(std::max(style.width - style.left - style.right, 1.0f));
        content();
    }
    ImGui::EndGroup();
    const Rect rect{origin,
                    ImVec2(origin.x + style.width, ImGui::GetItemRectMax().y + style.bottom)};
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, rect.max);
    ImGui::EndGroup();

    splitter.SetCurrentChannel(draw_list, 0);
    if (!style.fill.is_transparent()) {
        area_painter(host, style.owner).fill_rect(rect, style.radii, style.fill);
    }
    splitter.Merge(draw_list);
    return rect;
}

void band_divider(Host& host, float width, Color colour, std::string_view owner) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 1.0f);
    // Space is taken before the clipping test, so a divider scrolled out of view still keeps its
    // place in the layout.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(ImRect(at, ImVec2(at.x + width, at.y + 1.0f)), 0)) {
        return;
    }
    // The line is centred half a unit down so that its thickness of 1 covers exactly the row
    // reserved for it.
    area_painter(host, owner)
        .line(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f), 1.0f, colour);
}

// Reserves at least width by min_height without padding or painting. The returned rectangle is the
// group's, so it is larger when the content overflows either size.
Rect region(float width, float min_height, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 origin = window->DC.CursorPos;
    ImGui::BeginGroup();
    {
        const WidthLimit limit(width);
        content();
    }
    window->DC.CursorMaxPos =
        ImMax(window->DC.CursorMaxPos, ImVec2(origin.x + width, origin.y + min_height));
    ImGui::EndGroup();
    return Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

} // namespace quira_kit
