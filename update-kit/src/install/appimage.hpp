// The running AppImage: recognising it at start-up, testing a file for the
// type-2 AppImage format, and replacing it in place with a verified
// installer, guarded against another instance and against a file that
// changed since the program started.
#pragma once

#include "file/temp_file.hpp"
#include "release/feed.hpp"
#include "ui/dialog/update_state.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace update_kit {

enum class InstallErrorKind : std::uint8_t {
    NotRegularFile,      // the installed or the staged path is not a regular file
    NotAppImage,         // no ELF and type-2 AppImage magic in the first 11 bytes
    SavedInstallerBad,   // the staged installer lost the record's size or digest
    NotRunningAppImage,  // the program does not run from an AppImage
    AlreadyReplacing,    // the installed file's lock is held elsewhere
    ChangedAfterStartup, // the installed file is not the one the program started from
    InvalidLocation,     // the AppImage path has no parent folder
    StagedCopyBad,       // the copy beside the AppImage does not match the record
};

// "The AppImage is not a regular file.", "The file is not a supported
// AppImage.", "The saved installer failed verification.", "Run the
// installed AppImage to update it in place.", "Another instance is
// replacing the AppImage.", "The installed AppImage changed after startup.
// Reopen it and check for updates.", "Invalid AppImage location" or "The
// staged AppImage failed verification.".
[[nodiscard]] std::string_view install_message(InstallErrorKind kind);

// A file shorter than the magic bytes fails with this read error.
inline constexpr std::string_view short_file_text = "failed to fill whole buffer";

// The AppImage the program runs from: APPIMAGE and APPDIR are set, the
// running executable lies inside the canonical APPDIR's usr/bin (APPDIR not
// the root folder), APPIMAGE is absolute and names (itself, not through a
// link) a type-2 AppImage. Its identity is read from the opened file. None
// otherwise; the reason is not kept.
[[nodiscard]] std::optional<AppImageInfo> detect_appimage();

// Opens `path` read-only when it is itself a regular file whose first 11
// bytes hold the ELF magic (offsets 0 to 3) and "AI" followed by byte 2
// (offsets 8 to 10); the file is positioned at its start. Failure: a
// sentence above, "failed to fill whole buffer" for a shorter file, or the
// system's error text.
[[nodiscard]] std::expected<File, std::string> check_appimage_file(const std::string& path);

// Flushes a folder to stable storage; the operating system's error number
// on failure. A seam: tests make it fail.
using FolderSync = std::expected<void, int> (*)(std::string_view folder);

// A replacement that succeeded. The new AppImage is in place even when the
// folder could not be flushed afterwards; `warning` then says why (the
// system's error text).
struct Installed {
    std::optional<std::string> warning;
    friend bool operator==(const Installed&, const Installed&) = default;
};

// Installs the staged installer: refused with "The saved installer failed
// verification." when it no longer matches the record, with "Run the
// installed AppImage to update it in place." when the program does not run
// from an AppImage; otherwise `replace_appimage`.
[[nodiscard]] std::expected<Installed, std::string>
install_update(const std::optional<AppImageInfo>& appimage, const std::string& staged_path,
               const Download& download,
               FolderSync sync_folder = &base_core::temp_file::sync_directory);

// Replaces the AppImage file in place: under an exclusive lock on the
// installed file taken without waiting, with its identity compared to the
// recorded one before copying and on the path again just before the
// rename, the staged installer copied into a temporary file beside it,
// verified, given the installed file's permission bits, flushed and renamed
// over it, and the folder flushed. Every failure before the rename leaves
// the installed file as it was and no temporary file behind.
[[nodiscard]] std::expected<Installed, std::string>
replace_appimage(const AppImageInfo& appimage, const std::string& staged_path,
                 const Download& download,
                 FolderSync sync_folder = &base_core::temp_file::sync_directory);

} // namespace update_kit
