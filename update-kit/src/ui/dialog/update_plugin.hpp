// The updater as a plugin of the GUI context: set up on the first frame,
// found by its type from then on, driven once per frame (the automatic
// check, the dialog, what the user asked for in it) and reached from the
// application's menu through its entry.
#pragma once

#include "release/http_client.hpp"
#include "settings/locked_update.hpp"
#include "ui/dialog/update_shared.hpp"

#include <update_kit/update.hpp>

#include <quira_kit/host/host.hpp>
#include <quira_kit/icons/icon.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace update_kit {

// The registry entry: a handle to the one shared record.
struct UpdatePlugin {
    static constexpr std::string_view debug_name = "Website updates";
    std::shared_ptr<UpdateShared> shared;
};

// What the driver reaches outside the program: the update service and the
// download host, and the wall clock. The product's own by default; tests
// point them elsewhere.
struct UpdateEnvironment {
    const ClientConfig* client = &product_client_config(); // never null
    std::function<std::uint64_t()> unix_now = &unix_now_secs;
};

// The toolkit id the dialog's modal is made under.
inline constexpr std::string_view dialog_id_text = "velmor.website.update";

// `update_frame` against `environment`. The first call loads the settings
// (a failure starts `Failed` with automatic checks off for this run),
// removes a completed update's staged installer, opens the dialog when an
// installed update did not take (`Incomplete`), records the running
// AppImage and registers the plugin. Then: an automatic check falls due a
// day after the last one (until then a repaint is asked for when it will);
// the dialog is shown while open, and what it asked for is carried out in
// order. Settings changes the dialog asks for are written on this thread.
void update_frame(quira_kit::Host& host, std::string_view product, std::string_view running_version,
                  const UpdateEnvironment& environment);

// The menu entry's icon: the download arrow while an update waits
// (`Available`, `Ready`), the refresh arrows otherwise.
[[nodiscard]] quira_kit::IconKind menu_entry_icon(const UpdateState& state) noexcept;

// Marks a check as started (`Checking`, the last check stamped `now` in
// memory) and starts its worker.
void start_check(UpdateShared& shared, const ClientConfig& client, bool automatic,
                 std::uint64_t now);

// Told, on another thread, why a reveal that had started could not show
// the installer after all.
using RevealFailure = std::function<void(std::string failure)>;

// Asks the file manager to show the staged installer: fails with
// "desktop delivery path does not exist: <path>", "desktop delivery path is
// not a file: <path>", "could not resolve desktop delivery path <path>:
// <error>", or "could not reveal desktop delivery <canonical path>:
// <error>" (also what `on_late_failure` is told). Paths in their display
// form.
[[nodiscard]] std::expected<void, std::string>
reveal_staged_installer(const std::string& staged_path, RevealFailure on_late_failure = {});

} // namespace update_kit
