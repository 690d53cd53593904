// Headless frames for the updater's interface: a host without a window, a
// driver of made-up input, and clicks on the widgets the last frame
// registered (ImGui 1.86 takes no input events: the pointer is placed on a
// widget's rectangle and its button pressed and released over two frames).
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace update_kit_test {

class UpdateFrames {
public:
    using Draw = std::function<void(quira_kit::Host&)>;

    explicit UpdateFrames(quira_kit::HostConfig config = {}, ImVec2 display = ImVec2(800, 600))
        : host_(std::move(config)), driver_(host_, display) {
        host_.set_paint_recording(true);
    }

    quira_kit::FrameOutcome frame(const Draw& draw) { return driver_.frame(draw); }

    // The last frame's widget with this id, or with this label.
    [[nodiscard]] const quira_kit::WidgetInfo* widget(std::string_view id) const {
        return host_.widgets().find_by_id(id);
    }
    [[nodiscard]] const quira_kit::WidgetInfo* labelled(std::string_view label) const {
        return host_.widgets().find_by_label(label);
    }
    // The labels of the last frame's widgets, in order.
    [[nodiscard]] std::vector<std::string> labels() const {
        std::vector<std::string> found;
        for (const quira_kit::WidgetInfo& widget : host_.widgets().last_frame()) {
            found.push_back(widget.label);
        }
        return found;
    }

    // Hovers `widget`'s centre for one frame of `draw`, presses the primary
    // button in the next and releases it in the one after, which reports
    // the click.
    void click(const quira_kit::WidgetInfo& widget, const Draw& draw) {
        driver_.input().move_pointer(widget.rect.centre());
        frame(draw);
        driver_.input().press(quira_kit::PointerButton::Primary);
        frame(draw);
        driver_.input().release(quira_kit::PointerButton::Primary);
        frame(draw);
    }

    [[nodiscard]] quira_kit::Host& host() noexcept { return host_; }
    [[nodiscard]] quira_kit::SimulatedDriver& driver() noexcept { return driver_; }

private:
    quira_kit::Host host_;
    quira_kit::SimulatedDriver driver_;
};

} // namespace update_kit_test
