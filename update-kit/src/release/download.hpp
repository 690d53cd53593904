// The installer download: a release's installer streamed into the per-user
// staging folder, checked against the record's size and SHA-256 as it
// arrives, and published under its final name only when both match.
#pragma once

#include "release/feed.hpp"
#include "support/semantic_version.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace update_kit {

enum class DownloadErrorKind : std::uint8_t {
    NoCacheDirectory,   // neither an absolute XDG_CACHE_HOME nor a home directory
    AlreadyDownloading, // download.lock is held elsewhere, or locking failed
    UnexpectedResponse, // a status other than 200, or an announced length other than `size`
    LargerThanRecord,   // more bytes arrived than the record's `size`
    DigestMismatch,     // fewer bytes than `size`, or another SHA-256
};

// "No user cache directory", "Another instance is downloading this update.",
// "The download server returned an unexpected response.", "The update is
// larger than its release record." or "The update does not match the
// published SHA-256.".
[[nodiscard]] std::string_view download_message(DownloadErrorKind kind);

// The lock file that serializes downloads of a product, across processes
// and within one.
inline constexpr std::string_view download_lock_name = "download.lock";
// Staged files are read back in blocks of this many bytes.
inline constexpr std::size_t staged_read_block = 65536;

// <cache directory>/velmor-software/<product>/updates, the cache directory
// being an absolute XDG_CACHE_HOME, else ".cache" in the home directory.
// Computes only. Failure: "No user cache directory". The product id is the
// program's own and must be one path component.
[[nodiscard]] std::expected<std::string, std::string> staging_dir(std::string_view product);

// Whether `path` itself (a symbolic link is never followed) is a regular
// file of exactly `download.size` bytes whose SHA-256 is `download.sha256`.
// Any failure to read it gives false.
[[nodiscard]] bool verify_staged_file(const std::string& path, const Download& download);

// Told the running count of bytes received and written after each chunk.
using DownloadProgress = std::function<void(std::uint64_t received)>;

// Stages the installer of `download` for `product` and returns its path:
// under the staging folder's download.lock (taken without waiting), a file
// already staged that passes `verify_staged_file` is returned without a
// request; otherwise the record's URL is fetched into a temporary file
// (status 200 and any announced length equal to `size` are required before
// a byte is written; the chunk that passes `size` is not written), hashed
// while it streams, flushed and renamed over the final name. Failure: one of
// the sentences above, the client's or the system's text; the folder is
// left without a temporary file, and an older staged file is left as it
// was. Blocks the calling thread; a stop requested on `stop` aborts the
// transfer.
[[nodiscard]] std::expected<std::string, std::string>
download_installer(const ClientConfig& config, const Download& download, std::string_view product,
                   const DownloadProgress& progress, std::stop_token stop = {});

// Deletes the staged installer <product>-<version>-<installer suffix> of a
// release that is now running. Every failure is ignored.
void remove_staged_installer(std::string_view product, const SemanticVersion& version,
                             Platform platform);

} // namespace update_kit
