// Atomic publication through an exclusively created temporary sibling.
#include <lutmora_engine/infra/file/atomic_file.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/quoted_text.hpp>

#include <base_core/file/system_path.hpp>

#include "infra/file/posix.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>

namespace lutmora_engine::atomic_file {
namespace {

// The last component of a path this layer joined.
std::string_view entry_name(std::string_view path) noexcept {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back;
    // "dir/a.tmp" gives "a.tmp".
    return path.substr(path.rfind('/') + 1);
}

} // namespace

std::expected<TempFile, TempFileError> create_temp_in(std::string_view directory,
                                                      std::string_view shown_directory) {
    return base_core::temp_file::create_temp_in(directory, temp_name_attempts, shown_directory);
}

std::expected<void, std::string> publish(std::string_view destination, std::string_view bytes,
                                         Audience audience, std::string_view shown_destination) {
    const auto checked = base_core::system_path::checked(destination);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    const std::string& target = *checked;
    const std::string directory = directory_of(destination);
    const std::string shown_directory =
        shown_destination.empty() ? std::string() : directory_of(shown_destination);

    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link at the destination is refused as not
    // regular even when it points at a regular file. A destination that does not exist yet
    // (ENOENT) is accepted.
    if (::lstat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            return std::unexpected(std::string(not_regular_destination));
        }
    } else if (errno != ENOENT) {
        return std::unexpected(system_error_text(errno));
    }

    // The temporary file goes into the destination's own directory because a rename is atomic only
    // within one file system.
    auto temp = create_temp_in(directory, shown_directory);
    if (!temp) {
        return std::unexpected(temp.error().message());
    }
    if (auto written = base_core::temp_file::write_all(temp->descriptor(), bytes); !written) {
        // The message names the temporary file under the directory the caller wants shown, or
        // under its real path when no shown destination was given.
        const std::string shown_path =
            shown_directory.empty() ? temp->path()
                                    : posix::join_path(shown_directory, entry_name(temp->path()));
        return std::unexpected(
            fmt::format("{} at path {}", written.error(), quoted_text(shown_path)));
    }
    // The bytes are flushed before the name is published; otherwise a crash could leave the
    // destination name on a file whose contents never reached the disk.
    if (const int error_number = posix::sync_descriptor(temp->descriptor()); error_number != 0) {
        return std::unexpected(system_error_text(error_number));
    }
    {
        auto published = persist(std::move(*temp), target, audience);
        if (!published) {
            return std::unexpected(std::string(persist_failure_prefix) +
                                   published.error().message());
        }
    } // the published file is closed here
    // After a publication that succeeded, and before the flush that makes
    // its removals last too.
    remove_abandoned_temps(directory);
    // A failure from here on comes after the destination was replaced: the new contents are in
    // place, and the prefix tells the caller that just their durability is in doubt.
    if (auto synced = sync_directory(directory); !synced) {
        return std::unexpected(std::string(durability_failure_prefix) +
                               system_error_text(synced.error()));
    }
    return {};
}

} // namespace lutmora_engine::atomic_file
