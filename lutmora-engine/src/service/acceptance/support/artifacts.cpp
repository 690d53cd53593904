// JSON receipts written in place and the artifact budget's directory walk.
#include "service/acceptance/support/artifacts.hpp"

#include "service/acceptance/support/directory_listing.hpp"

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/file/posix.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lutmora_engine::acceptance {
namespace {

// One regular file of `size` bytes added to the running counts.
Outcome<void> count_file(std::uint64_t size, std::uint64_t& files, std::uint64_t& bytes) {
    // Sums go into locals first, so an overflow leaves the caller's counts as they were. Exceeding
    // a limit is different: the new counts are already stored when it is reported. Going from 255
    // to 256 files passes; from 256 to 257 fails with 257 stored.
    std::uint64_t more_files = 0;
    if (__builtin_add_overflow(files, std::uint64_t{1}, &more_files)) {
        return fail(file_count_overflow_text);
    }
    std::uint64_t more_bytes = 0;
    if (__builtin_add_overflow(bytes, size, &more_bytes)) {
        return fail(byte_count_overflow_text);
    }
    files = more_files;
    bytes = more_bytes;
    return ensure(files <= most_artifact_files && bytes <= most_artifact_bytes,
                  limits_exceeded_text);
}

} // namespace

Outcome<void> ensure(bool condition, std::string_view message) {
    if (condition) {
        return {};
    }
    return fail(message);
}

// The unexpected value converts to an Outcome of any value type, so the same call serves functions
// that return nothing and functions that return a budget.
std::unexpected<std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
}

Outcome<void> write_in_place(const std::string& path, std::string_view bytes) {
    const auto opened = base_core::posix::open_at(AT_FDCWD, path.c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!opened) {
        return std::unexpected(system_error_text(opened.error()));
    }
    // The result is kept and the descriptor closed before it is examined, so success and failure
    // both release it.
    const auto written = base_core::posix::write_all(*opened, bytes);
    // Linux releases the descriptor even when close reports an error; what
    // was written is already in the file.
    ::close(*opened);
    if (!written) {
        // A write that takes nothing without an error number is a full device.
        return std::unexpected(system_error_text(written.error() == 0 ? ENOSPC : written.error()));
    }
    return {};
}

Outcome<void> write_json_artifact(const std::string& path, const json_value::Value& document) {
    // The whole text is built in memory before the file is opened, so an existing file is
    // truncated only once its replacement is ready.
    return write_in_place(path, json_value::to_text(document, json::Layout::Pretty));
}

// The counts are passed by reference through the recursion, so they are running totals for the
// whole tree and the limits apply across directories. The caller sets their start values. Each
// level keeps its listing open while it descends, at most nine at once for depths 0 to 8.
Outcome<void> scan_artifacts(const std::string& directory, std::uint64_t depth,
                             std::uint64_t& files, std::uint64_t& bytes) {
    if (depth > deepest_artifact_directory) {
        return fail(depth_exceeded_text);
    }
    auto listing = DirectoryListing::open(directory);
    if (!listing) {
        return std::unexpected(system_error_text(listing.error()));
    }
    while (true) {
        const auto entry = listing->next();
        if (!entry) {
            return std::unexpected(system_error_text(entry.error()));
        }
        if (!*entry) {
            return {};
        }
        const std::string name(**entry);
        struct stat status {};
        // The name is looked up relative to the open directory, not through the full path again.
        // Because links are not followed, a link to a file or a directory shows up as a link and
        // is refused by the regular-file test below.
        if (::fstatat(listing->descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(system_error_text(errno));
        }
        // A directory adds nothing to the counts itself, only through the files in it. One at
        // depth 8 is walked, but a directory inside it fails at depth 9 even when empty.
        if (S_ISDIR(status.st_mode)) {
            const std::string below = base_core::posix::join_path(directory, name);
            if (auto walked = scan_artifacts(below, depth + 1, files, bytes); !walked) {
                return walked;
            }
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            return fail(not_regular_text);
        }
        // The size is the file's length, not the disk blocks it uses, and a file with two hard
        // links in the tree counts twice.
        if (auto counted = count_file(static_cast<std::uint64_t>(status.st_size), files, bytes);
            !counted) {
            return counted;
        }
    }
}

// The counts are those found by the walk, without the reserve added in.
json_value::Value ArtifactBudget::to_value() const {
    return json_value::Value::object(json_value::Object::from_members({
        {"bytesBeforeFinalReport", json_value::Value::unsigned_integer(bytes)},
        {"filesBeforeFinalReport", json_value::Value::unsigned_integer(files)},
        {"maxBytes", json_value::Value::unsigned_integer(most_artifact_bytes)},
        {"maxFiles", json_value::Value::unsigned_integer(most_artifact_files)},
        {"reservedBytes", json_value::Value::unsigned_integer(reserved_bytes)},
        {"reservedFiles", json_value::Value::unsigned_integer(reserved_files)},
    }));
}

Outcome<ArtifactBudget> artifact_budget(const std::string& output_dir, std::uint64_t reserved_files,
                                        std::uint64_t reserved_bytes) {
    ArtifactBudget budget{0, 0, reserved_files, reserved_bytes};
    if (auto walked = scan_artifacts(output_dir, 0, budget.files, budget.bytes); !walked) {
        return std::unexpected(std::move(walked.error()));
    }
    std::uint64_t files_with_reserve = 0;
    std::uint64_t bytes_with_reserve = 0;
    // Each sum is tested for wrapping before it is compared, since a wrapped sum could look small
    // enough to fit. With 255 files found and one reserved the sum is 256 and fits; with 256 found
    // it does not, although the walk itself accepted them.
    const bool fits = !__builtin_add_overflow(budget.files, reserved_files, &files_with_reserve) &&
                      !__builtin_add_overflow(budget.bytes, reserved_bytes, &bytes_with_reserve) &&
                      files_with_reserve <= most_artifact_files &&
                      bytes_with_reserve <= most_artifact_bytes;
    if (!fits) {
        return fail(reserve_unfit_text);
    }
    return budget;
}

} // namespace lutmora_engine::acceptance
