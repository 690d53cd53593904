// The updater's vocabulary between the per-frame driver, the workers, the
// download and the dialog: where the updater stands, what a worker ends
// with, what the dialog asks for in a frame, and the running AppImage's
// identity.
#pragma once

#include "release/feed.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace update_kit {

namespace state {
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
    friend bool operator==(const Checking&, const Checking&) = default;
};
struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
    Download download;
    friend bool operator==(const Available&, const Available&) = default;
};
struct Downloading {
    std::uint64_t done = 0;  // bytes received and written
    std::uint64_t total = 0; // the record's size
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Ready {
    Download download;
    std::string staged_path;
    std::optional<std::string> error; // why an installation or a reveal failed
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Installing {
    friend bool operator==(const Installing&, const Installing&) = default;
};
struct Done {
    // The new AppImage is in place, but something after the replacement
    // failed (its folder could not be flushed to disk): why, for the user.
    std::optional<std::string> warning;
    friend bool operator==(const Done&, const Done&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Incomplete {
    friend bool operator==(const Incomplete&, const Incomplete&) = default;
};
} // namespace state

using UpdateState = std::variant<state::Idle, state::Checking, state::UpToDate, state::Available,
                                 state::Downloading, state::Ready, state::Installing, state::Done,
                                 state::Failed, state::Incomplete>;

// What a worker ends with: the next state, or a failure message that
// becomes `Failed`.
using WorkerOutcome = std::expected<UpdateState, std::string>;

namespace dialog_action {
// The automatic-check switch changed to `on`.
struct SetAutomatic {
    bool on = false;
    friend bool operator==(const SetAutomatic&, const SetAutomatic&) = default;
};
struct CheckNow {
    friend bool operator==(const CheckNow&, const CheckNow&) = default;
};
struct DownloadUpdate {
    Download download;
    friend bool operator==(const DownloadUpdate&, const DownloadUpdate&) = default;
};
struct InstallUpdate {
    Download download;
    std::string staged_path;
    friend bool operator==(const InstallUpdate&, const InstallUpdate&) = default;
};
struct ShowInstaller {
    std::string staged_path;
    friend bool operator==(const ShowInstaller&, const ShowInstaller&) = default;
};
} // namespace dialog_action

// What the dialog asks the per-frame driver to do.
using DialogAction = std::variant<dialog_action::SetAutomatic, dialog_action::CheckNow,
                                  dialog_action::DownloadUpdate, dialog_action::InstallUpdate,
                                  dialog_action::ShowInstaller>;

// One frame of the dialog: its actions in the order the clicks were
// detected (the body's before the footer's), and whether it was closed.
struct DialogOutcome {
    std::vector<DialogAction> actions;
    bool closed = false;
    friend bool operator==(const DialogOutcome&, const DialogOutcome&) = default;
};

// The running AppImage as found at set-up: its path (APPIMAGE, absolute) and
// the identity of the file then. A file whose identity differs is another
// or a changed file.
struct AppImageInfo {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    friend bool operator==(const AppImageInfo&, const AppImageInfo&) = default;
};

} // namespace update_kit
