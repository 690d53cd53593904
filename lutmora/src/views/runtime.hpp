// What the views and the kit ask between frames besides the language: a
// few values remembered per widget id, the window and the frame's input
// (focus, maximized, the close request, dropped files, Enter or Space,
// Escape), the upload of an icon texture, and how the views' own widgets
// describe themselves to accessibility tools (the host's widget registry).
//
// Every value lives in the host's per-id memory as a temporary entry for
// the run; an entry stored under the same id with another type reads as
// absent.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/host/texture.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// A card's hover flag of the last frame: the kit card's own entry, under the
// card's id derived with "hovered"; false while absent.
[[nodiscard]] bool card_hovered_get(const quira_kit::Host& host, quira_kit::Id card);
void card_hovered_set(quira_kit::Host& host, quira_kit::Id card, bool hovered);

// A 32-bit float stored under exactly `id` (a modal's measured footer
// height, under its dialog id derived with "footer-height"); none until
// stored.
[[nodiscard]] std::optional<float> modal_state_get(const quira_kit::Host& host, quira_kit::Id id);
void store_modal_paint_value(quira_kit::Host& host, quira_kit::Id id, float value);

// Removes every Escape press of this frame (Shift or Alt may be held, Ctrl
// may not: the kit's one rule); true when there was at least one.
bool consume_escape(quira_kit::Host& host);

// The window as the platform reported it: focused unless it said otherwise,
// maximized only when it said so.
[[nodiscard]] bool viewport_is_focused(const quira_kit::Host& host);
[[nodiscard]] bool viewport_is_maximized(const quira_kit::Host& host);
// Whether the platform asked this frame to close the window.
[[nodiscard]] bool close_requested(const quira_kit::Host& host);
// The first file dropped on the window this frame that carries a path
// (drops without one are skipped); none when there is none.
[[nodiscard]] std::optional<std::string> first_dropped_file_path(const quira_kit::Host& host);
// Whether Enter (either one) or Space was pressed this frame, whatever the
// modifiers; auto-repeated presses count.
[[nodiscard]] bool activation_key_pressed(const quira_kit::Host& host);

// How the product icon is sampled: linear both ways, clamped at the edges
// (textures carry no mipmaps).
inline constexpr quira_kit::TextureOptions icon_texture_options{
    quira_kit::TextureFilter::Linear, quira_kit::TextureFilter::Linear,
    quira_kit::TextureWrap::ClampToEdge};
inline constexpr std::string_view product_icon_texture_name = "product-icon";

// Uploads `image` as a new texture of the window (a handle without a
// texture behind it when the host has no renderer, as headless).
[[nodiscard]] quira_kit::TextureHandle load_icon_texture(quira_kit::Host& host,
                                                         std::string_view name,
                                                         const quira_kit::RgbaImage& image,
                                                         const quira_kit::TextureOptions& options);

// Accessibility: a widget a view paints itself (the fretboard board)
// described as a button with the view's label, enabled as its area is.
void describe_button(quira_kit::Host& host, const quira_kit::ButtonResponse& response,
                     std::string_view widget_id, std::string_view label);
// An editor window's title bar described as a window with its title.
void describe_window_title(quira_kit::Host& host, const quira_kit::Rect& title_bar,
                           std::string_view widget_id, std::string_view title);

} // namespace lutmora::views
