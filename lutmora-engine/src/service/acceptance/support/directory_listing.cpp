// Reading a directory through readdir(3), which reports a failure only
// through errno.
#include "service/acceptance/support/directory_listing.hpp"

#include <cerrno>

namespace lutmora_engine::acceptance {

// Walks a directory through a `DIR*` stream owned by the returned object, whose deleter closes it.
// `open` gives an object only after opendir succeeds, so `next` and `descriptor` can use the
// stream without a null check.
std::expected<DirectoryListing, int> DirectoryListing::open(const std::string& path) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        return std::unexpected(errno);
    }
    return DirectoryListing(directory);
}

std::expected<std::optional<std::string_view>, int> DirectoryListing::next() {
    while (true) {
        // readdir returns null both at the end and on failure and leaves errno alone at the end,
        // so an older error number would otherwise pass for a failure.
        errno = 0;
        const dirent* entry = ::readdir(directory_.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::unexpected(errno);
            }
            return std::nullopt;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            return name;
        }
    }
}

int DirectoryListing::descriptor() const noexcept {
    return ::dirfd(directory_.get());
}

} // namespace lutmora_engine::acceptance
