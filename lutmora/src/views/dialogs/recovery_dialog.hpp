// The recovery snapshots dialog: the "Recovery snapshots" window listing
// the snapshots of unsaved work (restore one into a new project, or dismiss
// it), the confirmation a dismissal waits for, and the question a recovery
// failure met while closing asks. Nothing changes here: restoring,
// dismissing and the answers are interface actions; the dialog state
// changes in place.
//
// The service's notice, its warnings, the close error and the file names
// come from outside and are shown as they are, never read as formats.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <lutmora_engine/infra/recovery/records.hpp>

#include <quira_kit/host/host.hpp>
#include <quira_kit/i18n/language.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::views {

inline constexpr std::string_view recovery_window_id = "lutmora-recovery";
inline constexpr std::string_view dismiss_recovery_id = "dismiss-recovery";
inline constexpr std::string_view recovery_close_error_id = "recovery-close-error";
inline constexpr float recovery_window_width = 440.0f;
inline constexpr float recovery_list_max_height = 320.0f;
inline constexpr float dismiss_recovery_width = 360.0f;
inline constexpr float recovery_close_error_width = 380.0f;

// A snapshot's title: the last component of its project file's path (ill-
// formed UTF-8 replaced), "Untitled project" (translated) without a source
// or when the path ends without a file name.
[[nodiscard]] std::string recovery_snapshot_title(quira_kit::Language language,
                                                  const std::optional<std::string>& source);

// How old a snapshot is, from the clock of this frame: "Unsaved snapshot"
// without a clock or for a save time ahead of it; else "Unsaved snapshot ·
// less than a minute ago" below a minute, then whole minutes below an hour,
// whole hours below a day, whole days.
[[nodiscard]] std::string recovery_age_text(quira_kit::Language language,
                                            std::optional<std::uint64_t> now_unix_ms,
                                            std::uint64_t saved_at_unix_ms);

// Draws, without a recovery view nothing at all, else in this order: the
// window while `state.open`, the dismissal confirmation while a dismissal
// is pending, and the close-error question while the view carries one.
// Restore and both Dismiss buttons are enabled only when `actions_enabled`
// and the service is not busy; the close-error question's answers always
// are, even drawn inside a disabled area, so it can be answered while the
// application is closing.
void show_recovery_dialog(quira_kit::Host& host, const std::optional<state::RecoveryView>& view,
                          RecoveryDialogState& state, bool actions_enabled,
                          std::vector<state::UiAction>& actions);

} // namespace lutmora::views
