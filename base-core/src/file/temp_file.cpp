// Temporary files created exclusively under random names, and their
// publication by rename.
#include <base_core/file/temp_file.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/file/system_path.hpp>
#include <base_core/quoted_text.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base_core::temp_file {
namespace {

std::expected<std::string, int> absolute_directory(std::string_view directory) {
    if (!directory.empty() && directory.front() == '/') {
        return std::string(directory);
    }
    char* const current = ::getcwd(nullptr, 0);
    if (current == nullptr) {
        return std::unexpected(errno);
    }
    std::string absolute(current);
    std::free(current);
    if (directory.empty() || directory == ".") {
        return absolute;
    }
    return posix::join_path(absolute, directory);
}

void close_descriptor(int descriptor) noexcept {
    if (descriptor >= 0) {
        // After close(2) the descriptor is released even when it reports
        // EINTR, so it is never retried.
        ::close(descriptor);
    }
}

// Takes the lock that marks a temporary file as a live writer's, for as long
// as the descriptor stays open. False when a sweep holds the file or has
// already removed its name. A file system without these locks gives files
// that no sweep removes, which is safe.
bool holds_live_lock(int descriptor) noexcept {
    const int error_number = posix::lock_exclusive_now(descriptor);
    if (error_number == EWOULDBLOCK) {
        return false;
    }
    if (error_number != 0) {
        return true;
    }
    struct stat status {};
    return ::fstat(descriptor, &status) != 0 || status.st_nlink > 0;
}

// Whether an abandoned temporary file may be removed: a regular file of ours
// with the permissions this layer creates (0600), one name, and no live
// writer holding its lock. The lock is taken and kept by the caller's open
// descriptor until the name is gone.
bool is_abandoned(int descriptor, const struct stat& status) noexcept {
    constexpr mode_t temp_permissions = S_IRUSR | S_IWUSR;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777) != temp_permissions || status.st_nlink != 1) {
        return false;
    }
    return posix::lock_exclusive_now(descriptor) == 0;
}

} // namespace

File::File(int descriptor, std::string path) noexcept
    : descriptor_(descriptor), path_(std::move(path)) {}

File::File(File&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close_descriptor(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() {
    close_descriptor(descriptor_);
}

TempFile::TempFile(int descriptor, std::string path) noexcept
    : descriptor_(descriptor), path_(std::move(path)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    // The name goes before the lock, so a sweep never finds it unlocked.
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    close_descriptor(std::exchange(descriptor_, -1));
}

int TempFile::release() noexcept {
    path_.clear();
    return std::exchange(descriptor_, -1);
}

std::string TempFileError::message() const {
    switch (kind) {
    case Kind::System:
        return fmt::format("{} at path {}", system_error_text(os_error), quoted_text(path));
    case Kind::TooManyExist:
        return fmt::format("too many temporary files exist at path {}", quoted_text(path));
    case Kind::EmbeddedNul:
        return std::string(system_path::embedded_nul);
    }
    return {};
}

std::string PersistError::message() const {
    return system_error_text(os_error);
}

bool is_temp_name(std::string_view name) noexcept {
    return posix::is_random_name(name, temp_prefix, temp_random_characters);
}

void remove_abandoned_temps(std::string_view directory) noexcept {
    const auto checked = base_core::system_path::checked(directory);
    if (!checked) {
        return;
    }
    DIR* const listing = ::opendir(checked->c_str());
    if (listing == nullptr) {
        return;
    }
    const int directory_descriptor = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!is_temp_name(name)) {
            continue;
        }
        const auto descriptor =
            posix::open_at(directory_descriptor, entry->d_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (!descriptor) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // The name must still lead to the file that was checked and locked.
        if (::fstat(*descriptor, &opened) == 0 && is_abandoned(*descriptor, opened) &&
            ::fstatat(directory_descriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(directory_descriptor, entry->d_name, 0);
        }
        close_descriptor(*descriptor);
    }
    ::closedir(listing);
}

std::expected<TempFile, TempFileError> create_temp_in(std::string_view directory, int attempts,
                                                      std::string_view shown_directory) {
    if (!system_path::checked(directory)) {
        return std::unexpected(TempFileError{TempFileError::Kind::EmbeddedNul, 0, {}});
    }
    const auto absolute = absolute_directory(directory);
    if (!absolute) {
        return std::unexpected(
            TempFileError{TempFileError::Kind::System, absolute.error(),
                          std::string(shown_directory.empty() ? directory : shown_directory)});
    }
    const std::string shown = shown_directory.empty() ? *absolute : std::string(shown_directory);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto name = posix::random_name(temp_prefix, temp_random_characters);
        if (!name) {
            return std::unexpected(TempFileError{TempFileError::Kind::System, name.error(), shown});
        }
        std::string path = posix::join_path(*absolute, *name);
        // O_EXCL with O_CREAT never opens an existing entry, and refuses a
        // symbolic link planted at the name rather than following it.
        const auto descriptor =
            posix::open_at(AT_FDCWD, path.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor) {
            if (holds_live_lock(*descriptor)) {
                return TempFile(*descriptor, std::move(path));
            }
            // A sweep took the new file for an abandoned one between its
            // creation and its lock: it is gone or going, so draw again.
            close_descriptor(*descriptor);
            continue;
        }
        if (descriptor.error() != EEXIST) {
            return std::unexpected(TempFileError{TempFileError::Kind::System, descriptor.error(),
                                                 posix::join_path(shown, *name)});
        }
    }
    return std::unexpected(TempFileError{TempFileError::Kind::TooManyExist, EEXIST, shown});
}

std::expected<File, PersistError> persist(TempFile file, std::string_view destination) {
    auto checked = system_path::checked(destination);
    if (!checked) {
        return std::unexpected(PersistError{EINVAL, std::move(file)});
    }
    std::string target = std::move(*checked);
    // rename(2) replaces the entry itself: a symbolic link at the destination
    // is replaced, never followed.
    if (::rename(file.path().c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    return File(file.release(), std::move(target));
}

std::expected<File, PersistError> persist_no_clobber(TempFile file, std::string_view destination) {
    auto checked = system_path::checked(destination);
    if (!checked) {
        return std::unexpected(PersistError{EINVAL, std::move(file)});
    }
    std::string target = std::move(*checked);
    if (::renameat2(AT_FDCWD, file.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        return File(file.release(), std::move(target));
    }
    const int error_number = errno;
    if (!posix::rename_noreplace_unsupported(error_number)) {
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    // link(2) fails with EEXIST rather than replacing an existing entry.
    if (::link(file.path().c_str(), target.c_str()) != 0) {
        const int link_error = errno;
        return std::unexpected(PersistError{link_error, std::move(file)});
    }
    ::unlink(file.path().c_str());
    return File(file.release(), std::move(target));
}

std::string directory_of(std::string_view destination) {
    const std::filesystem::path parent = std::filesystem::path(destination).parent_path();
    if (parent.empty()) {
        return ".";
    }
    return parent.string();
}

std::expected<void, int> sync_directory(std::string_view directory) {
    const auto checked = system_path::checked(directory);
    if (!checked) {
        return std::unexpected(EINVAL);
    }
    const std::string& path = *checked;
    const auto descriptor =
        posix::open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    const int error_number = posix::sync_descriptor(*descriptor);
    close_descriptor(*descriptor);
    if (error_number != 0) {
        return std::unexpected(error_number);
    }
    return {};
}

std::expected<void, std::string> write_all(int descriptor, std::string_view bytes) {
    const auto written = posix::write_all(descriptor, bytes);
    if (!written) {
        return std::unexpected(written.error() == 0 ? std::string("failed to write whole buffer")
                                                    : system_error_text(written.error()));
    }
    return {};
}

} // namespace base_core::temp_file
