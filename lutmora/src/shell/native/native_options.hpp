// The options the program's main window is opened with: the kit's window
// description (title, application id, size, transparency), the smallest
// size the user may shrink it to and the product icon the desktop shows.
#pragma once

#include "shell/product_icon.hpp"

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/viewport.hpp>

#include <memory>
#include <string_view>

namespace lutmora::shell {

inline constexpr std::string_view window_title = "Lutmora";
// The desktop's application id: the X11 window class and the Wayland app id.
inline constexpr std::string_view application_id = "com.velmorsoftware.lutmora";
inline constexpr int initial_window_width = 1400; // logical points
inline constexpr int initial_window_height = 900;
inline constexpr int minimum_window_width = 800;
inline constexpr int minimum_window_height = 640;

struct NativeOptions {
    // Title, application id and initial size, undecorated and transparent
    // as the kit's builder makes the program's window.
    quira_kit::WindowDescription window;
    int minimum_width = minimum_window_width;
    int minimum_height = minimum_window_height;
    // The decoded product icon, shared with whoever else shows it.
    std::shared_ptr<const ProductIcon> icon;
};

// The main window's options.
[[nodiscard]] NativeOptions native_options();

// The window's clear colour, 12, 12, 12 at alpha 180 of 255, premultiplied
// as the renderer blends it (each channel times alpha / 255, rounded):
// 8, 8, 8, 180. Where the window is opaque the desktop sees 8, 8, 8.
[[nodiscard]] quira_kit::Color window_clear_color() noexcept;

} // namespace lutmora::shell
