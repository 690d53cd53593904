// Temporary files created exclusively under random names, and their
// publication by rename.
#include <base_core/file/temp_file.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/file/system_path.hpp>
#include <base_core/quoted_text.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The extended attribute that marks a file as one of our temporary files.
// Nothing else sets it, so a file of the same name form that the user or
// another program made never carries it, whatever its permissions; the
// mode cannot tell, since a user's file is given its own just before the
// rename.
constexpr const char* ownership_mark = "user.lutmora.temporary";
constexpr std::string_view ownership_mark_value = "1";

// Marks the open file as ours. A file system without user attributes
// refuses; its temporary files stay unmarked, and no sweep removes them.
void mark_as_ours(int descriptor) noexcept {
    (void)::fsetxattr(descriptor, ownership_mark, ownership_mark_value.data(),
                      ownership_mark_value.size(), 0);
}

bool carries_ownership_mark(int descriptor) noexcept {
    return ::fgetxattr(descriptor, ownership_mark, nullptr, 0) >= 0;
}

// A published file is no temporary one any more; a kill before this leaves
// the mark on a file under the destination's name, which no sweep looks at.
void clear_ownership_mark(int descriptor) noexcept {
    (void)::fremovexattr(descriptor, ownership_mark);
}

// Whether an abandoned temporary file may be removed: a regular file of
// this user with one name, marked as ours, and no live writer holding its
// lock. Its permissions do not matter: a user's file has been given its own
// by the time it is renamed. The lock is taken and kept by the caller's
// open descriptor until the name is gone.
bool is_abandoned(int descriptor, const struct stat& status) noexcept {
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1 ||
        !carries_ownership_mark(descriptor)) {
        return false;
    }
    return posix::lock_exclusive_now(descriptor) == 0;
}

constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// The process's file-creation mask as the kernel shows it, on the "Umask:"
// line near the top of /proc/self/status; none where it does not.
std::optional<mode_t> shown_creation_mask() noexcept {
    const auto descriptor =
        posix::open_at(AT_FDCWD, "/proc/self/status", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (!descriptor) {
        return std::nullopt;
    }
    // The name line before it holds at most 64 characters, escaped.
    std::array<char, 1024> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(*descriptor, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    close_descriptor(*descriptor);
    constexpr std::string_view label = "\nUmask:\t";
    const std::string_view status(buffer.data(), filled);
    const std::size_t at = status.find(label);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Written as four octal digits, such as "0022".
    constexpr std::size_t most_digits = 4;
    mode_t mask = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + label.size();
         i < status.size() && digits < most_digits && status[i] >= '0' && status[i] <= '7';
         ++i, ++digits) {
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(status[i] - '0'));
    }
    if (digits == 0 || mask > permission_bits) {
        return std::nullopt;
    }
    return mask;
}

// The file-creation mask. It is read where the kernel shows it, because
// umask(2) reads it only by setting it, which races with the file creations
// of other threads; without that line it is set for an instant to 077, so
// that a file created meanwhile is at worst more private, never less.
mode_t file_creation_mask() noexcept {
    if (const auto shown = shown_creation_mask()) {
        return *shown;
    }
    const mode_t mask = ::umask(S_IRWXG | S_IRWXO);
    ::umask(mask);
    return mask;
}

// Any new file of this user: 0666 less the file-creation mask.
mode_t new_file_permissions() noexcept {
    return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~file_creation_mask();
}

// The permissions a user's file published at `target` gets: those of the
// regular file it replaces, else a new file's. A link or any other entry is
// replaced, not followed, so it lends nothing. The error number of a failed
// look other than the entry's absence.
std::expected<mode_t, int> user_file_permissions(const std::string& target, bool may_replace) {
    if (!may_replace) {
        return new_file_permissions();
    }
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return new_file_permissions();
        }
        return std::unexpected(errno);
    }
    return S_ISREG(status.st_mode) ? status.st_mode & permission_bits : new_file_permissions();
}

// Gives a file for `audience` at `target` its permissions: a user's file
// its own, the program's as they are. 0 or the error number.
int give_permissions(const TempFile& file, const std::string& target, Audience audience,
                     bool may_replace) noexcept {
    if (audience == Audience::Program) {
        return 0;
    }
    const auto permissions = user_file_permissions(target, may_replace);
    if (!permissions) {
        return permissions.error();
    }
    return ::fchmod(file.descriptor(), *permissions) == 0 ? 0 : errno;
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
    // First an anonymous file, locked and marked before it gets its name:
    // a writer killed before the link leaves nothing behind, and one killed
    // after it a file that a sweep knows for an abandoned one of ours. A
    // file system that makes no anonymous files, or a system without
    // /proc, takes the named way below.
    if (const auto anonymous = posix::open_at(AT_FDCWD, absolute->c_str(),
                                              O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR)) {
        // No sweep can reach a file without a name, so the lock is had at
        // once (where the file system has locks at all).
        (void)posix::lock_exclusive_now(*anonymous);
        mark_as_ours(*anonymous);
        const std::string handle = fmt::format("/proc/self/fd/{}", *anonymous);
        int attempt = 0;
        for (; attempt < attempts; ++attempt) {
            const auto name = posix::random_name(temp_prefix, temp_random_characters);
            if (!name) {
                close_descriptor(*anonymous);
                return std::unexpected(
                    TempFileError{TempFileError::Kind::System, name.error(), shown});
            }
            std::string path = posix::join_path(*absolute, *name);
            // linkat(2) refuses an existing entry of the name, a symbolic
            // link included, rather than replacing or following it.
            if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                return TempFile(*anonymous, std::move(path));
            }
            if (errno != EEXIST) {
                break;
            }
        }
        close_descriptor(*anonymous);
        if (attempt == attempts) {
            return std::unexpected(TempFileError{TempFileError::Kind::TooManyExist, EEXIST, shown});
        }
    }
    // The named way: a writer killed between the creation and the mark
    // leaves an empty unmarked file, which no sweep removes.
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
                mark_as_ours(*descriptor);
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

std::expected<File, PersistError> persist(TempFile file, std::string_view destination,
                                          Audience audience) {
    auto checked = system_path::checked(destination);
    if (!checked) {
        return std::unexpected(PersistError{EINVAL, std::move(file)});
    }
    std::string target = std::move(*checked);
    if (const int error_number = give_permissions(file, target, audience, true);
        error_number != 0) {
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    // rename(2) replaces the entry itself: a symbolic link at the destination
    // is replaced, never followed.
    if (::rename(file.path().c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    clear_ownership_mark(file.descriptor());
    return File(file.release(), std::move(target));
}

std::expected<File, PersistError> persist_no_clobber(TempFile file, std::string_view destination,
                                                     Audience audience) {
    auto checked = system_path::checked(destination);
    if (!checked) {
        return std::unexpected(PersistError{EINVAL, std::move(file)});
    }
    std::string target = std::move(*checked);
    if (const int error_number = give_permissions(file, target, audience, false);
        error_number != 0) {
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    if (::renameat2(AT_FDCWD, file.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        clear_ownership_mark(file.descriptor());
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
    clear_ownership_mark(file.descriptor());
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
