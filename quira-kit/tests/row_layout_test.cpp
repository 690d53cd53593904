// Rows: items placed left to right, a wrapping row breaking lines by the
// widths its items had in the last frame, vertical centring and the row's
// own rectangle.
#include <quira_kit/components/row_layout.hpp>

#include "kit_area.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quira_kit {
namespace {
namespace row_layout_test {

class Rows : public KitArea {
protected:
    // A row of boxes of the given sizes; returns where each one went.
    std::vector<ImVec2> place(const RowStyle& style, const std::vector<ImVec2>& boxes,
                              FrameOutcome* outcome = nullptr) {
        std::vector<ImVec2> at;
        const FrameOutcome shown = frame([&](Host& h) {
            row_rect = row_layout(h, Id::of("row"), style, [&](RowLayout& row) {
                for (const ImVec2 box : boxes) {
                    row.item([&] {
                        at.push_back(ImGui::GetCursorScreenPos());
                        ImGui::Dummy(box);
                    });
                }
            });
        });
        if (outcome != nullptr) {
            *outcome = shown;
        }
        return at;
    }
    Rect row_rect;
};

TEST_F(Rows, AWrappingRowBreaksLinesByLastFramesWidths) {
    RowStyle style;
    style.wraps = true;
    style.width = 200;
    style.spacing = ImVec2(10, 6);
    const std::vector<ImVec2> boxes{{90, 20}, {90, 20}, {90, 20}};

    FrameOutcome first;
    std::vector<ImVec2> at = place(style, boxes, &first);
    EXPECT_EQ(at[2].x, 220.0f) << "unmeasured items stay on the line";
    EXPECT_TRUE(first.repaint.now) << "and the row asks for the frame that places them";

    FrameOutcome second;
    at = place(style, boxes, &second);
    EXPECT_EQ(at[1].x, 120.0f);
    EXPECT_EQ(at[1].y, 20.0f);
    EXPECT_EQ(at[2].x, 20.0f) << "the third no longer fits";
    EXPECT_EQ(at[2].y, 46.0f);
    EXPECT_FALSE(second.repaint.now) << "settled";
    EXPECT_EQ(row_rect.height(), 46.0f);

    // An item wider than the row still takes a line of its own.
    place(style, {{250, 20}, {250, 20}});
    at = place(style, {{250, 20}, {250, 20}});
    EXPECT_EQ(at[0].y, 20.0f);
    EXPECT_EQ(at[1].y, 46.0f);
}

TEST_F(Rows, ARowThatDoesNotWrapKeepsOneLineAndCentresWhenAsked) {
    RowStyle style;
    style.width = 100;
    style.spacing = ImVec2(4, 4);
    style.centre_items = true;
    style.min_size = ImVec2(300, 30);
    const std::vector<ImVec2> boxes{{80, 10}, {80, 30}};
    place(style, boxes);
    const std::vector<ImVec2> at = place(style, boxes);
    EXPECT_EQ(at[1].x, 104.0f);
    EXPECT_EQ(at[0].y, 30.0f) << "centred on the line's 30";
    EXPECT_EQ(at[1].y, 20.0f);
    EXPECT_EQ(row_rect.width(), 300.0f) << "at least its minimum size";
}

} // namespace row_layout_test
} // namespace
} // namespace quira_kit
