// Staging an installer: the folder, its lock, the verified stream into a
// temporary file and the final rename.
#include "release/download.hpp"

#include "file/temp_file.hpp"
#include "file/user_directories.hpp"
#include <base_core/digest/sha256.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace update_kit {

using base_core::Sha256;
namespace {

// The rows must stand in the order of the DownloadErrorKind values; the assertion below stops the
// build when one is moved or a new one is put in the wrong place.
constexpr std::array<base_core::MessageRow<DownloadErrorKind>, 5> download_sentences{{
    {DownloadErrorKind::NoCacheDirectory, "No user cache directory"},
    {DownloadErrorKind::AlreadyDownloading, "Another instance is downloading this update."},
    {DownloadErrorKind::UnexpectedResponse, "The download server returned an unexpected response."},
    {DownloadErrorKind::LargerThanRecord, "The update is larger than its release record."},
    {DownloadErrorKind::DigestMismatch, "The update does not match the published SHA-256."},
}};
static_assert(base_core::rows_in_order(download_sentences));

constexpr std::string_view staging_folder = "updates";
// Only this exact status is accepted, so other success codes such as 204 or 206 are refused as
// well.
constexpr long expected_status = 200;

std::unexpected<std::string> refuse(DownloadErrorKind kind) {
    return std::unexpected(std::string(download_message(kind)));
}

// Reads the open regular file of `expected_size` bytes to its end and
// compares its digest. At most one byte past the size is read: a file that
// grew is refused without reading the rest.
bool has_digest(int descriptor, std::uint64_t expected_size, const std::string& expected_digest) {
    Sha256 digest;
    std::vector<char> block(staged_read_block);
    std::uint64_t total = 0;
    while (true) {
        const ssize_t count = ::read(descriptor, block.data(), block.size());
        if (count < 0) {
            // A signal that interrupts the read has consumed nothing, so the same read is simply
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(count);
        if (total > expected_size) {
            return false;
        }
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    // The length is compared first, so a file that shrank after its size was taken fails without
    // the digest being finished. The digests are compared as text, so the record must spell its
    // hexadecimal digits just as finish_hex does.
    return total == expected_size && digest.finish_hex() == expected_digest;
}

} // namespace

std::string_view download_message(DownloadErrorKind kind) {
    return base_core::sentence_of(kind, download_sentences);
}

// Only builds the path and creates nothing. With XDG_CACHE_HOME unset, HOME as /home/u and the
// product "app", the result is /home/u/.cache/velmor-software/app/updates.
std::expected<std::string, std::string> staging_dir(std::string_view product) {
    // A product holding "/" or equal to ".." would lead out of the maker's folder.
    LUTMORA_INVARIANT(is_single_path_component(product),
                      "the product id of the staging folder is one path component");
    const auto cache = xdg_base_directory("XDG_CACHE_HOME", ".cache");
    if (!cache) {
        return refuse(DownloadErrorKind::NoCacheDirectory);
    }
    std::string folder = base_core::posix::join_path(*cache, maker_folder);
    folder = base_core::posix::join_path(folder, product);
    return base_core::posix::join_path(folder, staging_folder);
}

bool verify_staged_file(const std::string& path, const Download& download) {
    struct stat status {};
    // lstat judges the name itself, so a symbolic link is refused even when it leads to a good
    // file. Comparing the size here turns away a wrong file before any of it is read.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != download.size) {
        return false;
    }
    // The name may have been replaced since the lstat: the open refuses a
    // link and never blocks on a pipe, and the open file is checked again.
    const auto descriptor = base_core::posix::open_at(
        AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!descriptor) {
        return false;
    }
    const File file(*descriptor, path);
    // Only the type is checked again; the size needs no second look because has_digest counts the
    // bytes it reads.
    if (::fstat(file.descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return has_digest(file.descriptor(), download.size, download.sha256);
}

// Returns the path of a verified installer, either one already staged or a new one. The order
// matters: lock, look for a finished file, stream into a temporary file, verify, flush, rename.
// The final name is thus given only to content that matched the record.
std::expected<std::string, std::string>
download_installer(const ClientConfig& config, const Download& download, std::string_view product,
                   const DownloadProgress& progress, std::stop_token stop) {
    // The record's validation admits only <product>-<version>-<suffix>.
    LUTMORA_INVARIANT(is_single_path_component(download.file_name),
                      "a release record's file name is one path component");
    const auto folder = staging_dir(product);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // Made before the folder and the lock file, so a failure here leaves nothing new on disk.
    auto client = http_client(config);
    if (!client) {
        return std::unexpected(client.error());
    }
    std::error_code created;
    std::filesystem::create_directories(*folder, created);
    if (created) {
        return std::unexpected(base_core::system_error_text(created.value()));
    }

    // The lock file is never truncated or deleted, so every download of the
    // product meets on the same file; closing it releases the lock.
    const std::string lock_path = base_core::posix::join_path(*folder, download_lock_name);
    const auto lock_descriptor =
        base_core::posix::open_at(AT_FDCWD, lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (!lock_descriptor) {
        return std::unexpected(base_core::system_error_text(lock_descriptor.error()));
    }
    // Held until the function returns. It is declared before the temporary file and so destroyed
    // after it, which means a failed download is cleaned up while the lock is still held.
    const File lock(*lock_descriptor, lock_path);
    if (base_core::posix::lock_exclusive_now(lock.descriptor()) != 0) {
        return refuse(DownloadErrorKind::AlreadyDownloading);
    }

    std::string final_path = base_core::posix::join_path(*folder, download.file_name);
    // Checked under the lock, so a file another instance has just finished is found and not
    // fetched again. A file that fails the check stays until the rename below replaces it.
    if (verify_staged_file(final_path, download)) {
        return final_path;
    }

    // Created in the staging folder itself, so the final rename stays within one file system.
    auto temp = create_temp_file(*folder);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    // The digest and the count are both advanced by keep_chunk as data arrives, so the finished
    // file need not be read back.
    Sha256 digest;
    std::uint64_t received = 0;
    const HeadHandler check_head =
        [&](const ResponseHead& head) -> std::expected<void, std::string> {
        // A response without a content length passes; its size is then held to the record by
        // keep_chunk and by the comparison after the transfer.
        if (head.status != expected_status ||
            (head.content_length && *head.content_length != download.size)) {
            return refuse(DownloadErrorKind::UnexpectedResponse);
        }
        return {};
    };
    const ChunkHandler keep_chunk =
        [&](std::string_view chunk) -> std::expected<void, std::string> {
        // `received` never exceeds the record's size, so the subtraction cannot wrap, whereas
        // adding the chunk's size first could overflow. With a size of 1000 and 900 received, a
        // chunk of 100 passes and one of 101 is refused before any of it is written.
        if (chunk.size() > download.size - received) {
            return refuse(DownloadErrorKind::LargerThanRecord);
        }
        received += chunk.size();
        if (auto written = write_temp_file(*temp, chunk); !written) {
            return std::unexpected(written.error());
        }
        digest.update(chunk);
        // The callback is optional, and it is given the running total, not the size of this chunk.
        if (progress) {
            progress(received);
        }
        return {};
    };
    const HttpRequest request{download.url, std::nullopt, /*status_errors=*/false, std::move(stop)};
    if (auto head = client->get(request, check_head, keep_chunk); !head) {
        return std::unexpected(std::move(head.error()));
    }
    // A body that ended early, say 900 of 1000 bytes, also ends here and gets the digest sentence;
    // one that is too long was already refused by keep_chunk.
    if (received != download.size || digest.finish_hex() != download.sha256) {
        return refuse(DownloadErrorKind::DigestMismatch);
    }
    // Flushed before the rename, so that a crash cannot leave the final name on a file whose data
    // never reached the disk.
    if (auto synced = sync_temp_file(*temp); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto persisted = persist_temp_file(std::move(*temp), final_path); !persisted) {
        return std::unexpected(persisted.error());
    }
    return final_path;
}

// Best effort: without a cache directory nothing happens, and the result of unlink is ignored, so
// a file that is already gone is no error.
void remove_staged_installer(std::string_view product, const SemanticVersion& version,
                             Platform platform) {
    const auto folder = staging_dir(product);
    if (!folder) {
        return;
    }
    // Must give the same <product>-<version>-<suffix> name the installer was staged under, or the
    // file is not found and stays.
    const std::string name = std::string(product) + "-" + version.text() + "-" +
                             std::string(platform_row(platform).installer_suffix);
    (void)::unlink(base_core::posix::join_path(*folder, name).c_str());
}

} // namespace update_kit
