// The views' labels in their few text treatments, and the status bar's
// text cells. Every text arrives translated and is shown as it is (never as
// a format); each label is registered under its widget id, else its text.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <cstdint>
#include <string_view>

namespace lutmora::views {

inline constexpr float small_text_size = 11.0f;
inline constexpr float body_text_size = 13.0f;
inline constexpr float heading_text_size = 18.0f;
inline constexpr float status_text_size = 10.5f;

// How a plain label treats a text wider than its area.
enum class LabelWrap : std::uint8_t {
    Extend,   // one line, as wide as it is
    Wrap,     // lines broken at the area's width
    Truncate, // one line cut with "…" at the area's width
};

// A note in the small text style.
quira_kit::ButtonResponse small_label(quira_kit::Host& host, std::string_view text,
                                      std::string_view widget_id = {});
// A heading (confirmation dialogs).
quira_kit::ButtonResponse heading_label(quira_kit::Host& host, std::string_view text,
                                        std::string_view widget_id = {});
// Plain text that cannot be selected.
quira_kit::ButtonResponse plain_label(quira_kit::Host& host, std::string_view text,
                                      std::string_view widget_id = {});
quira_kit::ButtonResponse wrapped_label(quira_kit::Host& host, std::string_view text,
                                        LabelWrap wrap, std::string_view widget_id = {});
// The two parts of the status bar.
enum class StatusCell : std::uint8_t { Left, Performance };

// A status text drawn in `cell` (laid out by the caller; nothing moves the
// area's cursor), clipped to the cell within the area's clip, at 10.5
// points in `colour` on one line, the performance part in the monospace
// face: a text longer than its cell is cut at the cell's edge and never
// widens it.
quira_kit::ButtonResponse status_text_cell(quira_kit::Host& host, StatusCell part,
                                           std::string_view text, const quira_kit::Rect& cell,
                                           quira_kit::Color colour);

// A body-text label in `colour` (notices, warnings, summaries), on one line
// or wrapped at the area's width (`Truncate` reads as one line).
quira_kit::ButtonResponse coloured_label(quira_kit::Host& host, std::string_view text,
                                         quira_kit::Color colour,
                                         LabelWrap wrap = LabelWrap::Extend,
                                         std::string_view widget_id = {});

// A coloured label with an optional hover text.
void hinted_label(quira_kit::Host& host, std::string_view text, quira_kit::Color colour,
                  std::string_view hover = {});

} // namespace lutmora::views
