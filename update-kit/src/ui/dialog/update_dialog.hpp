// The Software Update dialog: a sheet of the kit's modal that shows a
// snapshot of the updater's state and leaves every decision of the user as
// an action for the per-frame driver. It keeps no state between frames.
#pragma once

#include "texts/update_texts.hpp"
#include "ui/dialog/update_state.hpp"

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/icons/icon.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update_kit {

// The widget ids the dialog registers.
namespace dialog_widget {
inline constexpr std::string_view checking_bar = "uk-checking-bar";
inline constexpr std::string_view download_bar = "uk-download-bar";
inline constexpr std::string_view installing_bar = "uk-installing-bar";
inline constexpr std::string_view ready_error = "uk-ready-err";
inline constexpr std::string_view done_callout = "uk-done-callout";
inline constexpr std::string_view error_callout = "uk-error-callout";
inline constexpr std::string_view incomplete_callout = "uk-incomplete-callout";
inline constexpr std::string_view status_card = "uk-status-card";
inline constexpr std::string_view rule = "uk-rule";
inline constexpr std::string_view automatic_toggle = "uk-automatic-toggle";
inline constexpr std::string_view show_installer = "uk-show-installer";
inline constexpr std::string_view action_button = "uk-action";
inline constexpr std::string_view close_button = "uk-close";
} // namespace dialog_widget

// The sheet's width, before the kit limits it to its modal area.
inline constexpr float dialog_width = 420.0f;

// The header's badge: a kit icon and a kit tone (1 info, 2 success,
// 3 warning, 4 error).
struct DialogBadge {
    quira_kit::IconKind icon = quira_kit::IconKind::NoIcon;
    std::uint8_t tone = 1;
    friend bool operator==(const DialogBadge&, const DialogBadge&) = default;
};
[[nodiscard]] DialogBadge dialog_badge(const UpdateState& state) noexcept;

// Bytes in megabytes (1,000,000 bytes) with one decimal: "123.5".
[[nodiscard]] std::string megabytes(std::uint64_t bytes);
// done / total, at most 1, and 0 when total is 0.
[[nodiscard]] float download_fraction(std::uint64_t done, std::uint64_t total) noexcept;

// One frame of the dialog for `state`, drawn in the kit's modal under `id`:
// its actions (the body's first) and whether it was closed (by Escape, the
// scrim, the header's close control or the footer's Close button).
[[nodiscard]] DialogOutcome show_update_dialog(quira_kit::Host& host, std::string_view id,
                                               std::string_view running_version, bool automatic,
                                               const UpdateState& state, const UpdateTexts& texts);

// The body's state block (a status card, a callout, or a callout and a
// card) at the area's cursor; the ready card's button appends
// `ShowInstaller` to `actions`.
void show_update_callouts(quira_kit::Host& host, std::string_view running_version,
                          const UpdateState& state, const UpdateTexts& texts,
                          std::vector<DialogAction>& actions);

} // namespace update_kit
