// A headless host with one area (an ImGui window 400 x 300 at the origin,
// the cursor at 20, 20) in which widget tests draw, with paint recording on.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

namespace quira_kit {

class KitArea : public ::testing::Test {
protected:
    KitArea() { host.set_paint_recording(true); }

    FrameOutcome frame(const std::function<void(Host&)>& draw) {
        return driver.frame([&](Host& h) {
            Theme::install(h, theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(area_size);
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            draw(h);
            ImGui::End();
        });
    }
    std::vector<PaintRecord> painted(std::string_view owner) const {
        std::vector<PaintRecord> records;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == owner) {
                records.push_back(record);
            }
        }
        return records;
    }
    static std::vector<PaintRecord> of_op(const std::vector<PaintRecord>& records, PaintOp op) {
        std::vector<PaintRecord> found;
        std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                     [op](const PaintRecord& r) { return r.op == op; });
        return found;
    }
    // Moves the pointer to `at`, presses and releases over two frames of
    // `draw`.
    void click_at(ImVec2 at, const std::function<void(Host&)>& draw) {
        driver.input().move_pointer(at);
        driver.input().press(PointerButton::Primary);
        frame(draw);
        driver.input().release(PointerButton::Primary);
        frame(draw);
    }

    Host host;
    ImVec2 area_size{400, 300};
    SimulatedDriver driver{host, ImVec2(640, 400)};
    Theme theme = Theme::dark_palette();
};

} // namespace quira_kit
