// The updater's workers: one short-lived, unnamed thread per action (a
// check, a download, an installation), kept and joined by the shared state,
// each ending by publishing its outcome there. The interface starts them
// and never waits for them.
#pragma once

#include "install/appimage.hpp"
#include "release/feed.hpp"
#include "ui/dialog/update_shared.hpp"

#include <optional>
#include <string>

namespace update_kit {

struct CheckWork {
    ClientConfig config;
    std::string product;
    std::string running_version;
    Platform platform = Platform::LinuxX64;
    bool automatic = false; // an automatic check rather than the user's
};

struct DownloadWork {
    ClientConfig config;
    Download download;
    std::string product;
};

struct InstallWork {
    Download download;
    std::string staged_path;
    std::optional<AppImageInfo> appimage; // none: the program does not run from an AppImage
    std::string product;
    FolderSync sync_folder = &base_core::temp_file::sync_directory;
};

// Each sets the state the action starts in (`Checking`; `Downloading` with
// 0 of the record's size; `Installing`), starts the worker and returns at
// once. False, with the state unchanged, when nothing may start (an
// installation runs, or the state shuts down). A thread that cannot be
// started ends the action at once with the system's text as its failure.
// Every exception a worker meets becomes its failure.

// Claims the check in the settings file (the in-memory settings take the
// record written, even when the check then fails); a check that is not due
// ends `Idle` without a request. Otherwise asks the update service:
// `UpToDate`, `Available` or the failure.
bool spawn_check_worker(UpdateShared& shared, CheckWork work);

// Stages and verifies the installer, publishing progress at most every
// 120 ms and at completion: `Ready` with its path, or the failure.
bool spawn_download_worker(UpdateShared& shared, DownloadWork work);

// Records the release's version as pending, then installs the staged file:
// `Done` (with the warning of a replacement whose folder could not be
// flushed; the version stays pending). On any failure the pending version
// is cleared when it is still this one, and the state returns to `Ready`
// with the failure text; the staged installer stays.
bool spawn_install_worker(UpdateShared& shared, InstallWork work);

} // namespace update_kit
