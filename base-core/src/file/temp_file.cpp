// Temporary files created exclusively under random names, and their
// publication by rename.
#include <base_core/file/temp_file.hpp>

#include <base_core/file/posix.hpp>
#include <base_core/file/system_error.hpp>
#include <base_core/quoted_text.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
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
    close_descriptor(std::exchange(descriptor_, -1));
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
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
    }
    return {};
}

std::string PersistError::message() const {
    return system_error_text(os_error);
}

std::expected<TempFile, TempFileError> create_temp_in(std::string_view directory, int attempts,
                                                      std::string_view shown_directory) {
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
            return TempFile(*descriptor, std::move(path));
        }
        if (descriptor.error() != EEXIST) {
            return std::unexpected(TempFileError{TempFileError::Kind::System, descriptor.error(),
                                                 posix::join_path(shown, *name)});
        }
    }
    return std::unexpected(TempFileError{TempFileError::Kind::TooManyExist, EEXIST, shown});
}

std::expected<File, PersistError> persist(TempFile file, std::string_view destination) {
    std::string target(destination);
    // rename(2) replaces the entry itself: a symbolic link at the destination
    // is replaced, never followed.
    if (::rename(file.path().c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        return std::unexpected(PersistError{error_number, std::move(file)});
    }
    return File(file.release(), std::move(target));
}

std::expected<File, PersistError> persist_no_clobber(TempFile file, std::string_view destination) {
    std::string target(destination);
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
    const std::string path(directory);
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
