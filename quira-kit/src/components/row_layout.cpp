// Rows placed from the sizes their items had in the last frame.
#include <quira_kit/components/row_layout.hpp>

#include <quira_kit/host/host.hpp>

#include <base_core/invariant.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quira_kit {
namespace {

// What a row remembers of its items between frames.
struct RowSizes {
    std::vector<ImVec2> sizes;
};

// Differences up to half a point count as equal, so rounding jitter does not ask for repaint after
// repaint.
constexpr float size_tolerance = 0.5f;

bool same_sizes(const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](ImVec2 x, ImVec2 y) {
               return std::abs(x.x - y.x) <= size_tolerance &&
                      std::abs(x.y - y.y) <= size_tolerance;
           });
}

} // namespace

RowLayout::RowLayout(Host& host, Id id, const RowStyle& style)
    : host_(host), id_(id), style_(style) {
    if (const std::optional<RowSizes> last = host.memory().get<RowSizes>(id)) {
        last_sizes_ = last->sizes;
    }
    ImGui::BeginGroup();
    origin_ = ImGui::GetCursorScreenPos();
    right_ = origin_.x + style.width.value_or(std::max(ImGui::GetContentRegionAvail().x, 0.0f));
    x_ = origin_.x;
    line_top_ = origin_.y;
    line_bottom_ = origin_.y;
}

ImVec2 RowLayout::remembered(std::size_t index) const {
    // An item not seen last frame counts as zero-sized, until finish stores its real size for the
    // next one.
    return index < last_sizes_.size() ? last_sizes_[index] : ImVec2(0.0f, 0.0f);
}

// Foresees the line starting at `first` by the same wrapping rule as item(), so that items can be
// centred before their taller neighbours are drawn. Sizes of 10, 24 and 16 in height on one line
// give 24.
float RowLayout::planned_line_height(std::size_t first) const {
    float height = 0.0f;
    float x = origin_.x;
    for (std::size_t i = first; i < last_sizes_.size(); ++i) {
        const ImVec2 size = last_sizes_[i];
        if (i > first) {
            x += style_.spacing.x;
            if (style_.wraps && x + size.x > right_) {
                break;
            }
        }
        x += size.x;
        height = std::max(height, size.y);
    }
    return height;
}

void RowLayout::item(const std::function<void()>& draw) {
    LUTMORA_INVARIANT(!finished_, "a row takes no item after it is finished");
    const std::size_t index = sizes_.size();
    const ImVec2 known = remembered(index);
    float x = index == 0 ? origin_.x : x_ + style_.spacing.x;
    // With right_ at 200, an item starting at 150 and last 60 wide wraps. The first item of a line
    // stays however wide it is, or it would wrap without end.
    if (style_.wraps && in_line_ > 0 && x + known.x > right_) {
        line_top_ = line_bottom_ + style_.spacing.y;
        x = origin_.x;
        in_line_ = 0;
    }
    if (in_line_ == 0) {
        line_height_ = planned_line_height(index);
    }
    const float y =
        style_.centre_items ? line_top_ + std::max(line_height_ - known.y, 0.0f) * 0.5f : line_top_;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::BeginGroup();
    draw();
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    sizes_.push_back(size);
    x_ = x + size.x;
    line_bottom_ = std::max(line_bottom_, y + size.y);
    ++in_line_;
}

Rect RowLayout::finish() {
    LUTMORA_INVARIANT(!finished_, "a row is finished once");
    finished_ = true;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // EndGroup takes the group's size from CursorMaxPos, so the minimum size must be applied
    // before it.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, origin_.x + style_.min_size.x);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, origin_.y + style_.min_size.y);
    ImGui::EndGroup();
    // This frame was placed from the old sizes; when they no longer fit, the new ones are stored
    // and another frame is asked for to place the row by them.
    if (!same_sizes(sizes_, last_sizes_)) {
        host_.memory().store(id_, RowSizes{sizes_});
        host_.request_repaint();
    }
    return Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

} // namespace quira_kit
