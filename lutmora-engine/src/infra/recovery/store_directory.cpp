// Opened directories of the recovery store and their descriptor paths.
#include <lutmora_engine/infra/recovery/store_directory.hpp>

#include "infra/file/posix.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <utility>

namespace lutmora_engine::recovery {
namespace {

// Opens directories and keeps each one as an owned descriptor together with the path it was opened
// by. The descriptor serves opening children and syncing, the path serves naming entries, and a
// prefix built from the descriptor serves file access that must survive renames. Ownership moves
// with the object, and -1 marks one that holds nothing.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The /proc path of an open descriptor, when the kernel offers one: it
// resolves to the very file the descriptor holds, whatever happens to the
// names that led to it.
std::string access_prefix_of(int descriptor) {
    std::string prefix = fmt::format("/proc/self/fd/{}", descriptor);
    // Without a mounted /proc the path does not exist, and the empty result makes access_path fall
    // back to the ordinary path.
    if (::access(prefix.c_str(), F_OK) != 0) {
        return {};
    }
    return prefix;
}

} // namespace

std::expected<int, int> open_at(int directory_descriptor, std::string_view name, int flags,
                                unsigned mode) {
    // A string view need not end in a null character, which the system call requires, so the name
    // is copied first.
    const std::string entry(name);
    // Both flags are added for every caller. O_NOFOLLOW refuses a symbolic link only in the last
    // component of the name.
    return posix::open_at(directory_descriptor, entry.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
}

// Takes ownership of the descriptor, which the destructor closes.
StoreDirectory::StoreDirectory(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)),
      access_prefix_(access_prefix_of(descriptor)) {}

// The source is left with -1, so its destructor does not close the descriptor now held here.
StoreDirectory::StoreDirectory(StoreDirectory&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)),
      access_prefix_(std::move(other.access_prefix_)) {}

StoreDirectory& StoreDirectory::operator=(StoreDirectory&& other) noexcept {
    // Without this test, a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
        access_prefix_ = std::move(other.access_prefix_);
    }
    return *this;
}

StoreDirectory::~StoreDirectory() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::expected<StoreDirectory, int> StoreDirectory::open(std::string_view path) {
    const auto descriptor = open_at(AT_FDCWD, path, directory_flags);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    return StoreDirectory(*descriptor, std::string(path));
}

std::expected<StoreDirectory, int> StoreDirectory::open_child(std::string_view name) const {
    const auto descriptor = open_at(descriptor_, name, directory_flags);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    // The child's path extends this directory's path, though the child was opened relative to the
    // descriptor.
    return StoreDirectory(*descriptor, entry_path(name));
}

std::string StoreDirectory::entry_path(std::string_view name) const {
    return posix::join_path(path_, name);
}

std::string StoreDirectory::access_path(std::string_view name) const {
    if (access_prefix_.empty()) {
        return entry_path(name);
    }
    return posix::join_path(access_prefix_, name);
}

std::expected<void, int> StoreDirectory::sync() const {
    // The helper returns 0 for success and otherwise the error number, which is passed on
    // unchanged.
    if (const int error_number = posix::sync_descriptor(descriptor_); error_number != 0) {
        return std::unexpected(error_number);
    }
    return {};
}

} // namespace lutmora_engine::recovery
