// Rectangles some views record each frame they are drawn, in the host's
// temporary memory under a kebab-case id, replacing the last frame's; never
// persisted, and nothing in the program reads them back (tests and the
// bench do).
#pragma once

#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace lutmora::views {

struct RectRecord {
    quira_kit::Rect rect;
};
struct RectPairRecord {
    quira_kit::Rect first;
    quira_kit::Rect second;
};
// An action button's rectangle, a second rectangle and one flag of its
// response.
struct ActionRectRecord {
    quira_kit::Rect button;
    quira_kit::Rect second;
    bool flag = false;
};

inline constexpr std::string_view settings_dialog_rect_id = "settings-dialog-rect";
inline constexpr std::string_view settings_close_footer_id = "settings-close-footer";
inline constexpr std::string_view export_footer_id = "export-footer";
inline constexpr std::array<std::string_view, 6> export_action_ids{
    "export-action-export", "export-action-browse", "export-action-preview",
    "export-action-stop",   "export-action-cancel", "export-action-cancel-file"};

void record_rect(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& rect);
void record_rect_pair(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& first,
                      const quira_kit::Rect& second);
void record_action_rect(quira_kit::Host& host, std::string_view id, const quira_kit::Rect& button,
                        const quira_kit::Rect& second, bool flag);

[[nodiscard]] std::optional<RectRecord> recorded_rect(const quira_kit::Host& host,
                                                      std::string_view id);
[[nodiscard]] std::optional<RectPairRecord> recorded_rect_pair(const quira_kit::Host& host,
                                                               std::string_view id);
[[nodiscard]] std::optional<ActionRectRecord> recorded_action_rect(const quira_kit::Host& host,
                                                                   std::string_view id);

} // namespace lutmora::views
