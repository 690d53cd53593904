// The floating windows of the workspace on the toolkit's windows: a fixed
// id behind a title that may change with the language ("Title###id"), a
// default width, optional maximum sizes and a region the window cannot be
// moved out of, and the open flag protocol: the caller's flag is bound to a
// local one, the content only sets result flags, and the caller handles the
// results after the window was drawn.
#pragma once

#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

struct FloatingWindow {
    std::string_view title; // translated
    std::string_view id;    // fixed: the toolkit keeps position and size under it
    float default_width = 400.0f;
    std::optional<float> default_height;
    std::optional<ImVec2> default_position;
    std::optional<float> max_width;
    std::optional<float> max_height;
    std::optional<quira_kit::Rect> keep_inside;
    bool vertical_scroll = false;
};

// The toolkit's name of the window: the title, then "###" and the id.
[[nodiscard]] std::string window_name(const FloatingWindow& window);

// Where a window of `size` at `position` may stand inside `region`: moved
// back in along each axis, its top-left corner first when it is larger.
[[nodiscard]] ImVec2 keep_inside(ImVec2 position, ImVec2 size,
                                 const quira_kit::Rect& region) noexcept;

// Shows the window this frame with its close button bound to a local flag
// that starts true; `content` runs while it is neither closed nor
// collapsed. Returns the local flag after drawing: false once its close
// button was used. The window is registered under its id with its title.
bool show_window(quira_kit::Host& host, const FloatingWindow& window,
                 const std::function<void()>& content);

} // namespace lutmora::views
