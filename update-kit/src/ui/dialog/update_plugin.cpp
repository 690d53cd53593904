// The per-frame driver, the menu entry, the start of a check and the
// reveal of the staged installer.
#include "ui/dialog/update_plugin.hpp"

#include "desktop/reveal.hpp"
#include "install/appimage.hpp"
#include "release/download.hpp"
#include "texts/update_texts.hpp"
#include "ui/dialog/update_dialog.hpp"
#include "ui/dialog/update_workers.hpp"

#include <quira_kit/components/menu_item.hpp>

#include <base_core/file/system_error.hpp>
#include <base_core/overloaded.hpp>
#include <base_core/utf8.hpp>

#include <imgui.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace update_kit {
namespace {

using quira_kit::Host;

// Null until set_up has registered the plugin. update_frame takes null as the sign of a first
// frame, and update_menu_entry then draws nothing.
UpdatePlugin* find_plugin(Host& host) {
    return host.plugins().find<UpdatePlugin>();
}

// The record a new plugin starts from.
UpdateRecord initial_record(std::string_view product, std::string_view running_version) {
    UpdateRecord record;
    record.product = std::string(product);
    record.running_version = std::string(running_version);
    record.platform = Platform::LinuxX64;
    auto loaded = load_update_prefs(product, running_version);
    if (!loaded) {
        // Automatic checks stay off for this run, whatever the file says.
        record.prefs = Prefs{false, 0, std::nullopt};
        // The dialog stays closed here; the stored failure shows once the user opens it from the
        // menu.
        record.state = state::Failed{std::move(loaded.error())};
        record.dialog_open = false;
    } else {
        // The installer goes before the record is handed to UpdateShared, so no worker of this run
        // can be using it yet.
        if (loaded->completed) {
            remove_staged_installer(product, *loaded->completed, Platform::LinuxX64);
        }
        record.prefs = std::move(loaded->prefs);
        // Read from the record because loaded->prefs has just been moved from. A version still
        // pending at start means its installation did not take, so the dialog opens without being
        // asked and close_dialog later takes the version back.
        const bool pending = record.prefs.pending.has_value();
        record.state = pending ? UpdateState{state::Incomplete{}} : UpdateState{state::Idle{}};
        record.dialog_open = pending;
    }
    record.appimage = detect_appimage();
    return record;
}

// Reads the settings on the calling thread, so update_frame calls it only while no plugin is
// registered. The UpdateShared made here is the owning handle: when its last shared_ptr goes, its
// destructor shuts the workers down.
void set_up(Host& host, std::string_view product, std::string_view running_version) {
    // Workers wake the window through the host's notifier; a copy shares its
    // signal, so it outlives the host's own.
    RepaintRequest repaint = [notifier = host.repaint_notifier()] {
        notifier.notify();
    };
    auto shared = std::make_shared<UpdateShared>(initial_record(product, running_version),
                                                 std::move(repaint));
    host.plugins().insert(std::make_shared<UpdatePlugin>(UpdatePlugin{std::move(shared)}));
}

// What one frame reads of the record.
struct FrameSnapshot {
    // Copied under one lock, so drawing and the actions see fields that belong together while
    // workers go on changing the record.
    UpdateState state;
    std::uint64_t last_check = 0;
    bool automatic = false;
    bool dialog_open = false;
    std::string product;
    std::string running_version;
};

// Seconds until the next automatic check is due; 0 once it is, or when the
// clock went back past the last check.
std::uint64_t seconds_until_due(std::uint64_t now, std::uint64_t last_check) {
    if (now < last_check) {
        return 0;
    }
    // Cannot wrap after the test above. With an interval of one day (86,400 s), a last check at
    // 1,000 and now at 4,600 give 3,600 elapsed and a wait of 82,800; at exactly 86,400 elapsed
    // the check is due.
    const std::uint64_t elapsed = now - last_check;
    return elapsed >= automatic_check_interval_seconds ? 0
                                                       : automatic_check_interval_seconds - elapsed;
}

// Starting a check replaces the state, so it is held back while work runs or something waits for
// the user: from Ready it would lose the staged path. Failed is let through so that a failed check
// is tried again when the next one falls due.
bool automatic_check_may_start(const UpdateState& state) {
    return std::holds_alternative<state::Idle>(state) ||
           std::holds_alternative<state::UpToDate>(state) ||
           std::holds_alternative<state::Failed>(state);
}

void fail(UpdateShared& shared, std::string message) {
    shared.with_record(
        [&message](UpdateRecord& record) { record.state = state::Failed{std::move(message)}; });
}

// A reveal that failed late shows in the `Ready` it was asked from, while
// that one stands.
RevealFailure ready_error_setter(const std::weak_ptr<UpdateShared>& weak, state::Ready ready) {
    // The callback may run after the plugin is gone, so it holds the state weakly and does nothing
    // when the lock comes back empty.
    return [weak, ready = std::move(ready)](std::string failure) mutable {
        const std::shared_ptr<UpdateShared> shared = weak.lock();
        if (!shared) {
            return;
        }
        const bool shown = shared->with_record([&](UpdateRecord& record) {
            const auto* current = std::get_if<state::Ready>(&record.state);
            // Both the download and the path must match, or an old reveal's error would appear on
            // an installer staged since.
            if (current == nullptr || current->download != ready.download ||
                current->staged_path != ready.staged_path) {
                return false;
            }
            record.state = state::Ready{ready.download, ready.staged_path, std::move(failure)};
            return true;
        });
        // Asked for after with_record has returned, because a repaint must not be requested with
        // the lock held. This runs on another thread, so without it the message would wait for the
        // next frame.
        if (shown) {
            shared->request_repaint();
        }
    };
}

// Runs one action on the interface thread. The action is taken by value so that its download and
// path can be moved into the worker's input.
void carry_out(const std::shared_ptr<UpdateShared>& shared, const FrameSnapshot& snapshot,
               const UpdateEnvironment& environment, DialogAction action) {
    std::visit(base_core::Overloaded{
                   [&](const dialog_action::SetAutomatic& set) {
                       // The settings file is written without the record's lock.
                       auto written = set_automatic(snapshot.product, set.on);
                       // A failed write leaves the in-memory settings alone, so the next frame's
                       // toggle shows the old value beside the failure.
                       if (!written) {
                           fail(*shared, std::move(written.error()));
                           return;
                       }
                       shared->with_record([&](UpdateRecord& record) { record.prefs = *written; });
                   },
                   [&](const dialog_action::CheckNow&) {
                       // False marks a check the user asked for; apply_worker_result opens the
                       // dialog by itself only for automatic ones.
                       start_check(*shared, *environment.client, false, environment.unix_now());
                   },
                   [&](dialog_action::DownloadUpdate& download) {
                       (void)spawn_download_worker(
                           *shared, DownloadWork{*environment.client, std::move(download.download),
                                                 snapshot.product});
                   },
                   [&](dialog_action::InstallUpdate& install) {
                       // The snapshot does not carry the AppImage found at set-up, so it is copied
                       // from the record under the lock.
                       const std::optional<AppImageInfo> appimage = shared->with_record(
                           [](UpdateRecord& record) { return record.appimage; });
                       InstallWork work;
                       work.download = std::move(install.download);
                       work.staged_path = std::move(install.staged_path);
                       work.appimage = appimage;
                       work.product = snapshot.product;
                       (void)spawn_install_worker(*shared, std::move(work));
                   },
                   [&](const dialog_action::ShowInstaller& show) {
                       // Points into the snapshot, which outlives this call. Outside Ready there
                       // is no card to carry an error, so `late` stays empty and a failure is
                       // dropped.
                       const auto* ready = std::get_if<state::Ready>(&snapshot.state);
                       RevealFailure late;
                       if (ready != nullptr) {
                           late = ready_error_setter(shared, *ready);
                       }
                       auto revealed = reveal_staged_installer(show.staged_path, std::move(late));
                       if (revealed || ready == nullptr) {
                           return;
                       }
                       shared->with_record([&](UpdateRecord& record) {
                           // The failure is kept inside Ready instead of becoming Failed, so the
                           // staged installer stays on offer.
                           record.state = state::Ready{ready->download, ready->staged_path,
                                                       std::move(revealed.error())};
                       });
                   },
               },
               action);
}

// Hides the dialog; acknowledging `Incomplete` also takes back its pending
// version, in memory at once and in the file when it still holds it.
void close_dialog(UpdateShared& shared, std::string_view product) {
    const std::optional<std::string> taken = shared.with_record([](UpdateRecord& record) {
        record.dialog_open = false;
        std::optional<std::string> pending;
        // In other states, such as Downloading, closing only hides the dialog and the work goes
        // on; the empty result then ends the function before it touches the file.
        if (std::holds_alternative<state::Incomplete>(record.state)) {
            record.state = state::Idle{};
            pending = std::exchange(record.prefs.pending, std::nullopt);
        }
        return pending;
    });
    if (!taken) {
        return;
    }
    // Passing the version taken lets the file keep a different one stored meanwhile. On failure
    // the record stays as it is, with the version already gone from memory.
    if (auto written = clear_pending_if(product, *taken)) {
        shared.with_record([&written](UpdateRecord& record) { record.prefs = *written; });
    }
}

// Linux paths may hold arbitrary bytes, while the messages are shown as text. Use this for
// messages only; file calls need the path unchanged.
std::string display_path(std::string_view path) {
    return base_core::replace_ill_formed_utf8(path);
}

} // namespace

quira_kit::IconKind menu_entry_icon(const UpdateState& state) noexcept {
    const bool waiting = std::holds_alternative<state::Available>(state) ||
                         std::holds_alternative<state::Ready>(state);
    return waiting ? quira_kit::IconKind::Download : quira_kit::IconKind::Refresh;
}

// Stamps first and starts second, so frames drawn from now on no longer find the check due. The
// worker gets its own input and need not read the record for it.
void start_check(UpdateShared& shared, const ClientConfig& client, bool automatic,
                 std::uint64_t now) {
    // The automatic timer counts from the start of this check.
    const auto previous = shared.with_record(
        [now](UpdateRecord& record) { return std::exchange(record.prefs.last_check, now); });
    CheckWork work;
    work.config = client;
    work.automatic = automatic;
    shared.with_record([&work](UpdateRecord& record) {
        work.product = record.product;
        work.running_version = record.running_version;
        work.platform = record.platform;
    });
    if (!spawn_check_worker(shared, std::move(work))) {
        // Nothing started (an installation runs): the stamp is taken back.
        shared.with_record([&](UpdateRecord& record) {
            // Only this call's own stamp is undone. With 100 before and 500 now, a record still at
            // 500 goes back to 100, while any other value has been written since and stays.
            if (record.prefs.last_check == now) {
                record.prefs.last_check = previous;
            }
        });
    }
}

void update_frame(Host& host, std::string_view product, std::string_view running_version,
                  const UpdateEnvironment& environment) {
    // The other viewports leave here, so the timer and the dialog are driven from one place.
    if (!host.is_root_viewport()) {
        return;
    }
    if (find_plugin(host) == nullptr) {
        set_up(host, product, running_version);
    }
    const UpdatePlugin* plugin = find_plugin(host);
    if (plugin == nullptr) {
        return;
    }
    // This share keeps the record alive for the whole frame, and carry_out needs the shared_ptr to
    // make the weak handle for late failures.
    const std::shared_ptr<UpdateShared> shared = plugin->shared;

    FrameSnapshot snapshot = shared->with_record([](UpdateRecord& record) {
        return FrameSnapshot{record.state,       record.prefs.last_check, record.prefs.automatic,
                             record.dialog_open, record.product,          record.running_version};
    });
    const std::uint64_t now = environment.unix_now();
    const std::uint64_t wait = seconds_until_due(now, snapshot.last_check);

    // Placed before the return for a closed dialog, so automatic checks run without it ever being
    // opened.
    if (snapshot.automatic && automatic_check_may_start(snapshot.state)) {
        if (wait > 0) {
            // An idle window may draw no frames, and without one nothing would notice that the
            // check has fallen due.
            host.request_repaint_after(static_cast<double>(wait));
        } else {
            start_check(*shared, *environment.client, true, now);
            // The snapshot is older than the check just started; setting it here lets an open
            // dialog show Checking in this same frame.
            snapshot.state = state::Checking{};
        }
    }
    if (!snapshot.dialog_open) {
        return;
    }

    DialogOutcome outcome =
        show_update_dialog(host, dialog_id_text, snapshot.running_version, snapshot.automatic,
                           snapshot.state, update_texts(host));
    // Each action is moved from, but the vector keeps its size, so the emptiness test below still
    // tells whether there were any.
    for (DialogAction& action : outcome.actions) {
        carry_out(shared, snapshot, environment, std::move(action));
    }
    // Closing comes after the actions and looks at the live record: if one of them moved the state
    // off Incomplete, the pending version is not taken back.
    if (outcome.closed) {
        close_dialog(*shared, snapshot.product);
    }
    if (!outcome.actions.empty() || outcome.closed) {
        // What the actions changed shows in the next frame.
        host.request_repaint();
    }
}

void update_frame(Host& host, std::string_view product, std::string_view running_version) {
    update_frame(host, product, running_version, UpdateEnvironment{});
}

bool update_menu_entry(Host& host) {
    const UpdatePlugin* plugin = find_plugin(host);
    // Before the first update_frame there is no record to open a dialog on.
    if (plugin == nullptr) {
        return false;
    }
    const quira_kit::IconKind icon = plugin->shared->with_record(
        [](UpdateRecord& record) { return menu_entry_icon(record.state); });
    quira_kit::MenuItem item = quira_kit::MenuItem::make(update_texts(host).title);
    item.icon = icon;
    if (!quira_kit::ui_add_enabled_menu_item(host, true, item).clicked) {
        return false;
    }
    // Only sets the flag; update_frame draws the dialog when it next runs.
    plugin->shared->with_record([](UpdateRecord& record) { record.dialog_open = true; });
    // Acts on the popup being drawn, so the entry has to be called from inside the menu.
    ImGui::CloseCurrentPopup();
    return true;
}

std::expected<void, std::string> reveal_staged_installer(const std::string& staged_path,
                                                         RevealFailure on_late_failure) {
    struct stat status {};
    if (::stat(staged_path.c_str(), &status) != 0) {
        return std::unexpected("desktop delivery path does not exist: " +
                               display_path(staged_path));
    }
    // stat follows symbolic links, so a link to a regular file passes and a directory does not.
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected("desktop delivery path is not a file: " + display_path(staged_path));
    }
    // realpath writes into the caller's buffer, which must hold PATH_MAX bytes.
    char resolved[PATH_MAX];
    if (::realpath(staged_path.c_str(), resolved) == nullptr) {
        return std::unexpected("could not resolve desktop delivery path " +
                               display_path(staged_path) + ": " +
                               base_core::system_error_text(errno));
    }
    const std::string canonical(resolved);
    // Shared by the immediate and the late error so that both read the same. The completion
    // captures a copy, since it may run after this function has returned.
    const std::string failure_prefix = "could not " +
                                       std::string(action_word(DesktopPathAction::Reveal)) +
                                       " desktop delivery " + display_path(canonical) + ": ";
    RevealCompletion completion;
    // Without a listener the completion stays empty, and only errors returned at once are
    // reported.
    if (on_late_failure) {
        completion = [failure_prefix, on_late_failure = std::move(on_late_failure)](
                         std::expected<void, std::string> outcome) {
            if (!outcome) {
                on_late_failure(failure_prefix + outcome.error());
            }
        };
    }
    auto revealed = reveal_path({canonical, DesktopPathAction::Reveal}, std::move(completion));
    if (!revealed) {
        return std::unexpected(failure_prefix + revealed.error());
    }
    return {};
}

} // namespace update_kit
