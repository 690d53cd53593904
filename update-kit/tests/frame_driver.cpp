// Runs the updater in headless frames, as the program started from a
// mounted AppImage would, against the update service and download host at
// UPDATE_TEST_ORIGIN (trusting the authority in the PEM file
// UPDATE_TEST_TRUST): opens the dialog from the menu entry and walks it
// through a check, the download and the installation, printing each stage
// it reached on a line of its own. A stage not reached within a minute, or
// a failure the dialog shows, ends it with status 1 and what it saw.
#include "ui/dialog/update_dialog.hpp"
#include "ui/dialog/update_plugin.hpp"
#include "update_frames.hpp"

#include <base_core/late_thread.hpp>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>

namespace {

using namespace std::chrono_literals;
using quira_kit::Host;
using quira_kit::WidgetInfo;
using update_kit_test::UpdateFrames;
namespace widget_id = update_kit::dialog_widget;

[[noreturn]] void give_up(const UpdateFrames& frames, const std::string& why) {
    std::printf("stuck: %s; shown:", why.c_str());
    for (const std::string& label : frames.labels()) {
        std::printf(" [%s]", label.c_str());
    }
    std::printf("\n");
    std::exit(1);
}

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Walk {
public:
    explicit Walk(const update_kit::UpdateEnvironment& environment)
        : draw_([&environment](Host& host) {
              ImGui::SetNextWindowPos(ImVec2(0, 0));
              ImGui::SetNextWindowSize(ImVec2(260, 80));
              ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
              (void)update_kit::update_menu_entry(host);
              ImGui::End();
              update_kit::update_frame(host, "lutmora", "0.2.2", environment);
          }) {}

    // Frames until the footer's action reads `label` (or the done callout
    // shows, for an empty label).
    void wait_for(const std::string& label) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (true) {
            frames_.frame(draw_);
            if (const WidgetInfo* failure = frames_.widget(widget_id::error_callout)) {
                const auto* message =
                    failure->value ? std::get_if<std::string>(&*failure->value) : nullptr;
                give_up(frames_, "failed: " + (message ? *message : failure->label));
            }
            if (label.empty() ? frames_.widget(widget_id::done_callout) != nullptr
                              : action_reads(label)) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                give_up(frames_, "waiting for " + (label.empty() ? "done" : label));
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // Clicks the widget with this id or label where a settled frame shows
    // it.
    void click(std::string_view id_or_label) {
        frames_.frame(draw_);
        frames_.frame(draw_);
        const WidgetInfo* found = frames_.widget(id_or_label);
        if (found == nullptr) {
            found = frames_.labelled(id_or_label);
        }
        if (found == nullptr) {
            give_up(frames_, "nothing to click: " + std::string(id_or_label));
        }
        frames_.click(*found, draw_);
    }

private:
    [[nodiscard]] bool action_reads(const std::string& label) const {
        const WidgetInfo* action = frames_.widget(widget_id::action_button);
        return action != nullptr && action->label == label;
    }

    UpdateFrames frames_;
    UpdateFrames::Draw draw_;

public:
    // Frames until `closing` is set.
    void draw_until(const std::atomic<bool>& closing) {
        while (!closing.load()) {
            frames_.frame(draw_);
            std::this_thread::sleep_for(10ms);
        }
    }
};

std::atomic<bool> close_requested{false};

extern "C" void request_close(int) {
    close_requested.store(true);
}

void stage(const char* name) {
    std::printf("%s\n", name);
    std::fflush(stdout);
}

} // namespace

int main() {
    const char* origin = std::getenv("UPDATE_TEST_ORIGIN");
    const char* trust = std::getenv("UPDATE_TEST_TRUST");
    if (origin == nullptr || trust == nullptr) {
        std::printf("UPDATE_TEST_ORIGIN and UPDATE_TEST_TRUST must be set\n");
        return 2;
    }
    const update_kit::ClientConfig client{origin, origin, read_text(trust)};
    update_kit::UpdateEnvironment environment;
    environment.client = &client;
    const char* close_at = std::getenv("UPDATE_TEST_CLOSE_AT");
    std::signal(SIGTERM, request_close);
    // The walk, up to its end or its close; true when it was closed.
    const auto walk_through = [&]() {
        Walk walk(environment);
        // True when the walk stops at `name` to wait for the close.
        const auto reached = [&](const char* name) {
            stage(name);
            if (close_at == nullptr || std::string(close_at) != name) {
                return false;
            }
            walk.draw_until(close_requested);
            return true;
        };
        walk.click("Software Update");
        walk.wait_for("Check for updates");
        walk.click(widget_id::action_button);
        if (reached("Check")) {
            return true; // the walk's host, and the updater with it, end here
        }
        walk.wait_for("Download update");
        stage("Available");
        walk.click(widget_id::action_button);
        if (reached("Download")) {
            return true;
        }
        walk.wait_for("Install update");
        stage("Ready");
        walk.click(widget_id::action_button);
        stage("Install");
        walk.wait_for("");
        stage("Done");
        return false;
    };
    if (walk_through()) {
        std::printf("Closed\n");
    }
    // As the program ends: a worker left running at the close may still use
    // static objects, which are then not destroyed.
    base_core::end_now_if_threads_left(0);
    return 0;
}
